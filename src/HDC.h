#pragma once

#include <QFont>
#include <QImage>
#include <QRect>

class QPainter;
class QWidget;

namespace velmora {

// Off-screen drawing surface: a 32-bit buffer of the extent's size together with the font and
// background mode of the device it was made compatible with, so text drawn into it looks the same.
// The buffer has that device's pixel ratio: on a high-DPI screen it holds as many pixels as the
// screen shows, and extents stay in logical units.
class CHDC {
public:
    CHDC() = default;
    CHDC(const QPainter* dc, const QRect& rect) { CreateBuffer(dc, rect); }
    CHDC(const QWidget* window, const QRect& rect) { CreateBuffer(window, rect); }
    CHDC(const CHDC&) = delete;
    CHDC& operator=(const CHDC&) = delete;
    virtual ~CHDC() { Release(); }

    // (Re)creates the buffer, black, of the rectangle's size. 0 without a device, for an empty
    // rectangle or when memory runs out.
    int CreateBuffer(const QPainter* dc, const QRect& rect);
    int CreateBuffer(const QWidget* window, const QRect& rect);

    // Copies `source` one-to-one into `dest` at the top-left of `rect`, clipped in each dimension to
    // the smaller of the two sizes, so nothing lands outside `rect`.
    static void Blit(const QRect& rect, const CHDC& source, QPainter* dest);

    void Release();

    bool IsValid() const { return !m_bitmap.isNull(); }
    QImage* Bitmap() { return IsValid() ? &m_bitmap : nullptr; }
    const QImage& Image() const { return m_bitmap; }
    QRect Extent() const { return m_extent; }

    // Starts `painter` on the buffer with the remembered font and background mode.
    bool Begin(QPainter& painter);

private:
    int Allocate(const QRect& rect, qreal pixelRatio);

    QImage m_bitmap;
    QFont m_font;
    Qt::BGMode m_backgroundMode = Qt::OpaqueMode;
    QRect m_extent;
};

} // namespace velmora
