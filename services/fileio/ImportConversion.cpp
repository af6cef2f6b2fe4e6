/*
 * Turns parsed OFX and CSV records into transactions, one record at a time, resolving category and
 * payee paths through the Import as it goes. The OFX path first groups records by statement and
 * gives each statement an account; a problem found there ends the conversion before any path is
 * resolved. The CSV path works out accounts row by row from names, completes missing amounts, and
 * carries a default account from one row to the next, so rows must be converted in file order. The
 * importparts helpers set texts, book one-sided amounts and report progress.
 */
#include "ImportConversion.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "ImportConversionParts.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "transactions/Import.h"

namespace moxel {

namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
uint32_t nextCodePoint(std::string_view text, size_t& i) {
    // The lead byte gives the length, and the mask below strips its length bits: C3 A9 has length
    // 2, C3 leaves 3, and 3 << 6 | 0x29 is E9. The caller must keep i below the size of the text.
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is read as a single byte, so nothing past the end
    // is touched.
    if (i + length > text.size())
        length = 1;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            // Only the lead byte is consumed here; the bytes after it are decoded afresh by the
            // next calls, so the position still moves forward.
            length = 1;
            code = lead;
            break;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += length;
    return code;
}

// Equal without regard to letter case, by the case rules of the process locale.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto x = static_cast<wint_t>(nextCodePoint(a, i));
        const auto y = static_cast<wint_t>(nextCodePoint(b, j));
        // Equal code points skip the locale lookup, which only differing ones need.
        if (x != y && std::towlower(x) != std::towlower(y))
            return false;
    }
    // Both texts must be used up, or a name would match any longer name that begins with it.
    return i == a.size() && j == b.size();
}

}  // namespace

namespace importparts {

void setText(Transaction& t, int target, const std::string& text, Import& importer) {
    switch (target) {
        case kTargetCustomField1:
            t.setCustomField1(text);
            break;
        case kTargetCustomField2:
            t.setCustomField2(text);
            break;
        case kTargetDescription:
            t.description = text;
            break;
        case kTargetComment:
            t.setComment(text);
            break;
        case kTargetPayee:
            // The payee is stored as an id rather than as text, so this case needs the importer,
            // and it may add a pending category.
            t.payeeId = ResolveImportPath(importer, CategoryDirectory::kPayees, text);
            break;
        default:
            break;
    }
}

// Sets one side only; the other side's account and amount stay as they were. The direction lies in
// the side chosen, so the sign of the amount is dropped.
void bookOnAccount(Transaction& t, int64_t accountId, double amount, bool income) {
    if (income) {
        t.destinationAccountId = accountId;
        t.destinationAmount = std::fabs(amount);
    } else {
        t.sourceAccountId = accountId;
        t.sourceAmount = std::fabs(amount);
    }
}

void countDone(std::atomic<int>* progress, size_t done, size_t total) {
    constexpr size_t kStep = 4096;
    // Stores thousandths: 4096 of 10000 records give 409. The test for the last record makes a run
    // end at 1000 even when the total is no multiple of the step. Relaxed order is enough because
    // the number publishes no other data.
    if (progress && total > 0 && (done % kStep == 0 || done == total))
        progress->store(static_cast<int>(done * 1000 / total), std::memory_order_relaxed);
}

}  // namespace importparts

using namespace importparts;

std::vector<ImportStatement> ListImportStatements(const std::vector<ImportRecord>& records) {
    std::vector<ImportStatement> statements;
    for (const ImportRecord& record : records) {
        // Records of one statement need not be adjacent: each is matched by its account against
        // the statements found so far, and a new one is appended, which keeps the order of first
        // appearance that statementAccounts depends on.
        auto it = std::find_if(statements.begin(), statements.end(), [&](const ImportStatement& s) {
            return s.account == record.statement;
        });
        if (it == statements.end())
            it = statements.insert(statements.end(), ImportStatement{record.statement, 0});
        ++it->records;
    }
    return statements;
}

namespace {

std::string statementName(const ImportStatementAccount& account) {
    std::string name = account.accountId.empty() ? std::string("without an account number")
                                                 : "of account " + account.accountId;
    if (!account.accountType.empty())
        name += " (" + account.accountType + ")";
    return "the statement " + name;
}

// The account of each statement, by the options; empty when a file of several statements has
// no choice for each.
std::vector<int64_t> statementTargets(const std::vector<ImportStatement>& statements,
                                      const OfxImportOptions& options) {
    // With one statement the single account choice applies and the list of choices is not looked
    // at.
    if (statements.size() <= 1)
        return std::vector<int64_t>(statements.size(), options.accountId);
    // An empty result has a different size from the two or more statements here, and the check
    // below recognises the missing choices by that.
    if (options.statementAccounts.size() != statements.size())
        return {};
    return options.statementAccounts;
}

}  // namespace

