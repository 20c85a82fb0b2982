#pragma once

#include <QImage>
#include <cstdint>

class QPainter;

namespace velmora {

// A filled rectangle as the pages draw their backgrounds: the interior (left, top, right, bottom;
// right and bottom exclusive) in `brushColorRef` (0x00BBGGRR) with a one-pixel black outline on its
// edges, as the default pen gives.
void DrawFilledRectangle(QPainter& painter, int left, int top, int right, int bottom, uint32_t brushColorRef);

// Copies of `tile` at its own size down the left edge: at (0, y) from y = `top`, y advancing by the
// picture's height while y < `height`. A picture without width or height draws nothing.
void TileDown(QPainter& painter, const QImage& tile, int top, int height);

} // namespace velmora
