#pragma once

// What the two report pages' exports share: the file name's suffix, the CSV field rule, the
// atomic write and the question that offers to show the file's folder.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QWidget;

namespace ReportExport {

// The path with `suffix` (".csv", ".bmp") appended unless it already ends so, in any case.
QString WithSuffix(const QString& path, const QString& suffix);

// A field of text the user typed (names): quoted, and kept from running as a spreadsheet
// formula. A field the program wrote itself (amounts, signed percentages) is only quoted.
std::string TextField(const QString& text);
std::string NumberField(const QString& text);

// The lines joined by CR LF (one after every line), UTF-8 with a byte-order mark, written so
// that the old file stays whole when the write fails.
bool WriteLines(const QString& path, const std::vector<std::string>& lines);

// "Export successful. Show file location?"; on Yes the file's folder opens on the desktop.
void AskShowFileLocation(QWidget* parent, const QString& context, const QString& path);

// Test mode: the folders opened since test mode was last set, oldest first.
QStringList OpenedFolders();

}  // namespace ReportExport
