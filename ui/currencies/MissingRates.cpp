/*
 * Collects the currency pairs behind account balances for which no exchange rate is known, and
 * words the mark that tells the user so. OfAccountRows walks the row tree from the root, gathers
 * pairs of currency ids bottom-up, so that a parent also carries what its children lack, and turns
 * them into text through PairName. The other functions build the sign and the hints from such
 * texts. Nothing is kept between calls; rates and currencies are read from the document each time.
 */
#include "ui/currencies/MissingRates.h"

#include <set>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "rows/Node.h"
#include "services/Document.h"
#include "services/Localization.h"

namespace MissingRates {

namespace {

const moxel::Account* accountOf(const moxel::Node& row) {
    return dynamic_cast<const moxel::Account*>(row.entry.get());
}

// A row without a balance cell counts as 0, and so asks for no rate.
double balanceOf(const moxel::Node& row) {
    const auto cell = row.numberCells.find(moxel::AccountCell::kBalance);
    return cell == row.numberCells.end() ? 0.0 : cell->second;
}

QString codeOf(TDocument& document, int64_t currencyId) {
    const moxel::Currency currency = document.currencies->get(currencyId);
    return QString::fromStdString(currency.code.empty() ? currency.name() : currency.code);
}

}  // namespace

std::map<const moxel::Node*, QStringList> OfAccountRows(TDocument& document,
                                                        const moxel::Node& root,
                                                        int64_t displayCurrency) {
    using Pair = std::pair<int64_t, int64_t>;
    moxel::Currencies& currencies = *document.currencies;
    const int32_t today = moxel::DayTime::today();
    const auto known = [&](int64_t from, int64_t to) {
        return currencies.hasRate(from, to, today, moxel::Currencies::RateDate::kBySetting);
    };
    // Children before their parents, as the rows were summed; a parent chain from a file may
    // loop, so every row is taken once.
    std::vector<const moxel::Node*> order{&root};
    // Without this set a looping parent chain would keep the list growing forever.
    std::set<const moxel::Node*> seen{&root};
    for (size_t i = 0; i < order.size(); ++i)
        for (const auto& child : order[i]->children)
            if (seen.insert(child.get()).second)
                order.push_back(child.get());
    std::map<const moxel::Node*, std::set<Pair>> pairs;
    // The list holds parents before children, so reading it backwards has each child's pairs ready
    // when its parent asks for them. If a JPY account with a balance lies under a EUR one and the
    // rate is missing, JPY → EUR goes to the EUR row first and from there up to the root.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const moxel::Node& row = **it;
        const moxel::Account* account = accountOf(row);
        const int64_t currency = account ? account->currencyId : 0;
        std::set<Pair>& own = pairs[&row];
        for (const auto& child : row.children) {
            const moxel::Account* childAccount = accountOf(*child);
            // An off-balance child is skipped along with the pairs below it.
            if (!childAccount || childAccount->flags.accountType == moxel::kAccountOffBalance ||
                !seen.count(child.get()))
                continue;
            const std::set<Pair>& below = pairs[child.get()];
            own.insert(below.begin(), below.end());
            if (balanceOf(*child) != 0.0 && !known(childAccount->currencyId, currency))
                own.emplace(childAccount->currencyId, currency);
        }
    }
    // The root has no parent row to convert it, so its step into the display currency is checked
    // here.
    if (const moxel::Account* top = accountOf(root);
        top && balanceOf(root) != 0.0 && !known(top->currencyId, displayCurrency))
        pairs[&root].emplace(top->currencyId, displayCurrency);
    std::map<const moxel::Node*, QStringList> named;
    for (const auto& [row, list] : pairs) {
        // Rows with nothing missing get no key, so finding a row in the result already means it
        // needs the sign.
        if (list.empty())
            continue;
        QStringList& names = named[row];
        for (const auto& [from, to] : list) names << PairName(document, from, to);
    }
    return named;
}

QString PairName(TDocument& document, int64_t fromCurrency, int64_t toCurrency) {
    return codeOf(document, fromCurrency) + QStringLiteral(" \u2192 ") +
           codeOf(document, toCurrency);
}

QString Sign() {
    return QStringLiteral("\u26A0 ");
}

QString Hint(const QStringList& pairs) {
    if (pairs.isEmpty())
        return {};
    return Localization::TranslateId(
               67081, QStringLiteral("No exchange rate is known for %1: counted as 1 here."))
        .arg(pairs.join(QStringLiteral(", ")));
}

QString NoRateText() {
    return Localization::TranslateId(67080, QStringLiteral("no rate"));
}

QString NoRateHint(TDocument& document, int64_t fromCurrency, int64_t toCurrency) {
    return Hint({PairName(document, fromCurrency, toCurrency)});
}

}  // namespace MissingRates
