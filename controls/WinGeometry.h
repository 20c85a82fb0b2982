#pragma once

#include <QRect>

namespace velmora {

// A rectangle given as (left, top, right, bottom) with the right and bottom edges exclusive, as the
// windows' layouts are written: (0, 0, 87, 28) is 87 pixels wide.
inline QRect RectFromLTRB(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// The exclusive right and bottom edges of a rectangle (QRect::right() is the last pixel inside).
inline int RightEdge(const QRect& r) {
    return r.x() + r.width();
}
inline int BottomEdge(const QRect& r) {
    return r.y() + r.height();
}

} // namespace velmora
