#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>

class QPainter;

namespace velmora {

// Background of the settings host and of its pages.
inline constexpr uint32_t kSettingHostColor = 0x00FCF4E3;
inline constexpr uint32_t kSettingSeparatorColor = 0x00E0D0B6;
inline constexpr uint32_t kSettingPageColor = 0x00FDFAF2;

// A settings page's background: its whole area in the page colour.
void PaintSettingPage(QPainter& painter, const QSize& size);
// A page title in "宋体" 14, bold, with its top left corner at `at`.
void PaintSettingTitle(QPainter& painter, const QPoint& at, const QString& title);

} // namespace velmora
