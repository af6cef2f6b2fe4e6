#include "ImportConversion.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "QifReader.h"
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
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size())
        length = 1;
    uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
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
        if (x != y && std::towlower(x) != std::towlower(y))
            return false;
    }
    return i == a.size() && j == b.size();
}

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
            t.payeeId = ResolveImportPath(importer, CategoryDirectory::kPayees, text);
            break;
        default:
            break;
    }
}

// Money into the account for an amount of zero or more, out of it otherwise.
void bookOnAccount(Transaction& t, int64_t accountId, double amount, bool income) {
    if (income) {
        t.destinationAccountId = accountId;
        t.destinationAmount = std::fabs(amount);
    } else {
        t.sourceAccountId = accountId;
        t.sourceAmount = std::fabs(amount);
    }
}

}  // namespace

std::vector<ImportStatement> ListImportStatements(const std::vector<ImportRecord>& records) {
    std::vector<ImportStatement> statements;
    for (const ImportRecord& record : records) {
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
    if (statements.size() <= 1)
        return std::vector<int64_t>(statements.size(), options.accountId);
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
                                                  ImportProblems& problems) {
    problems = CheckOfxStatementAccounts(records, options, accounts, currencies);
    if (!problems.empty())
        return {};
    const auto statements = ListImportStatements(records);
    const auto targets = statementTargets(statements, options);
    std::vector<Transaction> list;
    list.reserve(records.size());
    for (const ImportRecord& record : records) {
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

std::vector<Transaction> QifRecordsToTransactions(const std::vector<ImportRecord>& records,
                                                  const QifImportOptions& options, Import& importer,
                                                  const Accounts& accounts) {
    const auto visible = accounts.listVisible();
    auto otherAccount = [&](const std::string& name) -> int64_t {
        for (const auto& account : visible) {
            if (sameIgnoringCase(account->accountName, name))
                return account->id();
        }
        return 0;
    };
    std::vector<Transaction> list;
    list.reserve(records.size());
    for (const ImportRecord& record : records) {
        Transaction t;
        t.splitId = record.splitGroup;
        if (record.name == kQifOpeningBalance) {
            if (options.skipOpeningBalance)
                continue;
            t.description = options.openingBalanceDescription;
        } else {
            t.description = record.name;
        }
        t.setComment(record.comment);
        t.date = DayTime(record.date);
        t.state.status = record.status;
        t.assignQuantity(1.0);
        if (options.checkNumber != kTargetPayee)
            setText(t, options.checkNumber, record.checkNumber, importer);
        setText(t, options.payee, record.payee, importer);
        t.categoryId = ResolveImportPath(importer, CategoryDirectory::kCategories, record.category);
        t.setProjectId(ResolveImportPath(importer, CategoryDirectory::kProjects, record.project));

        const double amount = std::fabs(record.amount);
        if (record.kind == kImportTransfer) {
            // No such account: the other side stays empty.
            const int64_t other = otherAccount(record.account);
            const double rate = other != 0 ? accounts.exchangeRate(options.accountId, other) : 0.0;
            if (record.amount < 0) {
                t.sourceAccountId = options.accountId;
                t.sourceAmount = amount;
                t.destinationAccountId = other;
                t.destinationAmount = amount * rate;
            } else {
                t.sourceAccountId = other;
                t.sourceAmount = amount * rate;
                t.destinationAccountId = options.accountId;
                t.destinationAmount = amount;
            }
        } else {
            bookOnAccount(t, options.accountId, record.amount, record.kind == kImportIncome);
        }
        list.push_back(std::move(t));
    }
    return list;
}

}  // namespace moxel
