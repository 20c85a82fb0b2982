// The organisation database's connection string: whatever the server's answer holds, no value
// changes another attribute. The built string is parsed back the way ODBC reads it and must give
// exactly the expected keys with the given values; a refused value must hold "}" or a control
// character, or be a file database's name that is no plain file name. A file database is always a
// file right inside the program folder.
#include "FuzzSupport.h"
#include "data/DbOperator.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

using Attributes = std::vector<std::pair<QString, QString>>;

// key=value pairs separated by ";"; a value in braces runs to the closing brace.
std::optional<Attributes> Parse(const QString& text) {
    Attributes result;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        if (eq < 0)
            return std::nullopt;
        const QString key = text.mid(i, eq - i);
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0)
                return std::nullopt;
            value = text.mid(i + 1, close - i - 1);
            i = close + 1;
            if (i < text.size() && text[i] != u';')
                return std::nullopt;
        } else {
            const qsizetype semi = text.indexOf(u';', i);
            value = text.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? text.size() : semi;
        }
        result.emplace_back(key, value);
        if (i < text.size())
            ++i; // the ";"
    }
    return result;
}

bool Refusable(const QString& value) {
    for (QChar c : value)
        if (c == u'}' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Input input(data, size);
    // Five values separated by NUL bytes, read as UTF-8 (any character can reach the builder).
    QList<QByteArray> parts = input.rest.split('\0');
    while (parts.size() < 5)
        parts.append(QByteArray());
    QStringList values;
    for (int k = 0; k < 5; ++k)
        values.append(QString::fromUtf8(parts[k]));

    DbSettings settings;
    settings.driver = (input.selector & 1) ? QStringLiteral("FreeTDS") : QStringLiteral("SQLite3");
    if (input.selector & 2)
        settings.driver = values[4];
    settings.tdsVersion = QStringLiteral("7.4");

    const bool fileDatabase = IsFileDatabaseDriver(settings.driver);
    const QString database = fileDatabase ? JoinPath(GetModuleDir(), values[2]) : values[2];
    const auto text = BuildConnectionString(settings, values[0], values[1], values[2], values[3]);
    if (!text) {
        FUZZ_CHECK(Refusable(values[0]) || Refusable(values[1]) || Refusable(database) ||
                   Refusable(values[3]) || Refusable(settings.driver) ||
                   (fileDatabase && !IsPlainFileName(values[2])));
        return 0;
    }
    if (fileDatabase) {
        FUZZ_CHECK(IsPlainFileName(values[2]));
        FUZZ_CHECK(QFileInfo(database).dir() == QDir(GetModuleDir()) &&
                   QFileInfo(database).fileName() == values[2]);
    }
    const auto attributes = Parse(*text);
    FUZZ_CHECK(attributes.has_value());
    Attributes expected = {{QStringLiteral("Driver"), settings.driver},
                           {QStringLiteral("uid"), values[0]},
                           {QStringLiteral("pwd"), values[1]},
                           {QStringLiteral("database"), database},
                           {QStringLiteral("SERVER"), values[3]}};
    if (settings.driver.contains(QStringLiteral("tds"), Qt::CaseInsensitive))
        expected.emplace_back(QStringLiteral("TDS_Version"), settings.tdsVersion);
    FUZZ_CHECK(*attributes == expected);
    return 0;
}
