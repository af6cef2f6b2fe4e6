#pragma once

#include <QString>

// The chosen name of a CSV export with ".csv" appended unless its last component ends so
// already, in any letter case ("report.txt" becomes "report.txt.csv").
QString CompleteCsvName(const QString& chosen);
