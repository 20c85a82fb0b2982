#pragma once

#include <QRect>
#include <cstdint>

class QImage;
class QPainter;

namespace velmora {

// The painter of the group-list toolkit and its skin colours (0x00BBGGRR values).
class CHGUI {
public:
    static constexpr uint32_t kBackgroundColor = 0x00FFFFFF;
    static constexpr uint32_t kTextColor = 0x00404040;
    static constexpr int kBrightness = 168;

    virtual ~CHGUI() = default;

    void FillBackground(QPainter* dc, const QRect& rect) const;

    uint32_t BackgroundColor() const { return m_backgroundColor; }
    uint32_t TextColor() const { return m_textColor; }
    int Brightness() const { return m_brightness; }

protected:
    uint32_t m_backgroundColor = kBackgroundColor;
    uint32_t m_textColor = kTextColor;
    int m_brightness = kBrightness;
};

// Blends `color` over the bitmap line by line, the opacity going from `topAlpha` on the first line
// towards `bottomAlpha` (0..255). Blue, green and red change; alpha stays. 1 done; 0 for a missing
// bitmap or one of fewer than 24 bits per pixel.
int BlendColorVertical(QImage* bitmap, uint32_t color, int topAlpha, int bottomAlpha);

// A band with a vertical gradient from `topColor` to `bottomColor`, its corners rounded over three
// pixels and smoothed into what lies below. 1 drawn, 0 without a painter.
int DrawGradientPanel(QPainter* dc, const QRect& rect, uint32_t topColor, uint32_t bottomColor);

} // namespace velmora
