#pragma once

// The one place where the report pages open the transactions window behind a row.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/FilterItem.h"
#include "base/TimeInterval.h"

class QWidget;
class TDocument;

struct ReportTransactionsRequest {
    QWidget* owner = nullptr;
    std::shared_ptr<TDocument> document;
    QString section;  // the window's settings section
    QString caption;  // the row's name
    moxel::TimeInterval interval;
    int64_t currencyId = 0;
    moxel::FilterList filters;
};

// Shows the transactions of the request modally. The window's query applies the user's rights:
// it lists only what the user may view, as the report itself does.
void OpenReportTransactions(const ReportTransactionsRequest& request);

// Takes the requests instead of the window (tests); an empty function restores the window.
void SetReportTransactionsHandler(std::function<void(const ReportTransactionsRequest&)> handler);
