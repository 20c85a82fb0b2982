/*
 * Tests CTokenParse, which matches emoticon shortcut codes at the start of a UTF-16 text against a
 * sorted table of (code, emoticon index) pairs, and tests the helper that turns [face:N] tags into
 * those codes. A match packs the code length into the upper 16 bits and the index into the lower
 * 16, with kNoMatch meaning none; MatchIndex and MatchLength unpack it. BuildTable must run before
 * Match, which SetUp ensures.
 */
#include "app/Emoticons.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Builds the expected packed result, for example Hit(3, 16) is 0x00030010.
uint32_t Hit(int length, int index) {
    return (static_cast<uint32_t>(length) << 16) | static_cast<uint32_t>(index);
}

class Matcher : public ::testing::Test {
protected:
    void SetUp() override { parse.BuildTable(); }
    uint32_t Match(const char16_t* text) const { return parse.Match(text); }
    CTokenParse parse;
};

} // namespace

// The table has fifty entries in sorted order. The code "lh" appears for both 17 and 27, with the
// lower index first.
TEST_F(Matcher, TableIsSortedWithTheSharedCodeTwice) {
    const auto& table = parse.Table();
    ASSERT_EQ(table.size(), 50u);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    const auto lh = std::find(table.begin(), table.end(), std::make_pair(std::u16string(u"lh"), 17));
    ASSERT_NE(lh, table.end());
    EXPECT_EQ(*(lh + 1), std::make_pair(std::u16string(u"lh"), 27));
}

// A code must start the text, match in case, and be followed by a character that cannot extend it
// into a longer code. At the end of the text a shorter code is held back while a longer one could
// still follow, as with "ku" before "kuk"; "kux" falls back to "ku".
TEST_F(Matcher, CasesOfTheCodeTable) {
    const struct {
        const char16_t* text;
        uint32_t expected;
    } cases[] = {
        {u"wx hello", Hit(2, 0)},
        {u"wx/pz", Hit(2, 0)},
        {u"wx", Hit(2, 0)},
        {u"ku x", Hit(2, 25)},
        {u"kuk", Hit(3, 16)},
        {u"kukx", Hit(3, 16)},
        {u"kux", Hit(2, 25)},
        {u"ku", CTokenParse::kNoMatch}, // "kuk" may still follow
        {u"ku\r", Hit(2, 25)},
        {u"ku\t", Hit(2, 25)},
        {u"ku\n", Hit(2, 25)},
        {u"lh", Hit(2, 17)},
        {u"lh ", Hit(2, 17)},
        {u"lhx", Hit(2, 17)},
        {u"shui", Hit(4, 8)},
        {u"shu", CTokenParse::kNoMatch},
        {u"shu ", CTokenParse::kNoMatch},
        {u"wxyz", Hit(2, 0)},
        {u" wx", CTokenParse::kNoMatch},
        {u"/wx", CTokenParse::kNoMatch},
        {u"\rwx", CTokenParse::kNoMatch},
        {u"", CTokenParse::kNoMatch},
        {u"WX", CTokenParse::kNoMatch},
        {u"yh", CTokenParse::kNoMatch},
        {u"yhh", Hit(3, 45)},
        {u"cdl你好", Hit(3, 43)},
        {u"suai", Hit(4, 36)},
        {u"wq", Hit(2, 49)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Match(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST_F(Matcher, EveryCodeFindsItsEmoticon) {
    for (int i = 0; i < kFaceCount; ++i) {
        // The +1 skips the leading '/' that the FaceCodes cases show on each entry. The space ends
        // the code, so no longer code can follow.
        const std::u16string text = std::u16string(FaceShortcutTable[i] + 1) + u" ";
        const uint32_t r = Match(text.c_str());
        // Entry 27 shares its code with entry 17, and the lookup finds 17.
        EXPECT_EQ(CTokenParse::MatchIndex(r), i == 27 ? 17 : i) << i;
        EXPECT_EQ(CTokenParse::MatchLength(r), static_cast<int>(text.size()) - 1) << i;
    }
    EXPECT_EQ(CTokenParse::MatchIndex(CTokenParse::kNoMatch), -1);
}

// Only exact lower-case tags from [face:0] to [face:49], without leading zeros, are replaced.
// Every other bracketed text stays as written.
TEST(FaceCodes, TagsBecomeShortcutCodes) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"[face:7][face:7]word", "/bz/bzword"},
        {"[face:10]", "/gg"},
        {"a[face:1]b[face:49]", "a/pzb/wq"},
        {"[face:27]", "/lh"},
        {"[face:50]", "[face:50]"},
        {"[face:]", "[face:]"},
        {"[face:07]", "[face:07]"},
        {"[Face:1]", "[Face:1]"},
        {"", ""},
    };
    for (const auto& c : cases) {
        QString text = c.in;
        FaceCodesToShortcuts(text);
        EXPECT_EQ(text, c.out) << c.in.toStdString();
    }
}

TEST(FaceCodes, TagTableFormsEveryNumber) {
    for (int i = 0; i < kFaceCount; ++i)
        EXPECT_EQ(QString::fromUtf16(FaceTagTable[i]), QStringLiteral("[face:%1]").arg(i));
}
