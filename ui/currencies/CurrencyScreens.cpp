/*
 * Holds what the currency screens share: a guarded change to the books, checks on typed and
 * downloaded data, the two cloud downloads and their error messages. A quote download runs from
 * StartQuotes on a worker, waits until the book is free, and reaches the screen's callback, which
 * can pass the answer to MergeQuotes. MergeQuotes checks the whole answer before it stores any of
 * it inside a Change. A Change must be created before the first modification and finished after
 * the last, because it works by comparing counts taken at both ends.
 */
#include "ui/currencies/CurrencyScreens.h"

#include <QObject>
#include <cmath>

#include "accounts/Account.h"
#include "accounts/Currencies.h"
#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "services/BookGate.h"
#include "services/CloudClient.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"

namespace CurrencyScreens {

// When set, these run on the worker in place of the thread's own Execute and must fill in the
// answer themselves. They are copied when a download starts, so a later assignment does not affect
// one already under way.
std::function<void(MoxelCloud::TDownloadQuotesThread&)> QuotesTransport;
std::function<void(MoxelCloud::TDownloadCurrenciesThread&)> CurrenciesTransport;

namespace {

using nlohmann::json;

// A few names of the entries that use the currency; the rest are counted.
constexpr int kNamesShown = 3;

// Goes by how the JSON number was written: 2 passes, while 2.0 is parsed as floating point and
// refused.
bool isWholeNumber(const json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

// The limit of 16 counts UTF-8 bytes, not characters. The test for empty is needed because
// IsPlainText accepts an empty text.
bool isPlainCode(const std::string& code) {
    return !code.empty() && IsPlainText(code, 16);
}

}  // namespace

// The redo list and both counts are taken before beginAction, so that finish sees everything the
// action adds.
Change::Change(TDocument& document, moxel::ActionType kind)
    : document_(document),
      redoBefore_(document.storage->versionHistory().redoList()),
      undoBefore_(document.storage->versionHistory().undoList().size()),
      changesBefore_(document.ChangeCount()) {
    document_.storage->beginAction(kind);
}

bool Change::finish(bool stored, Notify notify) {
    // A call that answered true may still have stored nothing new (the same content).
    stored = stored && document_.ChangeCount() != changesBefore_;
    if (!stored) {
        moxel::VersionHistory& history = document_.storage->versionHistory();
        // Cancels only if this action really made an undo step: with 5 steps at the start and 6
        // now there is one to cancel, with 5 still there is none, and cancelling would hit an
        // earlier action. The redo list from the start is handed back with it.
        if (history.undoList().size() > undoBefore_)
            history.cancelAction(redoBefore_);
        return false;
    }
    // Reached only for a change that was really stored, and the export comes before the
    // notification, so listeners run after it.
    document_.ExportSyncData();
    if (notify == Notify::kYes)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}

// Returns one line for each kind of entry that uses the currency, and an empty text when nothing
// does. Id 0 is turned away at once, because the lambdas below return 0 for an entry of an
// unexpected type and would then match.
QString CurrencyUses(TDocument& document, int64_t currencyId, const QString& context) {
    if (currencyId == 0)
        return {};
    const moxel::Storage& store = *document.storage;
    QStringList kinds;
    auto collect = [&](moxel::EntryTypeCode type, uint32_t textId, const QString& english,
                       const std::function<int64_t(const moxel::Storage::Entry&)>& currencyOf) {
        QStringList names;
        int count = 0;
        for (const auto& entry : store.listAllEntries(type)) {
            if (entry->status() == moxel::Status::kRemoved || currencyOf(*entry) != currencyId)
                continue;
            // The counter goes on past the last name listed, so the number added below is the
            // total: five accounts give three names followed by "… (5)", not "(2)".
            if (++count <= kNamesShown)
                names << QString::fromStdString(entry->name());
        }
        if (count == 0)
            return;
        QString text = Localization::Translate(context, textId, english) + QStringLiteral(": ") +
                       names.join(QStringLiteral(", "));
        if (count > kNamesShown)
            text += QStringLiteral(", … (%1)").arg(count);
        kinds << text;
    };
    collect(moxel::EntryType::kAccount, 1005, QStringLiteral("Accounts"), [](const auto& e) {
        const auto* account = dynamic_cast<const moxel::Account*>(&e);
        return account ? account->currencyId : 0;
    });
    collect(moxel::EntryType::kBudget, 1081, QStringLiteral("Budgets"), [](const auto& e) {
        const auto* budget = dynamic_cast<const moxel::Budget*>(&e);
        return budget ? budget->currencyId : 0;
    });
    collect(moxel::EntryType::kLoan, 1102, QStringLiteral("Loans"), [](const auto& e) {
        const auto* loan = dynamic_cast<const moxel::Loan*>(&e);
        return loan ? loan->currencyId : 0;
    });
    // The logged-in user's default lives in memory until the book is saved.
    const auto current = std::dynamic_pointer_cast<const moxel::User>(store.currentUser());
    collect(moxel::EntryType::kUser, 45, QStringLiteral("Users"), [&](const auto& e) {
        // For the logged-in user the value in memory replaces the one in the listed entry, so a
        // default chosen a moment ago already counts as a use.
        if (current && e.id() == current->id())
            return current->defaultCurrency;
        const auto* user = dynamic_cast<const moxel::User*>(&e);
        return user ? user->defaultCurrency : 0;
    });
    return kinds.join(QStringLiteral("\n"));
}

// Spaces, including the no-break space used for grouping, are dropped and a comma becomes a point:
// "1 234,5" gives 1234.5. A comma is never a thousands separator, so "1,234" gives 1.234, and
// "1,234.5" fails because two points remain.
std::optional<double> ParseRate(const QString& text) {
    QString cleaned = text.trimmed();
    cleaned.remove(u' ');
    cleaned.remove(QChar(0x00A0));
    cleaned.replace(u',', u'.');
    bool ok = false;
    const double rate = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(rate) || rate <= 0)
        return std::nullopt;
    return rate;
}

bool IsPlainText(const std::string& text, size_t maxBytes) {
    if (text.size() > maxBytes)
        return false;
    const QString decoded = QString::fromUtf8(text);
    // Invalid bytes decode to the replacement character, which encodes to different bytes, so only
    // well-formed UTF-8 survives the round trip.
    if (decoded.toUtf8() != QByteArray::fromStdString(text))
        return false;  // not UTF-8
    // Tabs and line breaks are control characters and are refused too. The line and paragraph
    // separators have Unicode categories of their own, so they are tested by name.
    for (const QChar c : decoded) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// Expects an object of objects, such as {"USD": {"EUR": 0.9}}, with every rate finite and above
// zero; one bad entry refuses the whole set. An empty object passes, and MergeQuotes then stores
// nothing.
bool QuotesAreValid(const json& quotes) {
    if (!quotes.is_object())
        return false;
    for (const auto& [from, rates] : quotes.items()) {
        if (!isPlainCode(from) || !rates.is_object())
            return false;
        for (const auto& [to, rate] : rates.items()) {
            if (!isPlainCode(to) || !rate.is_number())
                return false;
            const double value = rate.get<double>();
            if (!std::isfinite(value) || value <= 0)
                return false;
        }
    }
    return true;
}

bool CodesAreValid(const QStringList& codes) {
    for (const QString& code : codes)
        if (!isPlainCode(code.toStdString()))
            return false;
    return true;
}

bool CurrencyListIsValid(const std::string& text) {
    // With exceptions turned off, broken JSON yields a discarded value, which fails the is_object
    // test. The contains test must come before the lookup, as a const json may not be indexed with
    // a missing key.
    const json body = json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("currencies") || !body["currencies"].is_array())
        return false;
    // A member that is absent passes only if it is optional; one that is present must be a string
    // in either case. The required one must also be a non-empty short code.
    auto plainMember = [](const json& element, const char* key, bool required) {
        if (!element.contains(key))
            return !required;
        const json& value = element[key];
        return value.is_string() && (required ? isPlainCode(value.get<std::string>())
                                              : IsPlainText(value.get<std::string>()));
    };
    for (const json& element : body["currencies"]) {
        if (!element.is_object() || !element.contains("id") || !isWholeNumber(element["id"]))
            return false;
        if (!plainMember(element, "code", true) || !plainMember(element, "name", false) ||
            !plainMember(element, "symbol", false))
            return false;
        // From 0 to 12 places are accepted. The type is tested before get, which would otherwise
        // throw on a string or cut a fraction.
        if (element.contains("decimals")) {
            const json& decimals = element["decimals"];
            if (!isWholeNumber(decimals) || decimals.get<int64_t>() < 0 ||
                decimals.get<int64_t>() > 12)
                return false;
        }
        if (element.contains("rightAlign") && !element["rightAlign"].is_boolean() &&
            !isWholeNumber(element["rightAlign"]))
            return false;
        if (element.contains("type") && !isWholeNumber(element["type"]))
            return false;
    }
    return true;
}

void StartQuotes(QObject* context, const std::shared_ptr<TDocument>& document, int32_t date,
                 QuotesDone done) {
    // Shared by the worker and the callback, so the answer stays alive until done has run, however
    // long the book is busy.
    auto thread = std::make_shared<MoxelCloud::TDownloadQuotesThread>(document, date);
    auto transport = QuotesTransport;
    kit::Worker::start<std::shared_ptr<MoxelCloud::TDownloadQuotesThread>>(
        context,
        [thread, transport](const kit::StopToken&) {
            if (transport)
                transport(*thread);
            else
                thread->Execute();
            return thread;
        },
        // The screen takes the answer once the book is free: a worker may be writing it.
        [context, thread,
         done = std::move(done)](std::shared_ptr<MoxelCloud::TDownloadQuotesThread>&&) {
            BookGate::WhenFree(context, [thread, done] { done(*thread); });
        },
        kit::Priority::Lowest);
}

// Follows the same path as StartQuotes, with a transport and answer type of its own and no date.
void StartCurrencies(QObject* context, const std::shared_ptr<TDocument>& document,
                     CurrenciesDone done) {
    auto thread = std::make_shared<MoxelCloud::TDownloadCurrenciesThread>(document);
    auto transport = CurrenciesTransport;
    kit::Worker::start<std::shared_ptr<MoxelCloud::TDownloadCurrenciesThread>>(
        context,
        [thread, transport](const kit::StopToken&) {
            if (transport)
                transport(*thread);
            else
                thread->Execute();
            return thread;
        },
        [context, thread,
         done = std::move(done)](std::shared_ptr<MoxelCloud::TDownloadCurrenciesThread>&&) {
            BookGate::WhenFree(context, [thread, done] { done(*thread); });
        },
        kit::Priority::Lowest);
}

void ShowConnectionError(QWidget* parent, const QString& context, int32_t result,
                         const QString& host) {
    kit::Message message;
    message.icon = kit::Icon::Error;
    message.text =
        Localization::Translate(context, 27003, QStringLiteral("Can't establish connection."));
    // The cause naming the host, and the number for support.
    message.details = MoxelCloud::ConnectionError(result, host).section(u'\n', 2);
    kit::MessageBox::show(parent, message);
}

void ShowStatusError(QWidget* parent, const QString& context, uint32_t status) {
    kit::Message message;
    message.icon = kit::Icon::Error;
    message.text = Localization::Translate(context, 9018, QStringLiteral("Error"));
    message.details = MoxelCloud::StatusMessage(status);
    kit::MessageBox::show(parent, message);
}

// Returns true only when quotes were stored, and it is then up to the caller to send the
// notification. The checks run from connection to status to content, so the message shown names
// the first thing that failed.
bool MergeQuotes(QWidget* parent, const QString& context, TDocument& document,
                 MoxelCloud::TDownloadQuotesThread& answer, int32_t mergeDate) {
    if (answer.ResultCode != 0) {
        ShowConnectionError(parent, context, answer.ResultCode, answer.Host);
        return false;
    }
    if (answer.HttpStatus != 200) {
        ShowStatusError(parent, context, answer.HttpStatus);
        return false;
    }
    // Fewer than two codes: nothing was asked, and nothing comes back.
    if (answer.CurrencyCodes.size() < 2)
        return false;
    if (!QuotesAreValid(answer.Quotes) || !CodesAreValid(answer.InvalidCodes)) {
        // Not what the service promises: nothing of it is stored.
        ShowStatusError(parent, context, answer.HttpStatus);
        return false;
    }
    // Tested again here because the books may have become read-only while the download was
    // running.
    if (document.storage->isReadOnly())
        return false;
    bool stored = false;
    if (!answer.Quotes.empty()) {
        Change change(document, moxel::kActionEdit);
        const bool merged = document.currencies->mergeJson(answer.Quotes, mergeDate);
        if (merged)
            MoxelCloud::StampQuotesTime(document);
        // The time stamp is set before finish, so it is written inside the same action as the
        // quotes.
        stored = change.finish(merged, Change::Notify::kNo);
    }
    // Reported apart from the merge: some currencies can fail while the quotes of the others are
    // already stored, and the result stays true.
    if (!answer.InvalidCodes.isEmpty()) {
        kit::Message message;
        message.icon = kit::Icon::Error;
        message.text = Localization::Translate(
            context, 27006, QStringLiteral("Unable to update the following currencies:"));
        message.details = answer.InvalidCodes.join(QStringLiteral(", "));
        kit::MessageBox::show(parent, message);
    }
    return stored;
}

}  // namespace CurrencyScreens
