/*
 * Checks the currency collection against a working store: the sorted pick list, the default
 * currency, decimals, formatted amounts and the historical-rates setting. Tests add currencies
 * through the collection or put built-in ones straight into storage, then read them back through
 * the collection. Order of calls matters in several of them, because decimals, rates and a chosen
 * default are remembered between calls, and a test may first have to fill such a cache before it
 * can show when it is dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CurrencyFixture.h"
#include "accounts/Currencies.h"
#include "accounts/CurrencyTable.h"
#include "base/DecimalRounding.h"
#include "rows/Node.h"

namespace moxel {
namespace {

class CurrenciesTest : public CurrencyFixture {
  protected:
    // The symbol is the code and a space, as for the built-in currencies. The check on the id is
    // an EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
    int64_t addCurrency(const std::string& name, bool favorite, const std::string& code = "XXX") {
        Currency c;
        c.displayName = name;
        c.code = code;
        c.symbol = code + " ";
        c.options.favorite = favorite;
        const int64_t id = currencies->add(c);
        EXPECT_NE(id, 0) << name;
        return id;
    }

    // Goes to storage directly so that the currencies keep their fixed ids, such as 100000 for the
    // US dollar, which the tests refer to. A failed ASSERT leaves this helper but not the test
    // that called it.
    void storeBuiltInCurrencies() {
        for (size_t row = 0; row < kCurrencyCodeCount; ++row) {
            ASSERT_TRUE(storage->updateEntry(builtInCurrency(row)));
        }
    }

    std::vector<std::string> names(bool includeAll, int64_t selectedId) {
        std::vector<std::string> list;
        const auto root = currencies->sortedList(
            includeAll ? Currencies::Shown::kAll : Currencies::Shown::kFavourites, selectedId);
        for (const auto& row : root->children) {
            // The list can hold a row without an entry, which shows up here as "?" instead of
            // being dereferenced.
            list.push_back(row->entry ? row->entry->name() : "?");
        }
        return list;
    }

    // Ids tell apart rows with equal names and show the blank row as 0.
    std::vector<int64_t> ids(bool includeAll, int64_t selectedId) {
        std::vector<int64_t> list;
        const auto root = currencies->sortedList(
            includeAll ? Currencies::Shown::kAll : Currencies::Shown::kFavourites, selectedId);
        for (const auto& row : root->children) {
            list.push_back(row->id);
        }
        return list;
    }
};

using Names = std::vector<std::string>;

// --- sortedList ---

TEST_F(CurrenciesTest, SortedListShowsFavouritesAllOrTheSelectedOne) {
    addCurrency("Euro", true);
    const int64_t afghan = addCurrency("Afghan Afghani", false);
    addCurrency("British Pound Sterling", true);

    auto root = currencies->sortedList(Currencies::Shown::kFavourites, 0);
    EXPECT_EQ(root->kind, 0);
    EXPECT_EQ(root->id, 0);
    for (const auto& row : root->children) EXPECT_EQ(row->kind, EntryType::kCurrency);

    EXPECT_EQ(names(false, 0), (Names{"British Pound Sterling", "Euro"}));
    const Names all{"Afghan Afghani", "British Pound Sterling", "Euro"};
    EXPECT_EQ(names(true, 0), all);
    // The selected currency is listed although it is no favourite, so here the short list equals
    // the full one.
    EXPECT_EQ(names(false, afghan), all);
}

TEST_F(CurrenciesTest, SortedListIsNeverEmpty) {
    addCurrency("Euro", false);
    const auto ids = this->ids(false, 0);
    ASSERT_EQ(ids.size(), 1u);
    // With no favourite and nothing selected, one blank row of id 0 stands in, so code that takes
    // the first child always finds one.
    EXPECT_EQ(ids[0], 0);
    const auto root = currencies->sortedList(Currencies::Shown::kFavourites, 0);
    EXPECT_EQ(root->children.front()->kind, EntryType::kCurrency);
}

TEST_F(CurrenciesTest, NamesSortBySignedBytesPrefixFirstAndStably) {
    const int64_t first = addCurrency("Dollar", true);
    addCurrency("Dollar Extra", true);
    addCurrency("Afghan Afghani", true);
    // The first byte, 0xC3, is -61 as a signed char and so sorts before 'A' (65). An unsigned
    // comparison would put this name last.
    addCurrency("\xC3\x85land Krona", true);  // begins with a letter outside ASCII
    const int64_t second = addCurrency("Dollar", true);
    addCurrency("Dolla", true);

    EXPECT_EQ(names(false, 0), (Names{"\xC3\x85land Krona", "Afghan Afghani", "Dolla", "Dollar",
                                      "Dollar", "Dollar Extra"}));
    const auto order = ids(false, 0);
    // Three names come before the two equal ones, which keep the order they were added in.
    EXPECT_EQ(order[3], first);
    EXPECT_EQ(order[4], second);
}

TEST_F(CurrenciesTest, BuiltInCurrenciesSortByName) {
    storeBuiltInCurrencies();
    EXPECT_EQ(names(false, 0), (Names{"British Pound Sterling", "Euro", "United States Dollar"}));

    const auto all = names(true, 0);
    ASSERT_EQ(all.size(), kCurrencyCodeCount);
    EXPECT_EQ(all.front(), "Afghan Afghani");
    EXPECT_EQ(all.back(), "Zimbabwean Dollar");
    // std::string compares bytes as unsigned, which agrees with the signed order of the list as
    // long as no name leaves ASCII.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1], all[i]) << i;  // all ASCII
}

// --- defaultCurrency ---

TEST_F(CurrenciesTest, DefaultCurrencyIsTheUsersOrTheFirstFavourite) {
    storeBuiltInCurrencies();
    // The dollar sorts last among the three favourites, so getting it shows that the user's own
    // choice goes first.
    admin->defaultCurrency = 100000;
    EXPECT_EQ(currencies->defaultCurrency(), 100000);

    admin->defaultCurrency = 0;
    EXPECT_EQ(currencies->defaultCurrency(), 100002);  // "British Pound Sterling"
    // The currency found is written to the user, which is what makes the choice last.
    EXPECT_EQ(admin->defaultCurrency, 100002);

    // Remembered: a later change of the favourites does not move it.
    Currency pound = currencies->get(100002);
    pound.options.favorite = false;
    ASSERT_TRUE(currencies->update(pound));
    EXPECT_EQ(currencies->defaultCurrency(), 100002);
}

TEST_F(CurrenciesTest, DefaultCurrencyWithoutFavouritesIsZero) {
    addCurrency("Euro", false);
    // A currency that is no favourite does not serve as a fallback.
    EXPECT_EQ(currencies->defaultCurrency(), 0);
}

// --- get, remove, decimals ---

TEST_F(CurrenciesTest, GetOfAnUnknownIdIsABlankCurrency) {
    const Currency none = currencies->get(12345);
    // The blank currency looks usable, with 2 decimals and the favourite mark, so its id of 0 or a
    // null from findCurrency is what tells that nothing was found.
    EXPECT_EQ(none.id(), 0);
    EXPECT_EQ(none.options.decimals, 2);
    EXPECT_TRUE(none.options.favorite);
    EXPECT_EQ(currencies->findCurrency(12345), nullptr);
    EXPECT_FALSE(currencies->remove(12345));
    EXPECT_EQ(currencies->decimals(12345), 2);
}

TEST_F(CurrenciesTest, RemovedCurrencyIsStillReadButNoLongerListed) {
    Currency c;
    c.displayName = "Dinar";
    c.symbol = "D";
    c.options.rightAlign = true;
    c.options.decimals = 3;
    const int64_t id = currencies->add(c);
    ASSERT_NE(id, 0);
    ASSERT_TRUE(currencies->remove(id));
    EXPECT_FALSE(currencies->remove(id));

    EXPECT_EQ(currencies->get(id).displayName, "Dinar");
    EXPECT_EQ(currencies->decimals(id), 3);
    // Amounts in a removed currency still format with its own 3 decimals, and the right-aligned
    // symbol follows the number with no space added.
    EXPECT_EQ(currencies->formatAmount(1.5, id, Currencies::Symbol::kShown), "1.500D");
    EXPECT_TRUE(currencies->list().empty());
    // The removed currency is gone even from the full list, which leaves the blank row.
    EXPECT_EQ(ids(true, 0), (std::vector<int64_t>{0}));
}

TEST_F(CurrenciesTest, DecimalsFollowChangesOfTheCurrency) {
    Currency c;
    c.setId(777);
    EXPECT_EQ(currencies->decimals(777), 2);  // not cached: there is no currency yet
    c.options.decimals = 4;
    // No currency has id 777 yet, so update creates it here; the second update below replaces it.
    ASSERT_TRUE(currencies->update(c));
    EXPECT_EQ(currencies->decimals(777), 4);
    c.options.decimals = 0;
    ASSERT_TRUE(currencies->update(c));
    EXPECT_EQ(currencies->decimals(777), 0);
}

TEST_F(CurrenciesTest, ChangeNotificationsDropOnlyWhatTheyConcern) {
    const int64_t id = addCurrency("Euro", true);
    ASSERT_TRUE(currencies->setRate(id, 100000, 2.0, 100));
    // These two reads fill the caches. Without them the old values expected further down would not
    // be there to be kept.
    ASSERT_EQ(currencies->decimals(id), 2);
    ASSERT_EQ(currencies->getRate(id, 100000, 100, Currencies::RateDate::kExact), 2.0);

    // Change the live entries behind the caches' back, then notify.
    currencies->findCurrency(id)->options.decimals = 5;
    currencies->findRates(100)->rates = {{id, 100000, 3.0}};
    // The notice names another currency, so the cached 2 stays although the live entry already
    // says 5.
    currencies->onChanged(EntryType::kCurrency, id + 1);
    EXPECT_EQ(currencies->decimals(id), 2);
    currencies->onChanged(EntryType::kExchangeRates, 100);
    EXPECT_EQ(currencies->getRate(id, 100000, 100, Currencies::RateDate::kExact), 3.0);
    EXPECT_EQ(currencies->decimals(id), 2);  // a rate change leaves the decimals cached
    currencies->onChanged(EntryType::kCurrency, id);
    EXPECT_EQ(currencies->decimals(id), 5);
}

TEST_F(CurrenciesTest, RefusedChangesReportFalse) {
    const int64_t id = addCurrency("Euro", true);
    logInViewerOf(EntryType::kCurrency);
    // Add reports a refusal with id 0, update with false. The edit below is made on a copy, so the
    // stored name is untouched when update fails.
    EXPECT_EQ(currencies->add(Currency()), 0);
    Currency c = currencies->get(id);
    c.displayName = "Changed";
    EXPECT_FALSE(currencies->update(c));
    EXPECT_EQ(currencies->get(id).displayName, "Euro");
}

// --- formatAmount ---

struct FormatCase {
    double amount;
    int decimals;
    // The expected text without a symbol.
    const char* text;
};

TEST_F(CurrenciesTest, FormatAmountRoundsToTheCurrencysDecimalsFirst) {
    // 0.6 with no decimals is below one unit and reads "0", while 2.5 is above it and rounds its
    // half away from zero to "3". The double for 1.005 is slightly less than that, yet it must
    // give "1.01"; 1.0049999 is far enough below the half to give "1.00".
    const FormatCase cases[] = {
        // Below one unit of the last decimal an amount reads 0, whichever way it would round.
        {-0.004, 2, "0.00"},
        {0.004, 2, "0.00"},
        {0.005, 2, "0.00"},
        {0.007, 2, "0.00"},
        {-0.006, 2, "0.00"},
        {0.0099999, 2, "0.00"},
        {0.01, 2, "0.01"},
        {-0.01, 2, "-0.01"},
        {0.6, 0, "0"},
        {0.4, 0, "0"},
        {-0.4, 0, "0"},
        {-0.6, 0, "0"},
        {-1.4, 0, "-1"},
        {2.5, 0, "3"},
        {1234.5678, 3, "1234.568"},
        {1e17, 2, "100000000000000000.00"},
        // Halves as typed, though held just below them: shown as the amounts are stored.
        {1.005, 2, "1.01"},
        {-1.005, 2, "-1.01"},
        {2.675, 2, "2.68"},
        {0.285, 2, "0.29"},
        {1.0049999, 2, "1.00"},
    };
    for (const auto& c : cases) {
        Currency currency;
        currency.options.decimals = static_cast<uint8_t>(c.decimals);
        const int64_t id = currencies->add(currency);
        EXPECT_EQ(currencies->formatAmount(c.amount, id, Currencies::Symbol::kLeftOut), c.text)
            << c.amount << " with " << c.decimals;
        // From one unit up, shown as it is stored.
        const double stored = roundHalfAwayFromZero(c.amount, c.decimals);
        // Below one unit the two differ: 0.007 with 2 decimals is stored as 0.01 but shown as
        // "0.00".
        if (std::fabs(c.amount) < std::pow(10.0, -c.decimals))
            continue;
        EXPECT_EQ(currencies->formatAmount(c.amount, id, Currencies::Symbol::kLeftOut),
                  currencies->formatAmount(stored, id, Currencies::Symbol::kLeftOut))
            << c.amount << " with " << c.decimals;
    }
}

TEST_F(CurrenciesTest, FormatAmountJoinsTheSymbol) {
    storeBuiltInCurrencies();
    // The space comes from the built-in symbol itself, "USD ", and not from the formatting.
    EXPECT_EQ(currencies->formatAmount(5, 100000, Currencies::Symbol::kShown), "USD 5.00");
    EXPECT_EQ(currencies->formatAmount(1, 100001, Currencies::Symbol::kShown), "EUR 1.00");
    EXPECT_EQ(currencies->formatAmount(1, 100001, Currencies::Symbol::kLeftOut), "1.00");

    Currency euro = currencies->get(100001);
    // The euro sign in UTF-8. It has no space of its own, so it directly follows the number.
    euro.symbol = "\xE2\x82\xAC";
    euro.options.rightAlign = true;
    ASSERT_TRUE(currencies->update(euro));
    EXPECT_EQ(currencies->formatAmount(5, 100001, Currencies::Symbol::kShown), "5.00\xE2\x82\xAC");

    EXPECT_EQ(currencies->formatAmount(5, 4242, Currencies::Symbol::kShown), "5.00");  // no currency: no symbol
}

// --- the historical-rates setting ---

TEST_F(CurrenciesTest, HistoricalRatesFollowTheStoredSetting) {
    EXPECT_EQ(currencies->useHistoricalRates, 0);
    ASSERT_EQ(settings->getDBSettings()->useHistoricalRates, 0);  // the defaults are cached now

    // Changes are made to a copy and take effect when saved; the collection's own field then
    // follows without a call to it.
    DBSettings changed = *settings->getDBSettings();
    changed.useHistoricalRates = 1;
    ASSERT_TRUE(settings->saveDBSettings(changed));
    EXPECT_EQ(currencies->useHistoricalRates, 1);

    changed.useHistoricalRates = 0;
    ASSERT_TRUE(settings->saveDBSettings(changed));
    EXPECT_EQ(currencies->useHistoricalRates, 0);
}

TEST_F(CurrenciesTest, LoadingAFileLeavesHistoricalRatesOff) {
    DBSettings stored = *settings->getDBSettings();
    stored.useHistoricalRates = 1;
    ASSERT_TRUE(settings->saveDBSettings(stored));
    std::string body;
    storage->save(body);

    // A second, separate set of store and collections. They are registered before the load so that
    // the store knows them when the body is read.
    auto other = std::make_shared<Storage>();
    auto otherSettings = std::make_shared<Settings>(other);
    auto otherCurrencies = std::make_shared<Currencies>(other, otherSettings);
    other->registerInterface(CollectionId::kCurrencies, otherCurrencies);
    other->registerInterface(CollectionId::kSettings, otherSettings);
    ASSERT_TRUE(other->load(body, format::Crc::kChecked));
    // Loading does not copy the setting into the collection, though the loaded settings read 1.
    // Saving the settings does, as the test above shows.
    EXPECT_EQ(otherCurrencies->useHistoricalRates, 0);
    EXPECT_EQ(otherSettings->getDBSettings()->useHistoricalRates, 1);
}

}  // namespace
}  // namespace moxel
