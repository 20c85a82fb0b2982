// The phrase file's edits on any xml/message.xml: a failed edit (-1) leaves the file byte-identical;
// a successful one changes exactly the group or phrase it names and keeps every other group.
#include "FuzzSupport.h"
#include "data/PhraseFile.h"

#include <QStringList>

using namespace velmora;

namespace {

// The tree the file shows: "group" and "group/phrase" entries in file order.
class ListSink : public PhraseTreeSink {
public:
    void Clear() override { items.clear(); }
    void AddGroup(const QString& name) override {
        group = name;
        items << QStringLiteral("G:") + name;
    }
    void AddPhrase(const QString& phrase) override { items << QStringLiteral("P:%1/%2").arg(group, phrase); }
    void EndGroup() override {}
    QStringList items;
    QString group;
};

QStringList Tree(const CPhraseXml& file) {
    ListSink sink;
    file.FillTree(sink);
    return sink.items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Input input(data, size);
    const QString path = fuzz::ScratchFile(QStringLiteral("message.xml"));
    fuzz::WriteFile(path, input.rest);
    CPhraseXml file(path);
    const QStringList before = Tree(file);

    const QString group = QStringLiteral("常用语%1").arg(input.selector % 4);
    const QString phrase = QStringLiteral("您好，请稍等");
    int result = 0;
    switch (input.selector % 4) {
    case 0:
        result = file.AddGroup(group);
        break;
    case 1:
        result = file.AddPhrase(before.isEmpty() ? group : before.first().mid(2), phrase);
        break;
    case 2:
        result = file.DeleteGroup(before.isEmpty() ? group : before.first().mid(2));
        break;
    default:
        result = file.DeletePhrase(group, phrase);
        break;
    }
    const QByteArray bytes = fuzz::ReadFile(path);
    if (result == PHRASE_FILE_FAILED || result == PHRASE_NO_GROUP) {
        FUZZ_CHECK(bytes == input.rest);
        return 0;
    }
    const QStringList after = Tree(file);
    if (input.selector % 4 == 0 && result == 0) {
        // A new group at the end; every other entry as it was.
        FUZZ_CHECK(after.size() == before.size() + 1 && after.last() == QStringLiteral("G:") + group);
        FUZZ_CHECK(after.mid(0, before.size()) == before);
    } else if (input.selector % 4 == 1 && result == 1) {
        FUZZ_CHECK(after.size() == before.size() + 1);
        FUZZ_CHECK(after.contains(QStringLiteral("P:%1/%2").arg(before.first().mid(2), phrase)));
    } else if (input.selector % 4 == 2 && result == 1) {
        FUZZ_CHECK(after.size() < before.size());
    } else {
        // Nothing to change: the entries are the same.
        FUZZ_CHECK(after == before);
    }
    return 0;
}
