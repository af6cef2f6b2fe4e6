#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <vector>

class QWidget;

namespace kit {

struct FileRequest {
    enum Mode { Open, Save, Folder };
    Mode mode = Open;
    QString caption;
    QString folder;    // where the dialog starts
    QString fileName;  // proposed name (Save)
    QString filter;    // "CSV files (*.csv);;All files (*)"
    // Keys of the caller's own commands (File > New's Ctrl+N) that, typed into the dialog, close
    // it as cancelled, FileDialog::leftBy() telling which: the dialog has no use for them, and
    // they may have been typed for the window before the dialog came up.
    QList<QKeySequence> leaveKeys = {};
};

// File and folder choosers. A suffix the program wants on a saved name is the caller's to add:
// the platforms' dialogs differ there.
class FileDialog {
  public:
    // The chosen path, or an empty text when the user cancelled.
    static QString run(QWidget* parent, const FileRequest& request);

    // Test mode: the answer of the next dialog; an empty name answers "cancelled".
    static void setNextFileName(const QString& path);
    // Test mode: the same, with the file type chosen (1-based position in the filter).
    static void setNextFileName(const QString& path, int fileType);
    // The file type of the last run's answer: the 1-based position, in the request's filter, of
    // the type the user had chosen; 1 when the filter has one type or none.
    static int lastFileType();
    // The position in the last run's leaveKeys of the key that closed its dialog, or -1 (always
    // in test mode).
    static int leftBy();
    // Test mode: every dialog run since test mode was set, oldest first.
    static const std::vector<FileRequest>& requests();
};

// Opens the folder that holds the file in the desktop's file manager (QDesktopServices); false
// when the desktop could not. Test mode opens nothing and records the folder.
bool openFileLocation(const QString& filePath);
// Test mode: the folders openFileLocation was asked for, oldest first.
const std::vector<QString>& openedLocations();

}  // namespace kit
