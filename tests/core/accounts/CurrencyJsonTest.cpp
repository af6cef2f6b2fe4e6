/*
 * Checks two JSON inputs of the currency collection: importJson, which adds or updates currencies
 * from a list, and mergeJson, which adds quotes to the exchange rates of a date. Most tests take a
 * snapshot of the store's versions, feed in a document and compare, so a refused or useless input
 * must leave no trace. What is accepted also depends on the store: whether an id is known, whether
 * its version key is free and what the current user may change. The long tables of element, id and
 * quote cases run through parameterized fixtures built on the same four currencies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CurrencyFixture.h"
#include "accounts/Currencies.h"
#include "accounts/CurrencyTable.h"
#include "rows/Node.h"

namespace moxel {
namespace {

using nlohmann::json;
using Records = std::vector<RateRecord>;
using Versions = std::map<int64_t, Storage::BlockPtr>;

// What the store holds, to compare before and after.
Versions snapshot(const Storage& storage) {
    // Comparing two snapshots compares the block pointers, so an entry stored again with the same
    // content in a new block counts as a change.
    Versions versions;
    for (const auto& [key, block] : storage.versions()) versions.emplace(key, block);
    return versions;
}

// An id is 100000 plus the row given to builtInCurrency, which is how SetUp picks these
// currencies.
constexpr int64_t kUsd = 100000;
constexpr int64_t kEur = 100001;
constexpr int64_t kGbp = 100002;
constexpr int64_t kAfn = 100004;  // built in, not a favourite
constexpr int64_t kNew = 100050;  // a built-in id the database lacks

// USD, EUR and GBP (favourites) and AFN, as a new database makes them.
class CurrencyJsonTest : public CurrencyFixture {
  protected:
    // Updating the storage directly keeps the built-in ids. Row 4 is the one currency here that is
    // no favourite, which the quote cases need.
    void SetUp() override {
        for (size_t row : {0u, 1u, 2u, 4u}) ASSERT_TRUE(storage->updateEntry(builtInCurrency(row)));
    }

    // Takes the list's elements without the brackets, separated by commas, and returns what
    // importJson says.
    bool importElements(const std::string& elements) {
        return currencies->importJson(R"({"currencies":[)" + elements + "]}");
    }

    // An absent entry and an entry without records both come back as an empty list. Tests that
    // must tell them apart compare snapshots or call findRates.
    Records stored(int32_t date) {
        auto entry = currencies->findRates(date);
        return entry ? entry->rates : Records{};
    }

    // A currency stored under an id of the caller's choice, as an older file may hold one.
    void storeCurrency(int64_t id, const std::string& code, const std::string& symbol) {
        Currency c;
        c.setId(id);
        c.displayName = "Own " + code;
        c.code = code;
        c.symbol = symbol;
        // Differs from the default of 2, so an import that wrongly replaced it would be seen.
        c.options.decimals = 3;
        ASSERT_TRUE(storage->updateEntry(c));
    }

    // Rates of this day take the version key -19800, which is far from the currency ids used here.
    static constexpr int32_t kDay = 19800;
};

// --- importJson: documents ---

TEST_F(CurrencyJsonTest, TextThatIsNotJsonFailsAndChangesNothing) {
    const Versions before = snapshot(*storage);
    // Some of these hold a complete element before the error, and still nothing of it may be
    // stored. The number 1e400 does not fit a double, which the parser reports as an error. The
    // text with a zero byte is joined as a std::string so that the garbage after the zero reaches
    // the parser.
    const std::vector<std::string> texts = {
        "",
        "   ",
        "not json",
        "{",
        R"({"currencies":[{"id":100050,"code":"AAA"})",
        R"({"currencies":[{"id":100050,"code":"AAA"},]})",
        R"({"currencies":[{"id":NaN,"code":"AAA"}]})",
        R"({"currencies":[{"id":1e400,"code":"AAA"}]})",
        "{\"currencies\":[{\"id\":100050,\"code\":\"\xff\xfe\"}]}",  // not UTF-8
        std::string("{\"currencies\":[]}") + '\0' + "garbage",
        "{'currencies':[]}",
    };
    for (const auto& text : texts) {
        EXPECT_FALSE(currencies->importJson(text)) << text;
    }
    EXPECT_EQ(snapshot(*storage), before);
}

TEST_F(CurrencyJsonTest, DocumentsWithoutAList) {
    const Versions before = snapshot(*storage);
    // All of these parse, so the import succeeds with nothing to do. The key must be spelled
    // exactly and sit at the top level, a list inside a string is not parsed again, and elements
    // that are not objects are passed over. The last text nests arrays 100000 deep, which must not
    // exhaust the stack.
    const std::vector<std::string> texts = {
        "{}",
        "null",
        "[]",
        "42",
        R"("currencies")",
        R"({"currencies":5})",
        R"({"currencies":null})",
        R"({"currencies":"[{\"id\":100050,\"code\":\"AAA\"}]"})",
        R"({"currencies":{"id":100050,"code":"AAA"}})",
        R"({"currencies":[]})",
        R"({"Currencies":[{"id":100050,"code":"AAA"}]})",
        R"([{"currencies":[{"id":100050,"code":"AAA"}]}])",
        R"({"currencies":[null,true,1,"x",[],{},[100050,"AAA"],[{"id":100050,"code":"AAA"}]]})",
        R"({"currencies":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}",
    };
    for (const auto& text : texts) {
        // The cut keeps the deeply nested text from filling the failure message.
        EXPECT_TRUE(currencies->importJson(text)) << text.substr(0, 80);
    }
    EXPECT_EQ(snapshot(*storage), before);
}

// --- importJson: one element for an id the database lacks ---

struct Added {
    std::string name;
    std::string symbol;
    int decimals;
    bool rightAlign;
    int type;
};

struct ElementCase {
    // Also becomes part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores, as gtest demands.
    const char* name;
    const char* element;
    std::optional<Added> added;  // nothing when the element must be skipped
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }

class CurrencyJsonElement : public CurrencyJsonTest,
                            public testing::WithParamInterface<ElementCase> {};

// With `added`, the import made currency `id` with code "AAA" and what `added` says, hidden from
// the pick lists and not removable; without, it left the store as it was.
void expectImported(const Currencies& currencies, const Storage& storage, int64_t id,
                    const std::optional<Added>& added, const Versions& before) {
    // The snapshot matters for skipped elements: besides the missing currency, no other entry may
    // have changed.
    auto currency = currencies.findCurrency(id);
    if (!added) {
        EXPECT_EQ(currency, nullptr);
        EXPECT_EQ(snapshot(storage), before);
        return;
    }
    ASSERT_NE(currency, nullptr);
    EXPECT_EQ(currency->code, "AAA");
    EXPECT_EQ(currency->displayName, added->name);
    EXPECT_EQ(currency->symbol, added->symbol);
    EXPECT_EQ(currency->options.decimals, added->decimals);
    EXPECT_EQ(currency->options.rightAlign, added->rightAlign);
    EXPECT_EQ(currency->options.type, added->type);
    EXPECT_FALSE(currency->options.favorite);
    EXPECT_TRUE(currency->options.notRemovable);
}

TEST_P(CurrencyJsonElement, IsAddedWithWhatItHoldsOrSkipped) {
    const ElementCase& c = GetParam();
    const Versions before = snapshot(*storage);
    // The result is true for a skipped element as well; false is kept for text that does not parse
    // and for changes the store refuses.
    EXPECT_TRUE(importElements(c.element));
    expectImported(*currencies, *storage, kNew, c.added, before);
    if (c.added) {
        // The version carries the user who ran the import, here the administrator.
        EXPECT_EQ(storage->version(kNew)->userId(), FixedId::kAdministrator);
    }
}

// What an element with just an id and a code gets. The name and symbol stay empty; the code does
// not stand in for them.
const Added kDefaults{"", "", 2, false, 0};

// Numbers lose their fraction, so 100050.9 becomes 100050 and 8.7 decimals become 8. Decimals
// count from 0 to 12 and a type from 0 to 255; anything outside falls back to the default and is
// not clamped, so 13 decimals give 2. A bad optional member costs just that member, while a bad id
// or code drops the whole element. An id must be a JSON number: the text "100050" is not
// converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrencyJsonElement,
    testing::Values(
        ElementCase{"OnlyIdAndCode", R"({"id":100050,"code":"AAA"})", kDefaults},
        ElementCase{"Everything",
                    R"({"id":100050,"code":"AAA","name":"Triple A","symbol":"A$","type":3,
                        "decimals":0,"rightAlign":true,"extra":[1,2]})",
                    Added{"Triple A", "A$", 0, true, 3}},
        ElementCase{"FractionalIdIsCut", R"({"id":100050.9,"code":"AAA"})", kDefaults},
        ElementCase{"IdAsFloat", R"({"id":1.0005e5,"code":"AAA"})", kDefaults},
        ElementCase{"NullMembersCountAsMissing",
                    R"({"id":100050,"code":"AAA","name":null,"symbol":null,"type":null,
                        "decimals":null,"rightAlign":null})",
                    kDefaults},
        ElementCase{"WrongTypesCountAsMissing",
                    R"({"id":100050,"code":"AAA","name":{"en":"x"},"symbol":["$"],"type":"1",
                        "decimals":"4","rightAlign":"true"})",
                    kDefaults},
        ElementCase{"NaNStringsCountAsMissing",
                    R"({"id":100050,"code":"AAA","type":"NaN","decimals":"Infinity"})", kDefaults},
        ElementCase{"DecimalsAtTheEdges", R"({"id":100050,"code":"AAA","decimals":12})",
                    Added{"", "", 12, false, 0}},
        ElementCase{"DecimalsWithFraction", R"({"id":100050,"code":"AAA","decimals":8.7})",
                    Added{"", "", 8, false, 0}},
        ElementCase{"DecimalsAboveRange", R"({"id":100050,"code":"AAA","decimals":13})", kDefaults},
        ElementCase{"DecimalsAboveAByte", R"({"id":100050,"code":"AAA","decimals":258})",
                    kDefaults},
        ElementCase{"DecimalsNegative", R"({"id":100050,"code":"AAA","decimals":-1})", kDefaults},
        ElementCase{"DecimalsHuge", R"({"id":100050,"code":"AAA","decimals":1e300})", kDefaults},
        ElementCase{"TypeAtTheTop", R"({"id":100050,"code":"AAA","type":255})",
                    Added{"", "", 2, false, 255}},
        ElementCase{"TypeAboveAByte", R"({"id":100050,"code":"AAA","type":256})", kDefaults},
        ElementCase{"TypeNegative", R"({"id":100050,"code":"AAA","type":-3})", kDefaults},
        ElementCase{"RightAlignAsNumber", R"({"id":100050,"code":"AAA","rightAlign":1})",
                    Added{"", "", 2, true, 0}},
        ElementCase{"RightAlignAsZero", R"({"id":100050,"code":"AAA","rightAlign":0})", kDefaults},
        ElementCase{"IdMissing", R"({"code":"AAA"})", std::nullopt},
        ElementCase{"IdAsString", R"({"id":"100050","code":"AAA"})", std::nullopt},
        ElementCase{"IdNaNString", R"({"id":"NaN","code":"AAA"})", std::nullopt},
        ElementCase{"IdBoolean", R"({"id":true,"code":"AAA"})", std::nullopt},
        ElementCase{"IdNested", R"({"id":{"id":100050},"code":"AAA"})", std::nullopt},
        ElementCase{"IdInAnArray", R"({"id":[100050],"code":"AAA"})", std::nullopt},
        ElementCase{"IdNegative", R"({"id":-100050,"code":"AAA"})", std::nullopt},
        ElementCase{"IdZero", R"({"id":0,"code":"AAA"})", std::nullopt},
        ElementCase{"IdLargestInteger", R"({"id":9223372036854775807,"code":"AAA"})", std::nullopt},
        ElementCase{"IdBeyondSigned", R"({"id":18446744073709551615,"code":"AAA"})", std::nullopt},
        ElementCase{"IdBeyondUnsigned", R"({"id":18446744073709551616,"code":"AAA"})",
                    std::nullopt},
        ElementCase{"IdHugeNegative", R"({"id":-1e300,"code":"AAA"})", std::nullopt},
        ElementCase{"CodeMissing", R"({"id":100050,"name":"Triple A"})", std::nullopt},
        ElementCase{"CodeNumber", R"({"id":100050,"code":123})", std::nullopt},
        ElementCase{"CodeNull", R"({"id":100050,"code":null})", std::nullopt},
        ElementCase{"CodeNested", R"({"id":100050,"code":{"code":"AAA"}})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- importJson: currencies the database has ---

TEST_F(CurrencyJsonTest, KnownCurrencyTakesCodeTypeAndOnlyASymbolEqualToItsCode) {
    // Here the symbol equals the code, "OLD", which is the condition for taking an imported
    // symbol. The comparison is made with the imported code, though, so changing the code to "NEW"
    // in the same element blocks the symbol "N".
    storeCurrency(kNew, "OLD", "OLD");
    ASSERT_TRUE(importElements(R"({"id":100050,"code":"NEW","name":"Renamed","type":4,
        "decimals":7,"rightAlign":true,"symbol":"N"},
        {"id":100001,"code":"EUR","name":"Renamed","symbol":"E","type":9})"));

    // Its symbol no longer equals its new code, so it keeps it.
    Currency own = currencies->get(kNew);
    EXPECT_EQ(own.code, "NEW");
    EXPECT_EQ(own.symbol, "OLD");
    EXPECT_EQ(own.displayName, "Own OLD");
    EXPECT_EQ(own.options.type, 4);
    EXPECT_EQ(own.options.decimals, 3);
    EXPECT_FALSE(own.options.rightAlign);
    EXPECT_TRUE(own.options.favorite);
    EXPECT_FALSE(own.options.notRemovable);

    // Built-in symbols are the code and a space.
    Currency euro = currencies->get(kEur);
    // "EUR " with its space does not equal "EUR", so the imported "E" is not taken.
    EXPECT_EQ(euro.symbol, "EUR ");
    EXPECT_EQ(euro.displayName, "Euro");
    EXPECT_EQ(euro.options.type, 9);
    EXPECT_TRUE(euro.options.favorite);

    // The code goes back to "OLD" and matches the symbol again, so now "O" is taken. The type 300
    // is out of range and leaves the earlier 4, where a new currency would get 0.
    ASSERT_TRUE(importElements(R"({"id":100050,"code":"OLD","symbol":"O","type":300})"));
    own = currencies->get(kNew);
    EXPECT_EQ(own.symbol, "O");
    EXPECT_EQ(own.options.type, 4);
}

TEST_F(CurrencyJsonTest, SameListAgainStoresNothing) {
    const std::string list =
        R"({"id":100050,"code":"AAA","name":"Triple A","symbol":"A","type":2},
           {"id":100000,"code":"USD","symbol":"$","type":1})";
    // The first import makes real changes, a new currency and a type for the dollar, so the second
    // one has something to find already done.
    ASSERT_TRUE(importElements(list));
    const Versions before = snapshot(*storage);
    // An update stored again unchanged could add a pending change, so the count is compared along
    // with the versions.
    const size_t pending = storage->pendingChanges().size();
    ASSERT_TRUE(importElements(list));
    EXPECT_EQ(snapshot(*storage), before);
    EXPECT_EQ(storage->pendingChanges().size(), pending);
}

TEST_F(CurrencyJsonTest, KnownIdsOutsideTheBuiltInRangeAreAccepted) {
    Currency own;
    own.displayName = "Own";
    own.code = "OWN";
    const int64_t id = currencies->add(own);
    ASSERT_NE(id, 0);
    // Put in directly, since add chooses the id itself.
    storeCurrency(7, "SEV", "SEV");

    ASSERT_TRUE(currencies->importJson(
        R"({"currencies":[{"id":)" + std::to_string(id) + R"(,"code":"OWX"},
                          {"id":7.9,"code":"SVN","symbol":"S"}]})"));
    // The fractional id 7.9 is cut to 7 before the lookup, so it finds the known currency. That
    // one keeps its symbol "SEV", which differs from the new code "SVN".
    EXPECT_EQ(currencies->get(id).code, "OWX");
    EXPECT_EQ(currencies->get(7).code, "SVN");
    EXPECT_EQ(currencies->get(7).symbol, "SEV");
}

TEST_F(CurrencyJsonTest, RemovedCurrencyCountsAsKnownAndComesBack) {
    Currency own;
    own.displayName = "Own";
    own.code = "OWN";
    own.options.decimals = 5;
    const int64_t id = currencies->add(own);
    ASSERT_TRUE(currencies->remove(id));
    // The removed entry can still be found, which is why the import treats it as a known currency
    // and not as a new one.
    ASSERT_EQ(currencies->findCurrency(id)->status(), Status::kRemoved);

    ASSERT_TRUE(currencies->importJson(R"({"currencies":[{"id":)" + std::to_string(id) +
                                       R"(,"code":"NEW","decimals":0,"name":"X"}]})"));
    auto live = currencies->findCurrency(id);
    EXPECT_NE(live->status(), Status::kRemoved);
    EXPECT_EQ(live->code, "NEW");
    // Name and decimals are kept as for a currency that was never removed: the element's "X" and 0
    // are ignored.
    EXPECT_EQ(live->displayName, "Own");
    EXPECT_EQ(live->options.decimals, 5);
}

struct NewIdCase {
    // Becomes part of the test's name, under the same limits as in ElementCase.
    const char* name;
    int64_t id;
    bool added;
};

void PrintTo(const NewIdCase& c, std::ostream* os) { *os << c.name; }

class CurrencyJsonNewId : public CurrencyJsonTest, public testing::WithParamInterface<NewIdCase> {};

// Any id the database lacks brings a new currency, unless one of the keys its versions would take
// (+id, -id) is another entry's, or the id clock may still hand the id out.
TEST_P(CurrencyJsonNewId, IsAddedUnlessItsKeysAreTaken) {
    // The two rates entries occupy the version keys -700 and +800. A currency with id 700 would
    // meet the first at its negative key, and one with id 800 the second at its positive key.
    const NewIdCase& c = GetParam();
    ExchangeRates rates;  // rates with records keep their version under -|date|
    rates.setId(700);
    rates.putRate(kEur, kUsd, 1.25);
    ASSERT_TRUE(storage->updateEntry(rates));
    ExchangeRates empty;  // one without records under +date
    empty.setId(800);
    ASSERT_TRUE(storage->updateEntry(empty));
    // Taken after the rates are stored, so that it shows just what the import does.
    const Versions before = snapshot(*storage);

    EXPECT_TRUE(importElements(R"({"id":)" + std::to_string(c.id) + R"(,"code":"AAA"})"));
    expectImported(*currencies, *storage, c.id,
                   c.added ? std::optional<Added>(kDefaults) : std::nullopt, before);
}

// The last id still fits a signed 64-bit integer, whose largest value is about 9.22e18, so it is
// refused for being ahead of the clock and not for its size.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrencyJsonNewId,
    testing::Values(NewIdCase{"OutsideTheBuiltInRange", 500, true},
                    NewIdCase{"BelowTheBuiltInRange", 99999, true},
                    NewIdCase{"AboveTheBuiltInRange", 100186, true},
                    NewIdCase{"Large", 123456789, true},
                    NewIdCase{"HeaderKeyTaken", 700, false},
                    NewIdCase{"ContentKeyTaken", 800, false},
                    NewIdCase{"AheadOfTheIdClock", 9'000'000'000'000'000'000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A version key is shared by all entries: an id whose key another entry holds is not taken.
TEST_F(CurrencyJsonTest, BuiltInIdWhoseKeyAnotherEntryHoldsIsSkipped) {
    ExchangeRates empty;  // a rates entry without records keeps its version under +date
    empty.setId(kNew);
    ASSERT_TRUE(storage->updateEntry(empty));
    const Versions before = snapshot(*storage);

    // The element is skipped quietly and the import as a whole still succeeds.
    EXPECT_TRUE(importElements(R"({"id":100050,"code":"AAA"})"));
    EXPECT_EQ(currencies->findCurrency(kNew), nullptr);
    EXPECT_EQ(snapshot(*storage), before);
}

TEST_F(CurrencyJsonTest, LaterElementForTheSameIdBuildsOnTheEarlierOne) {
    ASSERT_TRUE(importElements(R"({"id":100050,"code":"AAA","name":"First","symbol":"AAA"},
                                  {"id":100050,"code":"AAA","name":"Second","symbol":"A",
                                   "decimals":4,"type":6})"));
    // The second element meets the currency made by the first and is treated as an update. Its
    // name and decimals are therefore ignored, its type is taken, and its symbol "A" replaces
    // "AAA" because that equals the code.
    const Currency c = currencies->get(kNew);
    EXPECT_EQ(c.displayName, "First");
    EXPECT_EQ(c.symbol, "A");
    EXPECT_EQ(c.options.decimals, 2);
    EXPECT_EQ(c.options.type, 6);
    EXPECT_EQ(storage->versions().count(kNew), 1u);
}

TEST_F(CurrencyJsonTest, MixedListStoresWhatQualifies) {
    ASSERT_TRUE(currencies->importJson(R"({
        "version": 3,
        "currencies": [
            {"id": 100000, "code": "USD", "name": "US Dollar", "symbol": "$", "type": 1,
             "decimals": 2, "rightAlign": false},
            {"id": 100050, "code": "BTC", "name": "Bitcoin", "symbol": "BTC", "type": 2,
             "decimals": 8, "rightAlign": true},
            {"id": 100051, "code": "XAU", "name": "Gold Ounce", "symbol": "oz", "decimals": 99},
            {"id": 100052, "name": "No code"},
            {"id": "100053", "code": "STR"},
            {"id": 123456789, "code": "ZZZ"}
        ]})"));

    // The dollar takes the type but not "$", because its symbol has the trailing space and so
    // differs from the code.
    EXPECT_EQ(currencies->get(kUsd).symbol, "USD ");
    EXPECT_EQ(currencies->get(kUsd).options.type, 1);
    const Currency btc = currencies->get(kNew);
    EXPECT_EQ(btc.displayName, "Bitcoin");
    EXPECT_EQ(btc.options.decimals, 8);
    EXPECT_TRUE(btc.options.rightAlign);
    // 99 decimals are out of range, so the new currency gets 2 while the rest of the element is
    // used.
    EXPECT_EQ(currencies->get(100051).options.decimals, 2);
    EXPECT_EQ(currencies->get(123456789).code, "ZZZ");
    for (int64_t id : {100052, 100053}) {
        EXPECT_EQ(currencies->findCurrency(id), nullptr) << id;
    }
    // Hidden from the pick lists.
    EXPECT_EQ(currencies->sortedList(Currencies::Shown::kFavourites, 0)->children.size(), 3u);
}

// --- importJson: rights ---

TEST_F(CurrencyJsonTest, ImportIsRefusedWholeWhenOneChangeIsNotAllowed) {
    // A user who may create currencies, but not edit the euro.
    Currency euro = currencies->get(kEur);
    // This row is kept on the euro alone and limits user 5 there. It has to be stored before that
    // user is logged in, who could not change the euro any more.
    euro.setAccessRow(5, AccessRow{1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(currencies->update(euro));
    auto user = std::make_shared<User>();
    user->setId(5);
    storage->setCurrentUser(user);
    const Versions before = snapshot(*storage);

    // The new currency comes first in the list and would be allowed by itself, so its absence
    // afterwards shows that the import stores all of its changes or none.
    EXPECT_FALSE(importElements(R"({"id":100050,"code":"AAA"},{"id":100001,"code":"EUX"})"));
    EXPECT_EQ(snapshot(*storage), before);
    EXPECT_EQ(currencies->findCurrency(kNew), nullptr);

    // Leaving the euro as it is, the rest goes through.
    EXPECT_TRUE(importElements(R"({"id":100050,"code":"AAA"},{"id":100001,"code":"EUR"})"));
    // The version carries the id of the user logged in now.
    EXPECT_EQ(storage->version(kNew)->userId(), 5);
}

TEST_F(CurrencyJsonTest, ViewerCannotImportButAListWithoutChangesSucceeds) {
    logInViewerOf(EntryType::kCurrency);
    const Versions before = snapshot(*storage);
    EXPECT_FALSE(importElements(R"({"id":100050,"code":"AAA"})"));
    EXPECT_FALSE(importElements(R"({"id":100000,"code":"USX"})"));
    // The dollar already has this code and type, so there is nothing to store and no right is
    // needed.
    EXPECT_TRUE(importElements(R"({"id":100000,"code":"USD","type":0})"));
    EXPECT_EQ(snapshot(*storage), before);
}

TEST_F(CurrencyJsonTest, ImportIsOneUndoableAction) {
    storage->beginAction(kActionEdit);
    ASSERT_TRUE(importElements(R"({"id":100050,"code":"AAA"},{"id":100001,"code":"EUX"})"));
    // A single undo takes back both the new currency and the changed code, leaving the four
    // currencies from SetUp.
    ASSERT_EQ(storage->undo(), 1);
    EXPECT_EQ(currencies->get(kEur).code, "EUR");
    EXPECT_EQ(currencies->list().size(), 4u);
}

// --- mergeJson ---

TEST_F(CurrencyJsonTest, QuoteIsStoredInTheDirectionAtOrAboveOne) {
    // One euro is 1.25 dollars, at least one, so the quote is stored as given. Asking for the
    // other direction gives 1 / 1.25 = 0.8.
    ASSERT_TRUE(currencies->mergeJson(json::parse(R"({"EUR":{"USD":1.25}})"), kDay));
    EXPECT_EQ(stored(kDay), (Records{{kEur, kUsd, 1.25}}));
    EXPECT_DOUBLE_EQ(currencies->getRate(kUsd, kEur, kDay, Currencies::RateDate::kExact), 0.8);

    // 0.5 is below one, so the pair is turned round and stored as euro to dollar with 1 / 0.5 = 2.
    ASSERT_TRUE(currencies->mergeJson(json::parse(R"({"USD":{"EUR":0.5}})"), kDay + 1));
    const Records next = stored(kDay + 1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].fromCurrency, kEur);
    EXPECT_EQ(next[0].toCurrency, kUsd);
    EXPECT_DOUBLE_EQ(next[0].rate, 2.0);
}

TEST_F(CurrencyJsonTest, QuotesJoinTheRatesOfTheDate) {
    ASSERT_TRUE(currencies->setRate(kGbp, kUsd, 1.3, kDay));
    ASSERT_TRUE(currencies->mergeJson(
        json::parse(R"({"EUR":{"USD":1.1,"GBP":0.85,"XYZ":4},"GBP":{"USD":1.27},"ABC":{"EUR":3}})"),
        kDay));
    // The pound-to-dollar rate that was there keeps its place and changes from 1.3 to 1.27. The
    // others are appended in the sorted key order of the JSON object, GBP before USD within EUR.
    // The quote 0.85 is turned round to pound to euro, about 1.176. XYZ and ABC match no currency
    // and are passed over.
    const Records rates = stored(kDay);
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_EQ(rates[0], (RateRecord{kGbp, kUsd, 1.27}));
    EXPECT_EQ(rates[1].fromCurrency, kGbp);
    EXPECT_EQ(rates[1].toCurrency, kEur);
    EXPECT_DOUBLE_EQ(rates[1].rate, 1.0 / 0.85);
    EXPECT_EQ(rates[2], (RateRecord{kEur, kUsd, 1.1}));
}

TEST_F(CurrencyJsonTest, WhenBothDirectionsAreQuotedTheLaterCodeDecides) {
    // A JSON object is walked in key order, not in the order of the text, so EUR comes first with
    // 1.25. Then USD follows with 0.5, which turns into euro to dollar at 2.0 and replaces it.
    ASSERT_TRUE(
        currencies->mergeJson(json::parse(R"({"USD":{"EUR":0.5},"EUR":{"USD":1.25}})"), kDay));
    EXPECT_EQ(stored(kDay), (Records{{kEur, kUsd, 2.0}}));
}

TEST_F(CurrencyJsonTest, OfTwoFavouritesWithOneCodeTheFirstByNameTakesTheQuotes) {
    // The id is cleared so that add assigns a new one. The copy keeps the code EUR and the
    // favourite mark, and "Another Euro" sorts before "Euro", so the quote goes to the copy alone.
    Currency twin = builtInCurrency(1);
    twin.setId(0);
    twin.displayName = "Another Euro";
    const int64_t twinId = currencies->add(twin);
    ASSERT_NE(twinId, 0);
    ASSERT_TRUE(currencies->mergeJson(json::parse(R"({"EUR":{"USD":1.25}})"), kDay));
    EXPECT_EQ(stored(kDay), (Records{{twinId, kUsd, 1.25}}));
}

struct QuotesCase {
    // Becomes part of the test's name, once for each of the two tests run on the table.
    const char* name;
    json quotes;
};

void PrintTo(const QuotesCase& c, std::ostream* os) { *os << c.name; }

class CurrencyJsonQuotes : public CurrencyJsonTest,
                           public testing::WithParamInterface<QuotesCase> {};

TEST_P(CurrencyJsonQuotes, UnusableQuotesLeaveTheRatesAsTheyAre) {
    ASSERT_TRUE(currencies->setRate(kGbp, kUsd, 1.3, kDay));
    // True here although no quote was usable: the date already has an entry, and it stays as it
    // was. The same quotes return false in the next test.
    EXPECT_TRUE(currencies->mergeJson(GetParam().quotes, kDay));
    EXPECT_EQ(stored(kDay), (Records{{kGbp, kUsd, 1.3}}));
}

// For a date without an entry nothing is stored at all.
TEST_P(CurrencyJsonQuotes, UnusableQuotesStoreNothingForANewDate) {
    const Versions before = snapshot(*storage);
    EXPECT_FALSE(currencies->mergeJson(GetParam().quotes, kDay));
    EXPECT_EQ(snapshot(*storage), before);
}

// Builds the document in code because JSON text has no form for infinity or NaN.
json quotesOf(double rate) {
    json q;
    q["EUR"]["USD"] = rate;
    return q;
}

// 1e-400 is too small for a double and reads as 0. 1e-320 can still be held, but it is below one
// and would be turned round to 1e320, beyond the largest double. AFN is stored, yet quotes are
// matched with favourites. The last case is the discarded value that the parser returns for bad
// text when its exceptions are turned off.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrencyJsonQuotes,
    testing::Values(
        QuotesCase{"SameCurrency", json::parse(R"({"EUR":{"EUR":2}})")},
        QuotesCase{"Zero", json::parse(R"({"EUR":{"USD":0}})")},
        QuotesCase{"Negative", json::parse(R"({"EUR":{"USD":-1.25}})")},
        QuotesCase{"Underflow", json::parse(R"({"EUR":{"USD":1e-400}})")},
        QuotesCase{"ReverseOverflows", json::parse(R"({"EUR":{"USD":1e-320}})")},
        QuotesCase{"Infinite", quotesOf(std::numeric_limits<double>::infinity())},
        QuotesCase{"NaN", quotesOf(std::numeric_limits<double>::quiet_NaN())},
        QuotesCase{"RateAsString", json::parse(R"({"EUR":{"USD":"1.25"}})")},
        QuotesCase{"NaNString", json::parse(R"({"EUR":{"USD":"NaN"}})")},
        QuotesCase{"RateAsBoolean", json::parse(R"({"EUR":{"USD":true}})")},
        QuotesCase{"RateNull", json::parse(R"({"EUR":{"USD":null}})")},
        QuotesCase{"RateInAnArray", json::parse(R"({"EUR":{"USD":[1.25]}})")},
        QuotesCase{"RateNested", json::parse(R"({"EUR":{"USD":{"rate":1.25}}})")},
        QuotesCase{"NotFavourites", json::parse(R"({"AFN":{"USD":70},"USD":{"AFN":0.014}})")},
        QuotesCase{"UnknownCodes", json::parse(R"({"XYZ":{"USD":2},"EUR":{"ABC":2}})")},
        QuotesCase{"CodesInOtherCase", json::parse(R"({"eur":{"usd":1.25}})")},
        QuotesCase{"InnerNotAnObject", json::parse(R"({"EUR":1.25,"USD":[1.25]})")},
        QuotesCase{"OuterArray", json::parse(R"([{"USD":1.25}])")},
        QuotesCase{"PlainNumber", json(1.25)},
        QuotesCase{"Null", json()},
        QuotesCase{"EmptyObject", json::object()},
        QuotesCase{"Discarded", json::parse("not json", nullptr, false)}),
    [](const auto& info) { return std::string(info.param.name); });

// Rates of a date live under the version key -|date|; dates that cannot take them are refused.
TEST_F(CurrencyJsonTest, QuotesForADateThatCannotTakeRatesAreRefused) {
    // These rates are kept under the key -40, the same key that day -40 would give, so a merge
    // that took that day would land on the rates of day 40.
    ASSERT_TRUE(currencies->setRate(kGbp, kUsd, 1.3, 40));
    const Versions before = snapshot(*storage);
    for (int32_t day : {-40, -3, 0, 2}) {
        EXPECT_FALSE(currencies->mergeJson(json::parse(R"({"EUR":{"USD":1.25}})"), day)) << day;
    }
    EXPECT_EQ(snapshot(*storage), before);
}

// A date with no usable quote would store an entry without records under the key +date, here the
// key of the US dollar.
TEST_F(CurrencyJsonTest, EmptyQuotesNeverTakeAnotherEntrysKey) {
    const Storage::BlockPtr dollar = storage->version(kUsd);
    // The day is the dollar's id, so an entry without records would go under the key 100000 and
    // replace the currency.
    EXPECT_FALSE(currencies->mergeJson(json::object(), static_cast<int32_t>(kUsd)));
    // Compares the block pointers, so even a rewrite with the same content in a new block would
    // show.
    EXPECT_EQ(storage->version(kUsd), dollar);
    EXPECT_EQ(currencies->findRates(kUsd), nullptr);
}

TEST_F(CurrencyJsonTest, MergeFailsWhenTheStoreRefuses) {
    // The same quote is stored without trouble in an earlier test, so the failure here comes from
    // the user's rights to exchange rates.
    logInViewerOf(EntryType::kExchangeRates);
    const Versions before = snapshot(*storage);
    EXPECT_FALSE(currencies->mergeJson(json::parse(R"({"EUR":{"USD":1.25}})"), kDay));
    EXPECT_EQ(snapshot(*storage), before);
}

}  // namespace
}  // namespace moxel
