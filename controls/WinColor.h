#pragma once

#include <QColor>
#include <cstdint>

namespace velmora {

// Colours are given as 0x00BBGGRR values (red in the low byte): 0x00FF0000 is blue.
inline QColor ColorFromColorRef(uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

inline uint32_t ColorRefFromColor(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

} // namespace velmora
