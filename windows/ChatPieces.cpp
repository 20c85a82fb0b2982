/*
 * Writes coloured text pieces into a rich view in order; a null view gets nothing.
 */
#include "windows/ChatPieces.h"

#include "controls/ZkrRichEdit.h"

namespace velmora {

void AppendPieces(CZkrRichEdit* view, const ChatPieces& pieces) {
    if (view == nullptr)
        return;
    for (const ChatPiece& piece : pieces)
        view->AppendText(piece.text, piece.colorRef);
}

} // namespace velmora
