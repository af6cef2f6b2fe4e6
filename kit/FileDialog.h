#pragma once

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
};

// File and folder choosers. A suffix the program wants on a saved name is the caller's to add:
// the platforms' dialogs differ there.
class FileDialog {
  public:
    // The chosen path, or an empty text when the user cancelled.
    static QString run(QWidget* parent, const FileRequest& request);

    // Test mode: the answer of the next dialog; an empty name answers "cancelled".
    static void setNextFileName(const QString& path);
    // Test mode: every dialog run since test mode was set, oldest first.
    static const std::vector<FileRequest>& requests();
};

}  // namespace kit