ImportProblems CheckOfxStatementAccounts(const std::vector<ImportRecord>& records,
                                         const OfxImportOptions& options, const Accounts& accounts,
                                         const Currencies& currencies) {
    ImportProblems problems;
    const auto statements = ListImportStatements(records);
    const auto targets = statementTargets(statements, options);
    if (targets.size() != statements.size()) {
        problems.push_back(
            makeImportProblem(0, "",
                              "the file holds " + std::to_string(statements.size()) +
                                  " statements: an account must be chosen for each"));
        return problems;
    }
    for (size_t i = 0; i < statements.size(); ++i) {
        const std::string& code = statements[i].account.currency;
        // A statement left out books nothing, and one without a currency gives nothing to compare.
        if (targets[i] == 0 || code.empty())
            continue;
        const std::string& own = currencies.get(accounts.currencyOf(targets[i])).code;
        if (!sameIgnoringCase(own, code))
            problems.push_back(makeImportProblem(
                0, code,
                statementName(statements[i].account) + " is in " + code + ", its account in " +
                    (own.empty() ? std::string("another currency") : own)));
    }
    return problems;
}

std::vector<Transaction> OfxRecordsToTransactions(const std::vector<ImportRecord>& records,
                                                  const OfxImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  const Currencies& currencies,
                                                  ImportProblems& problems,
                                                  std::atomic<int>* progress) {
    // The check comes before the loop because the loop resolves paths, which can make pending
    // categories.
    problems = CheckOfxStatementAccounts(records, options, accounts, currencies);
    if (!problems.empty())
        return {};
    const auto statements = ListImportStatements(records);
    const auto targets = statementTargets(statements, options);
    std::vector<Transaction> list;
    list.reserve(records.size());
    size_t done = 0;
    for (const ImportRecord& record : records) {
        // Counted before a left-out statement is skipped, so that progress still reaches the
        // total.
        countDone(progress, ++done, records.size());
        // The search needs no end test: the statements were listed from these same records, so
        // each record finds its own. The index then picks the account, as targets has the same
        // order and size.
        size_t index = 0;
        while (statements[index].account != record.statement) ++index;
        const int64_t accountId = targets[index];
        if (accountId == 0)
            continue;
        Transaction& t = list.emplace_back();
        t.date = DayTime(record.date);
        t.assignQuantity(1.0);
        setText(t, options.memo, record.name, importer);
        setText(t, options.transactionId, record.transactionId, importer);
        setText(t, options.checkNumber, record.checkNumber, importer);
        setText(t, options.payee, record.payee, importer);
        t.categoryId = ResolveImportPath(importer, CategoryDirectory::kCategories, record.category);
        bookOnAccount(t, accountId, record.amount, record.kind == kImportIncome);
    }
    return list;
}

int64_t FindImportAccount(const std::vector<std::shared_ptr<Account>>& visible,
                          std::string_view name) {
    // Without this an empty cell could match an account whose name is empty.
    if (name.empty())
        return 0;
    for (const auto& account : visible)
        if (sameIgnoringCase(account->accountName, name))
            return account->id();
    return 0;
}

