#pragma once

#include <QFont>
#include <QString>

namespace velmora {

// The windows ask for "宋体" (and "Arial" for links). "宋体" and "SimSun" are substituted by an
// installed CJK family (WenQuanYi Micro Hei first), and fontconfig's fallback covers the rest, so
// Chinese text never renders as boxes. main() runs it right after creating the application object
// (the functions below run it too); safe to call again.
void InstallFontSubstitutions();

// A font as the windows create it: `height` in logical units as the windows give it (the pixel
// height of the characters; its sign is ignored), `weight` 400 normal, 700 bold, 0 the default.
QFont MakeFont(const QString& face, int height, int weight = 400, bool underline = false);

// A font of `tenthsOfPoint` tenths of a point (100 is 10 points).
QFont MakePointFont(const QString& face, int tenthsOfPoint);

// The family that "宋体" resolves to on this machine.
QString ResolvedFamily(const QFont& font);

} // namespace velmora
