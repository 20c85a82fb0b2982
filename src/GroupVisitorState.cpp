#include "src/GroupVisitorState.h"

#include "app/VisitorTable.h"

namespace velmora {

int GroupVisitorState(const QString& vid) {
    const CVisitorTable* table = CVisitorTable::GetInstance();
    return table ? table->GetState(vid) : -1; // -1: unknown, as for a visitor the table lacks
}

} // namespace velmora
