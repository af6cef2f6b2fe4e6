#pragma once

// The translation button every dialog and page shows: it opens the translation editor.

#include <QString>
#include <functional>
#include <memory>

class QToolButton;
class QWidget;
class TDocument;

namespace TranslationButton {

// The flat "translation" button at the left of a dialog's bottom row, hint text 644. A click
// opens the translation editor over the window for the texts of `context` (empty: the context
// in the window's property "translationContext", set by the first form) and, when the user saved
// translations, calls `applyTexts` (empty: the window's invokable "ApplyTexts", when it has one).
// `document`, when given, names the window's open book (its stamp identifies shared texts).
QToolButton* New(QWidget* parent, const QString& context = QString(),
                 std::function<void()> applyTexts = {},
                 std::function<std::shared_ptr<TDocument>()> document = {});

}  // namespace TranslationButton
