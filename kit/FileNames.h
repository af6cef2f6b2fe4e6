#pragma once

#include <QString>

namespace kit {

// A name from outside (a translated text, a server's file name) made into one harmless file-name
// component: path separators and control characters become "_", blanks at either end are
// trimmed; a result that is empty, "." or ".." gives `fallback` instead.
QString fileNameComponent(const QString& name, const QString& fallback);

}  // namespace kit
