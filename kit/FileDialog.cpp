/*
 * Asks the user for a file or folder through Qt's dialogs or, in test mode, answers from a queue
 * filled beforehand and shows nothing. The state is shared by the whole program: a real run first
 * resets the chosen type and the leave key, and the dialog may then set them, so both must be read
 * before the next run. Test mode also records the requests and the folders to open, for a test to
 * inspect.
 */
#include "kit/FileDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QFileDialog>
#include <QShortcut>
#include <deque>

#include "kit/TestMode.h"

namespace kit {

namespace {

std::deque<std::pair<QString, int>> answers;
std::vector<FileRequest> record;
std::vector<QString> opened;
int lastType = 1;
int lastLeftBy = -1;

// The 1-based position of `chosen` in the filter: for "CSV files (*.csv);;All files (*)" with "All
// files (*)" chosen, indexOf gives 1 and the result is 2. A cancelled dialog leaves `chosen`
// empty, which gives 1.
int typeIndex(const QString& filter, const QString& chosen) {
    const QStringList types = filter.split(QStringLiteral(";;"));
    const int at = static_cast<int>(types.indexOf(chosen));
    return at < 0 ? 1 : at + 1;
}

}  // namespace

void detail::resetFileDialogAnswers() {
    answers.clear();
    record.clear();
    opened.clear();
    lastType = 1;
    lastLeftBy = -1;
}

namespace {

// A file-open dialog that the request's leave keys close, as cancelled.
QString runOpenDialog(QWidget* parent, const FileRequest& request, const QString& start,
                      QString& chosen) {
    QFileDialog dialog(parent, request.caption, start, request.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    for (int i = 0; i < request.leaveKeys.size(); ++i) {
        auto* leave = new QShortcut(request.leaveKeys[i], &dialog);
        // `i` is copied, since the loop is over by the time a key is pressed. The dialog can be
        // captured by reference because it owns the shortcut, which dies with it.
        QObject::connect(leave, &QShortcut::activated, &dialog, [&dialog, i] {
            lastLeftBy = i;
            dialog.reject();
        });
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    chosen = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString FileDialog::run(QWidget* parent, const FileRequest& request) {
    if (testMode()) {
        record.push_back(request);
        if (answers.empty()) {
            detail::recordUnanswered("file dialog \"" + request.caption + "\"");
            return {};
        }
        auto [answer, type] = answers.front();
        answers.pop_front();
        lastType = type;
        lastLeftBy = -1;
        return answer;
    }
    const QString start = request.fileName.isEmpty()
                              ? request.folder
                              : QDir(request.folder).filePath(request.fileName);
    QString chosen;
    QString answer;
    // Reset before the switch: the folder chooser sets neither value, and a run that no leave key
    // closed must not report the previous run's key.
    lastType = 1;
    lastLeftBy = -1;
    switch (request.mode) {
        case FileRequest::Open:
            answer = runOpenDialog(parent, request, start, chosen);
            lastType = typeIndex(request.filter, chosen);
            return answer;
        case FileRequest::Save:
            answer = QFileDialog::getSaveFileName(parent, request.caption, start, request.filter,
                                                  &chosen);
            lastType = typeIndex(request.filter, chosen);
            return answer;
        case FileRequest::Folder:
            return QFileDialog::getExistingDirectory(parent, request.caption, request.folder);
    }
    return {};
}

void FileDialog::setNextFileName(const QString& path) {
    answers.emplace_back(path, 1);
}

void FileDialog::setNextFileName(const QString& path, int fileType) {
    answers.emplace_back(path, fileType);
}

int FileDialog::lastFileType() {
    return lastType;
}

int FileDialog::leftBy() {
    return lastLeftBy;
}

bool openFileLocation(const QString& filePath) {
    // Worked out from the path's text, so the file itself need not exist.
    const QString folder = QFileInfo(filePath).absolutePath();
    if (testMode()) {
        opened.push_back(folder);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

const std::vector<QString>& openedLocations() {
    return opened;
}

const std::vector<FileRequest>& FileDialog::requests() {
    return record;
}

}  // namespace kit
