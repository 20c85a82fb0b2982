#include "src/GroupVisitorState.h"

#include "app/VisitorTable.h"

namespace velmora {

int GroupVisitorState(const QString& vid) {
    return CVisitorTable::GetInstance()->GetState(vid);
}

} // namespace velmora
