#pragma once

// Small pieces every dialog of the shell builds the same way.

#include <QString>

#include "kit/LanguagePages.h"

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace FormParts {

// The window's font: the desktop's default font at the size chosen in the settings (9 to 11
// points). Controls that take their font from the window follow.
void ApplyFontSize(QWidget& window);
void ApplyFontSize(QWidget& window, int points);

// The flat "translation" button at the left of a dialog's bottom row, hint text 644. It stays
// disabled while the program has no translation editor.
QToolButton* NewTranslationButton(QWidget* parent);

// A push button of the bottom row, 100 wide at least.
QPushButton* NewButton(QWidget* parent, const QString& name);

// A label that wraps its text and may be as high as the text needs.
QLabel* NewWrappingLabel(QWidget* parent, const QString& name);

// The language of the web pages and shipped documents: the chosen interface language.
kit::SiteLanguage InterfaceLanguage();
// A page of the online help in that language.
QString HelpPage(const QString& page);
// The template and demo databases shipped in the program's "Demo" folder.
QString TemplateFile();
QString DemoFile();

// The text of an id under the empty context, for the database result texts and action names.
QString TextOf(int id, const QString& english);
// The message of a database result code: "Can't open file" and its kin, or "Error code: " and
// the number.
QString DbErrorText(int code);

}  // namespace FormParts
