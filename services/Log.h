#pragma once

// The diagnostic sink of the document and synchronisation code ("save result: 0" and the like).
// It keeps nothing and prints nothing; a test may watch the lines.

#include <QString>
#include <functional>

namespace Utils {

void Log(const QString& line);

// Every later line goes to `sink` as well; an empty function stops watching. Main thread.
void SetLogSink(std::function<void(const QString&)> sink);

}  // namespace Utils
