#include "kit/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <deque>

#include "kit/TestMode.h"

namespace kit {

namespace {

std::deque<QString> answers;
std::vector<FileRequest> record;

}  // namespace

void detail::resetFileDialogAnswers() {
    answers.clear();
    record.clear();
}

QString FileDialog::run(QWidget* parent, const FileRequest& request) {
    if (testMode()) {
        record.push_back(request);
        if (answers.empty()) {
            detail::recordUnanswered("file dialog \"" + request.caption + "\"");
            return {};
        }
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
    const QString start = request.fileName.isEmpty()
                              ? request.folder
                              : QDir(request.folder).filePath(request.fileName);
    switch (request.mode) {
        case FileRequest::Open:
            return QFileDialog::getOpenFileName(parent, request.caption, start, request.filter);
        case FileRequest::Save:
            return QFileDialog::getSaveFileName(parent, request.caption, start, request.filter);
        case FileRequest::Folder:
            return QFileDialog::getExistingDirectory(parent, request.caption, request.folder);
    }
    return {};
}

void FileDialog::setNextFileName(const QString& path) {
    answers.push_back(path);
}

const std::vector<FileRequest>& FileDialog::requests() {
    return record;
}

}  // namespace kit
