#include "controls/Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QList>
#include <gtest/gtest.h>

namespace {

// A font made directly, before any of the kit's font functions ran: the substitution installed at
// start-up already applies to it.
TEST(FontSubstitution, SongTiMadeDirectlyAtStartResolvesToACjkFamily) {
    const QString family = QFontInfo(QFont(QStringLiteral("宋体"))).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();
    EXPECT_EQ(family, velmora::ResolvedFamily(velmora::MakeFont(QStringLiteral("宋体"), 12)));
}

} // namespace
