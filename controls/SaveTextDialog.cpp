/*
 * Runs the save dialog in a loop. A chosen name without an extension gets the default one, and an
 * existing file is replaced only after a yes in the warning box; otherwise the dialog opens again
 * with that name filled in. WriteUnicodeTextFile's result is returned, and an empty choice returns
 * 0.
 */
#include "controls/SaveTextDialog.h"

#include "controls/FileChooser.h"
#include "controls/MessageBox.h"
#include "data/TextExport.h"

#include <QApplication>
#include <QFileInfo>

namespace velmora {

namespace {

const QString kFilter = QStringLiteral("Map Files (*.txt)|*.txt|MapCfg Files(*.txty) |*.txty||");
const QString kDefaultExtension = QStringLiteral("txt");

// A name is kept as it is when it has a suffix or ends in a dot: "notes" becomes "notes.txt",
// while "notes.md" and "notes." stay unchanged.
QString WithDefaultExtension(const QString& path) {
    const QFileInfo info(path);
    if (!info.suffix().isEmpty() || path.endsWith(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + kDefaultExtension;
}

} // namespace

int SaveUnicodeTextAs(const QString& text, QWidget* owner) {
    SaveFileRequest request;
    // The confirmation box gets the same parent as the dialog.
    request.parent = owner != nullptr ? owner : QApplication::activeWindow();
    request.caption = QStringLiteral("另存为");
    request.filters = ParseFileFilter(kFilter);
    request.selectedFilter = 0;
    for (;;) {
        const QString chosen = ChooseSaveFile(request);
        if (chosen.isEmpty())
            return 0;
        const QString path = WithDefaultExtension(chosen);
        const QFileInfo info(path);
        // Only an existing file asks for confirmation; a directory of that name goes straight to
        // the write.
        if (info.exists() && !info.isDir()) {
            const QString question = QStringLiteral("%1 已存在。\n要替换它吗？").arg(info.fileName());
            if (ShowMessageBox(request.parent, question, QStringLiteral("确认另存为"),
                               MbYesNo | MbIconWarning) != IdYes) {
                // The dialog reopens at the rejected path, including any extension added to it.
                request.initialName = path;
                continue; // back to the dialog
            }
        }
        return WriteUnicodeTextFile(path, text);
    }
}

} // namespace velmora