std::vector<Transaction> CsvRecordsToTransactions(std::vector<ImportRecord> records,
                                                  int64_t defaultAccount, Import& importer,
                                                  const Accounts& accounts,
                                                  const ConversionProgress& progress) {
    // The visible accounts are listed once and searched for every name in the file.
    const auto visible = accounts.listVisible();
    auto find = [&](std::string_view name) { return FindImportAccount(visible, name); };
    std::vector<Transaction> list;
    list.reserve(records.size());
    for (ImportRecord& r : records) {
        // Each finished row adds exactly one transaction, so the size of the list is also the
        // number of records done.
        if (progress.at(list.size()))
            return list;
        Transaction t;
        t.description = r.name;
        t.setComment(r.comment);
        t.setCustomField1(r.customField1);
        t.setCustomField2(r.customField2);
        t.state.favorite = r.favorite ? 1 : 0;
        t.state.status = r.status;
        const DayTime date(r.date);
        // A time of its own replaces the time of day within the date; zero counts as no time given
        // and keeps the date's.
        t.date = DayTime{date.days, r.time != 0 ? static_cast<uint32_t>(r.time) : date.ms};
        t.categoryId = ResolveImportPath(importer, CategoryDirectory::kCategories, r.category);
        t.setFamilyMemberId(
            ResolveImportPath(importer, CategoryDirectory::kFamilyMembers, r.familyMember));
        t.payeeId = ResolveImportPath(importer, CategoryDirectory::kPayees, r.payee);
        t.setProjectId(ResolveImportPath(importer, CategoryDirectory::kProjects, r.project));
        if (r.alternativeDate != 0)
            t.setAlternativeDate(DayTime{r.alternativeDate, 0});
        t.setAmortization(static_cast<uint32_t>(r.amortization));

        // Tax and price complete the amount.
        if (r.hasAmountWithoutTax) {
            // A net amount of 100 with tax 20 gives 120; an amount of 120 with net 100 and no tax
            // gives tax 20. The amount must be completed first, since the tax is derived from it.
            if (!r.hasAmount) {
                r.amount = r.amountWithoutTax + r.tax;
                r.hasAmount = true;
            }
            if (!r.hasTax)
                r.tax = r.amount - r.amountWithoutTax;
        } else if (!r.hasAmount && !r.hasDebit && !r.hasCredit) {
            // Marked as present so that the account branches below book the product like an amount
            // read from the file.
            r.amount = r.price * r.quantity;
            r.hasAmount = true;
        }
        t.setTax(r.tax);
        std::vector<int64_t> tags;
        for (const std::string& tag : r.tags)
            if (int64_t id = ResolveImportPath(importer, CategoryDirectory::kTags, tag))
                tags.push_back(id);
        if (!tags.empty())
            t.setTags(std::move(tags));

        // The two dedicated columns come first; the account column is split only when neither
        // names a known account. With "Cash:Savings" and only Cash known, the money goes from Cash
        // to the default account. If neither half is known, the whole text is tried as one account
        // name further down.
        int64_t source = find(r.withdrawAccount);
        int64_t destination = find(r.targetAccount);
        if (source == 0 && destination == 0) {
            if (const size_t colon = r.account.find(':'); colon != std::string::npos) {
                source = find(std::string_view(r.account).substr(0, colon));
                destination = find(std::string_view(r.account).substr(colon + 1));
                if ((source == 0) != (destination == 0))
                    (source == 0 ? source : destination) = defaultAccount;
            }
        }
        if (source != 0 && destination != 0) {
            // With both columns filled the file states each side's amount itself, so no exchange
            // rate is applied.
            if (r.hasDebit && r.hasCredit) {
                t.sourceAmount = std::fabs(r.debit);
                t.destinationAmount = std::fabs(r.credit);
            } else {
                if (!r.hasAmount) {
                    if (r.hasDebit)
                        r.amount = -std::fabs(r.debit);
                    else if (r.hasCredit)
                        r.amount = std::fabs(r.credit);
                }
                // The sign tells which side the amount is measured in: negative means the source,
                // zero or more the destination, and the other side is converted. At a rate of 0.9,
                // -100 takes 100 from the source and puts 90 into the destination. A lone debit or
                // credit was given its sign above for this. The rate lookup needs t.date, set
                // earlier.
                const double a = std::fabs(r.amount);
                if (r.amount < 0) {
                    t.sourceAmount = a;
                    t.destinationAmount =
                        a * accounts.exchangeRateOn(source, destination, t.date.days);
                } else {
                    t.destinationAmount = a;
                    t.sourceAmount = a * accounts.exchangeRateOn(destination, source, t.date.days);
                }
            }
        } else if (source != 0) {
            t.sourceAmount = r.hasAmount ? r.amount : r.debit;
        } else if (destination != 0) {
            t.destinationAmount = r.hasAmount ? r.amount : r.credit;
        } else {
            // An account the file names becomes the account of this and every later row.
            if (const int64_t named = find(r.account))
                defaultAccount = named;
            // No side is known, so the sign of the amount picks it: below zero leaves the default
            // account, zero or more enters it. Debit and credit count only when there is no
            // amount, and debit goes before credit.
            if (r.hasAmount) {
                if (r.amount < 0) {
                    source = defaultAccount;
                    t.sourceAmount = std::fabs(r.amount);
                } else {
                    destination = defaultAccount;
                    t.destinationAmount = std::fabs(r.amount);
                }
            } else if (r.hasDebit) {
                source = defaultAccount;
                t.sourceAmount = r.debit;
            } else if (r.hasCredit) {
                destination = defaultAccount;
                t.destinationAmount = r.credit;
            }
        }
        if (source == 0 && destination == 0)
            source = defaultAccount;
        if (source == destination)
            t.destinationAmount = t.sourceAmount;
        // The ids are stored only now, after the branches above have settled both sides.
        t.sourceAccountId = source;
        t.destinationAccountId = destination;

        // Only rows with one account get a quantity here; a transfer between two accounts is left
        // without.
        if (source == 0 || destination == 0) {
            if (r.hasQuantity) {
                t.assignQuantity(std::fabs(r.quantity));
                if (r.quantity < 0) {
                    if (source != 0)
                        t.sourceAmount = -std::fabs(t.sourceAmount);
                    else
                        t.destinationAmount = -std::fabs(t.destinationAmount);
                }
            } else {
                // Without a quantity it follows from the price: an amount of 30 at 1.5 gives 20.
                // The test for a price above zero keeps the division defined, and 1 stands in
                // otherwise.
                t.assignQuantity(r.price > 0 ? std::fabs(r.amount) / r.price : 1.0);
            }
        }
        list.push_back(std::move(t));
    }
    // Reports the final count, which the calls at the head of the loop never reach, as they run
    // before each row is added.
    progress.tell(list.size());
    return list;
}

}  // namespace moxel
