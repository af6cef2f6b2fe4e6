#include "kit/FileNames.h"

namespace kit {

QString fileNameComponent(const QString& name, const QString& fallback) {
    QString component;
    component.reserve(name.size());
    for (const QChar c : name)
        component += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? u'_' : c;
    component = component.trimmed();
    if (component.isEmpty() || component == u"." || component == u"..")
        return fallback;
    return component;
}

}  // namespace kit
