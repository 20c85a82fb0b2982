#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

// The 50 emoticons, numbered 0 to 49. Each has a tag ("[face:N]", the only form that travels), a
// shortcut code ("/wx", what the conversation view turns into a picture) and its picture files.
constexpr int kFaceCount = 50;

// Shortcut code of each emoticon; 17 and 27 share "/lh", so the matcher only ever yields 17.
extern const char16_t* const FaceShortcutTable[kFaceCount];
// "[face:N]" of each emoticon.
extern const char16_t* const FaceTagTable[kFaceCount];

// Replaces every tag of 0 to 49 in `text` by that emoticon's shortcut code. Anything else
// ("[face:50]", "[face:07]", "[face:]") stays as it is.
void FaceCodesToShortcuts(QString& text);

// Recognises a shortcut code at a place of a text. Each conversation view owns one.
class CTokenParse {
public:
    // No hit: the upper half is 0 and the lower half reads as -1 when taken as a signed 16-bit value.
    static constexpr uint32_t kNoMatch = 0xFFFF;

    virtual ~CTokenParse() = default;

    // Fills the (code, index) table from FaceShortcutTable, sorted by code, then by index.
    void BuildTable();

    // `text` points just after a '/' and runs to a terminating null; it must not be null.
    // Returns (code length << 16) | index, the length counting the letters without the '/', or
    // kNoMatch. A code that a longer code could still continue at the very end of the text is not
    // matched yet ("ku" at the end may become "kuk").
    uint32_t Match(const char16_t* text) const;

    // Index (low 16 bits taken as signed) and code length (high 16 bits) of a Match result.
    static int MatchIndex(uint32_t result) { return static_cast<int16_t>(result & 0xFFFF); }
    static int MatchLength(uint32_t result) { return static_cast<int>(result >> 16); }

    const std::vector<std::pair<std::u16string, int>>& Table() const { return m_table; }

private:
    std::vector<std::pair<std::u16string, int>> m_table;
};

} // namespace velmora
