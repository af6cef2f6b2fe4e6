#pragma once

// What the currency screens share: one change of the books as one undoable step (none when
// nothing was stored), what still uses a currency, a rate typed by the user, the checks of what
// the cloud sends, and the two downloads with their error dialogs.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/VersionHistory.h"

class QObject;
class QWidget;
class TDocument;

namespace MoxelCloud {
class TDownloadQuotesThread;
class TDownloadCurrenciesThread;
}  // namespace MoxelCloud

namespace CurrencyScreens {

// One user change: an action of a kind begun now. Finish with whether the model stored it: a
// stored change is exported as a change part and announced with notification 1 (when asked);
// a refused one leaves no empty undo step behind.
class Change {
  public:
    Change(TDocument& document, moxel::ActionType kind);
    enum class Notify { kYes, kNo };
    bool finish(bool stored, Notify notify = Notify::kYes);

  private:
    TDocument& document_;
    std::list<moxel::VersionHistory::Action> redoBefore_;
    size_t undoBefore_ = 0;
    uint64_t changesBefore_ = 0;
};

// The kinds of entries that name the currency (accounts, budgets, loans, users' defaults),
// removed ones left out, as a comma-separated list of their localised names with a few entry
// names each; empty when nothing uses it.
QString CurrencyUses(TDocument& document, int64_t currencyId, const QString& context);

// A rate as the user typed it; empty when it does not parse, is not finite or not above zero.
std::optional<double> ParseRate(const QString& text);

// Texts from the cloud that may be stored or shown: at most kMaxTextBytes bytes of UTF-8
// without control characters.
constexpr size_t kMaxTextBytes = 120;
bool IsPlainText(const std::string& text, size_t maxBytes = kMaxTextBytes);

// The quotes value of an answer as the service promises it: an object of currency codes, each an
// object of currency codes to finite rates above zero.
bool QuotesAreValid(const nlohmann::json& quotes);
// The failed codes of an answer, each a plain code.
bool CodesAreValid(const QStringList& codes);
// The currency list as the service promises it: an object whose "currencies" array holds objects
// with a whole-number "id", a plain "code" and, where present, a plain "name" and "symbol",
// "decimals" 0 to 12, a boolean or whole-number "rightAlign" and a whole-number "type".
bool CurrencyListIsValid(const std::string& text);

// --- downloads ---
// Both run the cloud client's thread on a worker bound to `context`: an answer arriving after
// the context is gone is dropped. `done` runs once the book is free (services/BookGate.h).
using QuotesDone = std::function<void(MoxelCloud::TDownloadQuotesThread&)>;
void StartQuotes(QObject* context, const std::shared_ptr<TDocument>& document, int32_t date,
                 QuotesDone done);
using CurrenciesDone = std::function<void(MoxelCloud::TDownloadCurrenciesThread&)>;
void StartCurrencies(QObject* context, const std::shared_ptr<TDocument>& document,
                     CurrenciesDone done);

// Tests: exchanges that stand in for the network, run on the worker instead of the request.
// Empty: the real request.
extern std::function<void(MoxelCloud::TDownloadQuotesThread&)> QuotesTransport;
extern std::function<void(MoxelCloud::TDownloadCurrenciesThread&)> CurrenciesTransport;

// The error dialogs of a download, in the screen's text context: no connection (with the
// system's number), and an answer other than 200.
void ShowConnectionError(QWidget* parent, const QString& context, int32_t result,
                         const QString& host);
void ShowStatusError(QWidget* parent, const QString& context, uint32_t status);

// The completion of a quote download on a screen: reports the failures, merges a valid answer
// into `document` on `mergeDate` as one step and reports the codes not quoted. True when rates
// were stored (the step is then exported; notification 1 is the caller's business).
bool MergeQuotes(QWidget* parent, const QString& context, TDocument& document,
                 MoxelCloud::TDownloadQuotesThread& answer, int32_t mergeDate);

}  // namespace CurrencyScreens
