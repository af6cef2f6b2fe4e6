/*
 * Message boxes around an export, with texts looked up under the calling dialog's context. The
 * character check belongs before the write, and its answer decides whether the export goes on; the
 * other two functions report how the write ended. None of them writes the file itself.
 */
#include "ui/import/ExportDone.h"

#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "services/Localization.h"

namespace ExportDone {

bool AcceptCharacterNotHeld(QWidget* owner, const QString& context,
                            const std::vector<std::string>& lines, moxel::TextEncoding encoding) {
    // Only ANSI is checked; with any other encoding the lines are not even scanned.
    if (encoding != moxel::TextEncoding::kAnsi)
        return true;
    for (const std::string& line : lines) {
        const std::string missing = moxel::firstCharacterNotHeld(line);
        if (missing.empty())
            continue;
        // Stops at the first line with such a character, so a text with several is reported one at
        // a time. The translated text must keep %1, or the character is not named. The start of
        // the line goes along to help find it.
        kit::MessageBox::show(
            owner, {kit::Icon::Error, QString(),
                    Localization::Translate(context, 18037,
                                            QStringLiteral("The character \"%1\" cannot be "
                                                           "written in ANSI. Choose a Unicode "
                                                           "encoding."))
                        .arg(QString::fromStdString(missing)),
                    QString::fromStdString(line.substr(0, 200)),
                    {kit::Ok},
                    kit::Ok});
        return false;
    }
    return true;
}

void AskShowLocation(QWidget* owner, const QString& context, const QString& path) {
    const kit::Button answer = kit::MessageBox::show(
        owner, {kit::Icon::Question, QString(),
                Localization::Translate(context, 18022,
                                        QStringLiteral("Export successful. Show file location?")),
                QString(),
                {kit::Yes, kit::No},
                kit::Yes});
    if (answer == kit::Yes)
        kit::openFileLocation(path);
}

void ShowWriteError(QWidget* owner, const QString& context, const QString& path,
                    const moxel::FileStatus& status) {
    // The heading is the same for every failure; the actual reason comes from the status message.
    kit::MessageBox::show(
        owner, {kit::Icon::Error, QString(),
                Localization::Translate(context, 18023, QStringLiteral("Can't open file:")) +
                    QStringLiteral(" ") + path,
                QString::fromStdString(status.message),
                {kit::Ok},
                kit::Ok});
}

}  // namespace ExportDone
