// AnsiToWide / WideToAnsi in CP936 and a few other code sets: a conversion never aborts, never grows
// without bound, and plain ASCII comes back unchanged.
#include "FuzzSupport.h"
#include "platform/AnsiCodec.h"

using namespace velmora;

namespace {

const char* const kCodeSets[] = {"CP936", "GB18030", "UTF-8", "CP1252", "BIG5", "ISO-8859-1", "SHIFT_JIS"};
// Shift_JIS, the last, reads 0x5C as the yen sign: ASCII is not ASCII there.
constexpr size_t kAsciiCompatible = std::size(kCodeSets) - 1;

bool IsAscii(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Input input(data, size);
    const size_t codeSet = input.selector % std::size(kCodeSets);
    SetAnsiCodePage(kCodeSets[codeSet]);

    // Bytes to text: one byte gives at most one UTF-16 unit ('?' for a bad one; a multi-byte
    // character gives at most as many units as it has bytes).
    const QString wide = AnsiToWide(input.rest);
    FUZZ_CHECK(wide.size() <= input.rest.size());
    const QByteArray back = WideToAnsi(wide);
    FUZZ_CHECK(back.size() <= 4 * wide.size());
    if (codeSet < kAsciiCompatible && IsAscii(input.rest)) {
        FUZZ_CHECK(wide == QString::fromLatin1(input.rest));
        FUZZ_CHECK(back == input.rest);
    }

    // Text to bytes: the same input read as UTF-16 units, lone surrogates included.
    const QString units(reinterpret_cast<const QChar*>(input.rest.constData()), input.rest.size() / 2);
    const QByteArray narrow = WideToAnsi(units);
    FUZZ_CHECK(narrow.size() <= 4 * units.size());
    FUZZ_CHECK(AnsiToWide(narrow).size() <= narrow.size());
    return 0;
}
