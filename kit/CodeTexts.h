#pragma once

// The words shown for database result codes and action kinds. The layer knows no translations:
// the caller passes the look-up of a text id (with its English default) in the empty context.

#include <QString>
#include <functional>

namespace kit {

using TranslateText = std::function<QString(int id, const QString& english)>;

// A result code of opening, saving or synchronising a database; an unknown code gives
// "Error code: " and the number, untranslated.
QString dbErrorText(int code, const TranslateText& translate);
// The name of an action kind (1 import ... 5 reconciliation); an unknown kind gives "".
QString actionName(int code, const TranslateText& translate);

}  // namespace kit
