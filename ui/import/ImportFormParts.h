#pragma once

// Small pieces the OFX and QIF import dialogs share: their option rows and their field boxes.

#include <QString>

class QComboBox;
class QFormLayout;
class QLabel;
class QWidget;
class TDocument;
namespace kit {
class IniFile;
}

namespace ImportFormParts {

QLabel* NewLabel(QWidget* parent, const char* name);
QComboBox* NewBox(QWidget* parent, const char* name, bool editable);
// Items 0 "<none>", 1 and 2 the custom fields' captions, 3 "Description", 4 comment (its text
// id 405 with `commentText`), and with `withPayee` 5 "Payee".
void FillFieldBox(QComboBox& box, TDocument& document, const QString& context, bool withPayee,
                  const QString& commentText);
// The stored index, clamped into the box's items.
void ReadIndex(QComboBox& box, kit::IniFile& ini, const QString& section, const QString& key,
               int def);
// The first character of the box's text, "." when empty.
char DecimalSeparator(const QComboBox& box);
// Sets each label's text as its buddy's accessible name.
void NameControls(QWidget& dialog);

}  // namespace ImportFormParts
