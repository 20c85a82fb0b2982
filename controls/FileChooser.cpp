/*
 * Turns the windows' pipe-separated filter text into choices and shows a Qt save dialog for a
 * request. Every FileChooserRecorder registers itself in a single global pointer when it is
 * constructed, so the last one constructed is the one in use. While that pointer is set,
 * ChooseSaveFile records each request and answers from the recorder's queue instead of opening a
 * dialog.
 */
#include "controls/FileChooser.h"

#include <QFileDialog>

namespace velmora {

namespace {

FileChooserRecorder* g_recorder = nullptr;

// Qt's form of a choice: the description followed by its patterns in brackets, unless it already
// ends with them.
QString QtFilterOf(const FileFilter& f) {
    // For example, "*.txt;*.csv" becomes "*.txt *.csv". A description "Map Files (*.txt)" with
    // pattern "*.txt" already ends with "(*.txt)" and is kept as it is, while "Map Files" becomes
    // "Map Files (*.txt)".
    const QString patterns = QString(f.pattern).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString description = f.description.trimmed();
    if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
        return description;
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

} // namespace

std::vector<FileFilter> ParseFileFilter(const QString& filter) {
    std::vector<FileFilter> out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // The text is read in description/pattern pairs, and a trailing unpaired part is ignored. For
    // example, "A|*.a|B|*.b||" splits into six parts and gives two choices, stopping at the empty
    // fifth and sixth parts.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break; // the "||" that ends the list
        out.push_back(FileFilter{parts[i], parts[i + 1]});
    }
    return out;
}

FileChooserRecorder::FileChooserRecorder() {
    g_recorder = this;
}

FileChooserRecorder::~FileChooserRecorder() {
    if (g_recorder == this)
        g_recorder = nullptr;
}

QString ChooseSaveFile(const SaveFileRequest& request) {
    if (g_recorder != nullptr) {
        // The request is recorded before the queue is checked, so cancelled requests are recorded
        // too.
        g_recorder->m_requests.push_back(request);
        if (g_recorder->m_choices.empty())
            return QString();
        QString path = g_recorder->m_choices.front();
        g_recorder->m_choices.pop_front();
        return path;
    }
    QFileDialog dialog(request.parent, request.caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << QtFilterOf(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index outside the list leaves Qt's own choice of the selected filter.
        if (request.selectedFilter >= 0 && request.selectedFilter < filters.size())
            dialog.selectNameFilter(filters[request.selectedFilter]);
    }
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    // A cancelled dialog and an accepted dialog with no selected file both give an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace velmora
