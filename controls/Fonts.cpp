/*
 * Builds QFonts the way the windows describe them. Each builder first makes sure the CJK
 * substitutions for "宋体" are installed, and ResolvedFamily reports which installed family a font
 * ends up using.
 */
#include "controls/Fonts.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QStringList>
#include <mutex>

namespace velmora {

void InstallFontSubstitutions() {
    static std::once_flag once;
    // std::call_once installs the substitutions a single time, even when calls are repeated or
    // come from several threads.
    std::call_once(once, [] {
        const QStringList cjk{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                              QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")};
        QFont::insertSubstitutions(QStringLiteral("宋体"), cjk);
        QFont::insertSubstitutions(QStringLiteral("SimSun"), cjk);
    });
}

QFont MakeFont(const QString& face, int height, int weight, bool underline) {
    InstallFontSubstitutions();
    QFont font(face);
    if (height != 0)
        font.setPixelSize(height < 0 ? -height : height);
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight < 100 ? 100 : (weight > 900 ? 900 : weight)));
    font.setUnderline(underline);
    return font;
}

QFont MakePointFont(const QString& face, int tenthsOfPoint) {
    InstallFontSubstitutions();
    QFont font(face);
    // For example, 95 gives 9.5 points; setPointSizeF keeps the fraction.
    font.setPointSizeF(tenthsOfPoint / 10.0);
    return font;
}

QString ResolvedFamily(const QFont& font) {
    return QFontInfo(font).family();
}

} // namespace velmora
