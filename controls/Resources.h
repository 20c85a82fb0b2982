#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace velmora {

// The bitmaps, icons and cursors of the windows are compiled into the program and found by their
// resource id (":/bitmap/<id>.png", ":/icon/<id>_<size>.png", ":/cursor/<id>.png").

// A null pixmap when there is no bitmap of that id.
QPixmap LoadBitmapResource(int id);

// The icon in all its sizes (16, 32 and 64 pixels); a null icon when there is none of that id. Loaded
// once per id: every call gives the same icon (and so the same pictures of the pixmap cache).
QIcon LoadIconResource(int id);
// The icon drawn at `size` by `size` pixels; null when there is none.
QPixmap LoadIconPixmap(int id, int size);

// The pointing hand of the lists and the notice popup; its hot spot is the finger tip at (6, 0).
constexpr int kHandCursorId = 175;
// A cursor by id; an unknown id gives the arrow.
QCursor LoadCursorResource(int id);

} // namespace velmora
