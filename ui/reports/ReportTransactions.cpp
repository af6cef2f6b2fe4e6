/*
 * Opens the transactions window for a request, or hands the request to a handler when one has been
 * set.
 */
#include "ui/reports/ReportTransactions.h"

#include <memory>

#include "ui/register/TransactionsForm.h"

namespace {

std::function<void(const ReportTransactionsRequest&)>& Handler() {
    static std::function<void(const ReportTransactionsRequest&)> handler;
    return handler;
}

}  // namespace

void OpenReportTransactions(const ReportTransactionsRequest& request) {
    if (Handler()) {
        Handler()(request);
        return;
    }
    // The pointer destroys the window as soon as Execute has returned, instead of leaving it to
    // its owner widget.
    auto window = std::make_unique<TFormTransactions>(request.owner);
    window->setWindowTitle(request.caption);
    window->Execute(request.document, request.section, {}, request.interval.start,
                    request.interval.end, request.currencyId, request.filters, false);
}

void SetReportTransactionsHandler(std::function<void(const ReportTransactionsRequest&)> handler) {
    Handler() = std::move(handler);
}
