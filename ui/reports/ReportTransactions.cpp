#include "ReportTransactions.h"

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
    // The transactions window (TFormTransactions) is not part of the program yet: until it is,
    // the request is dropped here, and only here.
}

void SetReportTransactionsHandler(std::function<void(const ReportTransactionsRequest&)> handler) {
    Handler() = std::move(handler);
}
