/*
 * Turns emoticon tags into shortcut codes and finds a shortcut code at a place in a text. The two
 * tables are parallel by index. BuildTable flattens the shortcut table into a sorted (code, index)
 * vector, and Match binary-searches that vector as it grows a prefix one letter at a time.
 * BuildTable must run before Match, because on an empty table every Match returns kNoMatch.
 */
#include "app/Emoticons.h"

#include <algorithm>

namespace velmora {

const char16_t* const FaceShortcutTable[kFaceCount] = {
    u"/wx", u"/pz", u"/se", u"/fd",  u"/dy",  u"/ll",  u"/hx",   u"/bz", u"/shui", u"/dk",
    u"/gg", u"/fn", u"/tp", u"/cy",  u"/jy",  u"/ng",  u"/kuk",  u"/lh", u"/zk",   u"/tu",
    u"/tx", u"/ka", u"/by", u"/am",  u"/je",  u"/ku",  u"/jk",   u"/lh", u"/hh",   u"/db",
    u"/ff", u"/ma", u"/yw", u"/xu",  u"/yun", u"/zm",  u"/suai", u"/gl", u"/qd",   u"/zj",
    u"/ch", u"/kb", u"/gz", u"/cdl", u"/yhx", u"/yhh", u"/zhh",  u"/hq", u"/bs",   u"/wq",
};

const char16_t* const FaceTagTable[kFaceCount] = {
    u"[face:0]",  u"[face:1]",  u"[face:2]",  u"[face:3]",  u"[face:4]",  u"[face:5]",  u"[face:6]",
    u"[face:7]",  u"[face:8]",  u"[face:9]",  u"[face:10]", u"[face:11]", u"[face:12]", u"[face:13]",
    u"[face:14]", u"[face:15]", u"[face:16]", u"[face:17]", u"[face:18]", u"[face:19]", u"[face:20]",
    u"[face:21]", u"[face:22]", u"[face:23]", u"[face:24]", u"[face:25]", u"[face:26]", u"[face:27]",
    u"[face:28]", u"[face:29]", u"[face:30]", u"[face:31]", u"[face:32]", u"[face:33]", u"[face:34]",
    u"[face:35]", u"[face:36]", u"[face:37]", u"[face:38]", u"[face:39]", u"[face:40]", u"[face:41]",
    u"[face:42]", u"[face:43]", u"[face:44]", u"[face:45]", u"[face:46]", u"[face:47]", u"[face:48]",
    u"[face:49]",
};

// The closing bracket in each tag keeps "[face:1]" from matching inside "[face:10]", so the order
// of replacement does not matter.
void FaceCodesToShortcuts(QString& text) {
    for (int i = 0; i < kFaceCount; ++i)
        text.replace(QString::fromUtf16(FaceTagTable[i]), QString::fromUtf16(FaceShortcutTable[i]));
}

void CTokenParse::BuildTable() {
    m_table.clear();
    for (int i = 0; i < kFaceCount; ++i) {
        // An entry may carry several codes, separated by blanks or written one after the other.
        const std::u16string entry(FaceShortcutTable[i]);
        // Each '/' starts a code that runs to the next blank or '/'. For "/wx" that gives the
        // range 1 to the end, so the code is "wx".
        size_t slash = entry.find(u'/');
        while (slash != std::u16string::npos) {
            const size_t begin = slash + 1;
            size_t end = entry.find_first_of(u" /", begin);
            if (end == std::u16string::npos)
                end = entry.size();
            m_table.emplace_back(entry.substr(begin, end - begin), i);
            slash = entry.find(u'/', end);
        }
    }
    // Sorting pairs puts ("lh", 17) before ("lh", 27), which is why a search for "lh" lands on 17.
    std::sort(m_table.begin(), m_table.end());
}

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'/';
}

bool BeginsWith(const std::u16string& code, const std::u16string& prefix) {
    return code.size() >= prefix.size() && code.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

uint32_t CTokenParse::Match(const char16_t* text) const {
    Q_ASSERT(text != nullptr);
    if (text == nullptr || *text == 0)
        return kNoMatch;

    // The prefix never needs more than the longest code plus one letter; codes are at most 30 long.
    constexpr size_t kPrefixCapacity = 31;
    std::u16string prefix;
    auto hit = m_table.end();
    bool separator = false;
    for (const char16_t* p = text; *p != 0; ++p) {
        if (IsSeparator(*p)) {
            separator = true;
            break;
        }
        if (prefix.size() >= kPrefixCapacity)
            break;
        prefix.push_back(*p);
        // Searching with index -1 finds the first entry whose code is at least the prefix, so
        // among equal codes it finds the lowest index.
        const auto it = std::lower_bound(m_table.begin(), m_table.end(), std::make_pair(prefix, -1));
        if (it == m_table.end())
            break;
        if (it->first == prefix) {
            hit = it; // of equal codes the one with the lowest index
            continue;
        }
        // Once no code starts with the prefix, no longer text can match either, and the last hit
        // stands.
        if (!BeginsWith(it->first, prefix))
            break;
    }
    if (hit == m_table.end())
        return kNoMatch;
    // For "ku" at the end of the text, the entry after ("ku", 25) is ("kuk", 16), so the result is
    // kNoMatch. For "kuk " the result is (3 << 16) | 16.
    if (!separator) {
        // At the end of the text a longer code may still be on its way: match nothing yet.
        const auto next = hit + 1;
        if (next != m_table.end() && next->first.size() > prefix.size() && BeginsWith(next->first, prefix))
            return kNoMatch;
    }
    return (static_cast<uint32_t>(hit->first.size()) << 16) | (static_cast<uint32_t>(hit->second) & 0xFFFF);
}

} // namespace velmora
