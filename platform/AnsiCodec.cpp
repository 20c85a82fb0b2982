/*
 * Converts text between the program's UTF-16 strings and one named code set through iconv, so that
 * neither direction ever fails. The code set name is process-wide and guarded by a mutex;
 * SetAnsiCodePage replaces it only after probing that iconv can open it, and
 * LoadAnsiCodePageSetting feeds it from an ini file. Each thread keeps its own pair of iconv
 * descriptors and reopens them whenever the name it is asked for differs from the one it opened.
 * convert() drives iconv over the whole input, growing the output on demand and writing a
 * replacement for each unit it cannot convert.
 */
#include "platform/AnsiCodec.h"

#include "platform/IniFile.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace velmora {
namespace {

constexpr const char* kDefaultCodePage = "CP936";

// Function-local statics are built on first use, so the name and its mutex exist before any caller
// reaches them, whatever the order of static initialisation.
std::mutex& codePageMutex() {
    static std::mutex m;
    return m;
}
QByteArray& codePageName() {
    static QByteArray name(kDefaultCodePage);
    return name;
}

// One iconv descriptor pair per thread, reopened when the code set changes.
class Converter {
public:
    ~Converter() { close(); }

    // Both directions pass the current name through reopenIfChanged, so a code set changed by
    // another thread takes effect on this thread's next call.
    iconv_t toAnsi(const QByteArray& cp) {
        reopenIfChanged(cp);
        return m_toAnsi;
    }
    iconv_t fromAnsi(const QByteArray& cp) {
        reopenIfChanged(cp);
        return m_fromAnsi;
    }

private:
    void reopenIfChanged(const QByteArray& cp) {
        // A failed earlier open leaves m_toAnsi invalid, so the same name is tried again on the
        // next call rather than staying broken.
        if (cp == m_name && m_toAnsi != invalid())
            return;
        close();
        m_name = cp;
        // iconv_open takes the target first: m_toAnsi turns UTF-16LE into the code set and
        // m_fromAnsi the reverse; a failed open stays invalid and convert then returns an empty
        // result.
        m_toAnsi = iconv_open(cp.constData(), "UTF-16LE");
        m_fromAnsi = iconv_open("UTF-16LE", cp.constData());
    }
    void close() {
        if (m_toAnsi != invalid())
            iconv_close(m_toAnsi);
        if (m_fromAnsi != invalid())
            iconv_close(m_fromAnsi);
        m_toAnsi = m_fromAnsi = invalid();
    }
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    QByteArray m_name;
    iconv_t m_toAnsi = invalid();
    iconv_t m_fromAnsi = invalid();
};

Converter& converter() {
    // iconv descriptors carry shift state, so each thread gets its own; the destructor closes them
    // when the thread ends.
    thread_local Converter c;
    return c;
}

// Runs iconv over the whole input; on a character or byte it cannot convert, writes `replacement`
// and skips `step(in, left)` input bytes.
template <typename Step>
QByteArray convert(iconv_t cd, const char* data, size_t size, const QByteArray& replacement, Step step) {
    QByteArray out;
    if (cd == reinterpret_cast<iconv_t>(-1) || size == 0)
        return out;
    // Clears any shift state left over from an earlier call on this descriptor.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // First guess at the output size, for example 20 input bytes give 56 bytes of room; E2BIG
    // doubles it as often as needed.
    out.resize(static_cast<qsizetype>(size * 2 + 16));
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t outLeft = static_cast<size_t>(out.size()) - used;
        size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
        // iconv advances dst and shrinks outLeft even when it stops early, so the bytes written so
        // far are worked out from the room left.
        used = static_cast<size_t>(out.size()) - outLeft;
        if (r != static_cast<size_t>(-1))
            break;
        // The input pointer has already moved past what was converted, so after growing the buffer
        // the loop resumes exactly where iconv stopped.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (cut at the end): replace and step over the offending unit.
        out.resize(static_cast<qsizetype>(used));
        out.append(replacement);
        used = static_cast<size_t>(out.size());
        out.resize(static_cast<qsizetype>(used + inLeft * 2 + 16));
        // The step never skips more than is left, so inLeft cannot wrap below zero.
        size_t skip = std::min(step(in, inLeft), inLeft);
        in += skip;
        inLeft -= skip;
        // Resets the state so the skipped unit leaves nothing behind for the conversion of the
        // rest.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = out.data() + used;
    size_t outLeft = static_cast<size_t>(out.size()) - used;
    // Null input asks iconv to write any closing shift sequence into the room still left.
    iconv(cd, nullptr, nullptr, &dst, &outLeft);
    used = static_cast<size_t>(out.size()) - outLeft;
    out.resize(static_cast<qsizetype>(used));
    return out;
}

} // namespace

QByteArray AnsiCodePage() {
    // Returns a copy made under the lock, so a concurrent SetAnsiCodePage is never seen
    // half-written.
    std::lock_guard lock(codePageMutex());
    return codePageName();
}

void SetAnsiCodePage(const QByteArray& iconvName) {
    QByteArray name = iconvName.trimmed();
    if (name.isEmpty())
        name = kDefaultCodePage;
    // Only the UTF-16LE to code set direction is probed; an empty, blank or unopenable name falls
    // back to CP936.
    iconv_t probe = iconv_open(name.constData(), "UTF-16LE");
    if (probe == reinterpret_cast<iconv_t>(-1))
        name = kDefaultCodePage;
    else
        iconv_close(probe);
    std::lock_guard lock(codePageMutex());
    codePageName() = name;
}

void LoadAnsiCodePageSetting(const QString& systemIniPath) {
    IniFile ini(systemIniPath);
    // A missing file, section or key reads as an empty value, which selects the default code set.
    SetAnsiCodePage(ini.value(QStringLiteral("platform"), QStringLiteral("codepage")).toLatin1());
}

QByteArray WideToAnsi(const QString& text) {
    if (text.isEmpty())
        return QByteArray("");
    const auto* data = reinterpret_cast<const char*>(text.utf16());
    const size_t size = static_cast<size_t>(text.size()) * 2;
    return convert(converter().toAnsi(AnsiCodePage()), data, size, QByteArray("?"),
                   [](const char* in, size_t left) -> size_t {
                       // Skip one UTF-16 code point: a surrogate pair takes four bytes, a lone
                       // surrogate two (the character after it is kept).
                       if (left >= 4) {
                           // The second byte of each little-endian unit is its high byte; for
                           // U+1F600, stored as 3D D8 00 DE, hi is D8 and nextHi is DE, so four
                           // bytes are skipped.
                           const auto hi = static_cast<unsigned char>(in[1]);
                           const auto nextHi = static_cast<unsigned char>(in[3]);
                           if (hi >= 0xD8 && hi <= 0xDB && nextHi >= 0xDC && nextHi <= 0xDF)
                               return 4;
                       }
                       return 2;
                   });
}

QString AnsiToWide(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QString();
    const QByteArray utf16 =
        convert(converter().fromAnsi(AnsiCodePage()), bytes.constData(), static_cast<size_t>(bytes.size()),
                QByteArray("?\0", 2), [](const char*, size_t) -> size_t { return 1; });
    // Two bytes per UTF-16 unit; a trailing odd byte is dropped.
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

} // namespace velmora
