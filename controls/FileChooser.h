#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace velmora {

// One choice of a file dialog's type list.
struct FileFilter {
    QString description; // as the window gives it, e.g. "Map Files (*.txt)"
    QString pattern;     // "*.txt"; several patterns separated by ";"
};

// The windows' filter text "description|pattern|description|pattern||" as its choices.
std::vector<FileFilter> ParseFileFilter(const QString& filter);

struct SaveFileRequest {
    QWidget* parent = nullptr;
    QString caption;
    std::vector<FileFilter> filters;
    int selectedFilter = 0;
    QString initialName;
};

// Shows the save dialog and returns the chosen path, empty when the user cancelled. The dialog asks
// nothing about existing files and adds no extension: callers decide.
QString ChooseSaveFile(const SaveFileRequest& request);

// Tests: while one exists, no dialog is shown; each request is recorded and answered with the next
// queued path (an empty path, or an empty queue, is a cancel).
class FileChooserRecorder {
public:
    FileChooserRecorder();
    ~FileChooserRecorder();
    FileChooserRecorder(const FileChooserRecorder&) = delete;
    FileChooserRecorder& operator=(const FileChooserRecorder&) = delete;

    void QueueChoice(const QString& path) { m_choices.push_back(path); }
    const std::vector<SaveFileRequest>& Requests() const { return m_requests; }

private:
    friend QString ChooseSaveFile(const SaveFileRequest&);
    std::deque<QString> m_choices;
    std::vector<SaveFileRequest> m_requests;
};

} // namespace velmora
