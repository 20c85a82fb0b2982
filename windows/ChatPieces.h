#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace velmora {

class CZkrRichEdit;

// One stretch of a conversation line in its colour (0x00BBGGRR).
struct ChatPiece {
    QString text;
    uint32_t colorRef = 0;
};
using ChatPieces = std::vector<ChatPiece>;

// Colours of the record pages' lines.
inline constexpr uint32_t kSystemLineColor = 0x000085F9;
inline constexpr uint32_t kVisitorHeaderColor = 0x00FF0000;
inline constexpr uint32_t kAgentHeaderColor = 0x00408000;
inline constexpr uint32_t kLineTextColor = 0x00000000;

// Appends the pieces to the view, each in its colour.
void AppendPieces(CZkrRichEdit* view, const ChatPieces& pieces);

} // namespace velmora
