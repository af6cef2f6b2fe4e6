#include "QifReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DatePattern.h"
#include "ImportLimits.h"
#include "ImportNumber.h"
#include "LargeBuffer.h"
#include "TextCodec.h"
#include "accounts/Category.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

enum class Section { kTransactions, kAccountList, kCategoryList, kInvestment, kIgnored };

// The header's text in upper case, blanks around the colon dropped and runs of blanks made one,
// so that "!Type: Bank" reads as "TYPE:BANK" and "!Type:Oth  A" as "TYPE:OTH A".
std::string headerKey(std::string_view text) {
    std::string key;
    bool blank = false;
    for (const char c : trimControls(text)) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && c != ':' && !key.empty() && key.back() != ':')
            key.push_back(' ');
        blank = false;
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return key;
}

Section sectionOf(std::string_view header) {
    const std::string key = headerKey(header);
    if (key == "TYPE:BANK" || key == "TYPE:CASH" || key == "TYPE:CCARD" || key == "TYPE:OTH A" ||
        key == "TYPE:OTH L")
        return Section::kTransactions;
    if (key == "TYPE:INVST" || key == "TYPE:SECURITY" || key == "TYPE:PRICES")
        return Section::kInvestment;
    if (key == "ACCOUNT")
        return Section::kAccountList;
    if (key == "TYPE:CAT")
        return Section::kCategoryList;
    return Section::kIgnored;
}

// "[Account]/Class" or "Category/Class": the account (empty for a category), the category
// (empty for an account) and the class.
struct Target {
    std::string account;
    std::string category;
    std::string qifClass;
};

Target targetOf(std::string_view text) {
    Target target;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            target.account = text.substr(1);
            return target;
        }
        target.account = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() == '/')
            target.qifClass = rest.substr(1);
        return target;
    }
    const size_t slash = text.find('/');
    target.category = text.substr(0, slash);
    if (slash != std::string_view::npos)
        target.qifClass = text.substr(slash + 1);
    return target;
}

uint8_t statusOf(std::string_view mark) {
    if (mark == "R" || mark == "r" || mark == "X" || mark == "x")
        return kStatusReconciled;
    if (mark == "*" || mark == "C" || mark == "c")
        return kStatusCleared;
    return kStatusUncleared;
}

class QifParser {
  public:
    QifParser(std::string_view datePattern, char decimalSeparator)
        : dates_(datePattern, ""), datePattern_(datePattern), separator_(decimalSeparator) {
        resetTransaction();
    }

    FileStatus run(std::string_view text) {
        // Room for the records at once, faulted in once: one per "^" line that ends a line of
        // something else, never more than the file's size allows. A "^" inside a memo or after
        // another "^" ends no record.
        size_t ends = 0;
        for (const char *p = text.data(), *end = p + text.size();
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
             ++p) {
            if (p + 1 == end || p[1] != '^')
                continue;
            const char* last = p;  // the end of the line before, without its CR
            if (last > text.data() && last[-1] == '\r')
                --last;
            if (last > text.data() && last[-1] != '^' && last[-1] != '\r' && last[-1] != '\n')
                ++ends;
        }
        records.reserve(std::min({ends, text.size() / kMinQifRecordBytes, kMaxImportRecords}));
        prepareLargeBuffer(records.data(), records.capacity() * sizeof(ImportRecord));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = start;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
            ++lineNumber_;
            const FileStatus status = line(trimControls(text.substr(start, end - start)));
            if (!status.ok())
                return status;
            start =
                end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        }
        if (read_) {
            const FileStatus status = endOfFile();
            if (!status.ok())
                return status;
        }
        if (investment_ && transactionRecords_ == 0 && categoryNames.empty())
            return FileStatus::error(FileStatus::kInvestmentOnly,
                                     "The file holds only investment records; only bank, cash, "
                                     "card and asset or liability accounts can be imported.");
        return FileStatus::success();
    }

    std::vector<ImportRecord> records;
    std::vector<std::string> categoryNames;
    ImportProblems problems;

  private:
    FileStatus line(std::string_view text) {
        if (text.empty())
            return FileStatus::success();
        const char letter = text.front();
        const std::string_view rest = text.substr(1);
        if (letter == '!') {
            section_ = sectionOf(rest);
            investment_ = investment_ || section_ == Section::kInvestment;
            return FileStatus::success();
        }
        switch (section_) {
            case Section::kCategoryList:
                if (letter == 'N') {
                    categoryName_ = trimControls(rest);
                } else if (letter == '^') {
                    if (!categoryName_.empty()) {
                        if (!roomForOneMore())
                            return tooMany();
                        categoryNames.push_back(std::move(categoryName_));
                    }
                    categoryName_.clear();
                }
                return FileStatus::success();
            case Section::kTransactions:
                return transactionLine(letter, rest);
            default:
                return FileStatus::success();
        }
    }

    FileStatus transactionLine(char letter, std::string_view text) {
        if (text.empty() && letter != '^')
            return FileStatus::success();
        if (std::string_view("DTPMNCLSE$%").find(letter) != std::string_view::npos) {
            if (!read_)
                firstLine_ = lineNumber_;
            read_ = true;
        }
        switch (letter) {
            case 'D':
                if (const auto date = dates_.tryParse(text)) {
                    date_ = *date;
                    dated_ = true;
                } else {
                    unread(letter, text, "the date does not read as " + datePattern_);
                }
                break;
            case 'T':
                total_ = amount(letter, text);
                totalSeen_ = true;
                break;
            case 'P':
                if (text.size() >= 15 && text.size() <= 64 && headerKey(text) == "OPENING BALANCE")
                    memo_ = kQifOpeningBalance;
                else
                    payee_ = text;
                break;
            case 'M':
                memo_ = text;
                break;
            case 'N':
                number_ = text;
                break;
            case 'C':
                status_ = statusOf(text);
                break;
            case 'L': {
                Target target = targetOf(text);
                if (!target.account.empty() || text.front() == '[') {
                    if (memo_ == kQifOpeningBalance)
                        break;
                    transferAccount_ = std::move(target.account);
                } else {
                    category_ = std::move(target.category);
                }
                class_ = std::move(target.qifClass);
                break;
            }
            case 'S':
            case 'E':
            case '$':
            case '%':
                return splitField(letter, text);
            case '^':
                return endOfRecord();
            default:
                break;
        }
        return FileStatus::success();
    }

    // A repeated sub-field starts the next split line.
    FileStatus splitField(char letter, std::string_view text) {
        if (!inSplit_) {
            ++splitCounter_;
            inSplit_ = true;
            firstSplitRecord_ = records.size();
        }
        const int index = letter == 'S' ? 0 : letter == 'E' ? 1 : letter == '$' ? 2 : 3;
        if (seen_[index]) {
            const FileStatus status = emitSplitLine();
            if (!status.ok())
                return status;
            clearSplitLine();
        }
        switch (letter) {
            case 'S': {
                Target target = targetOf(text);
                splitAccount_ = std::move(target.account);
                splitCategory_ = std::move(target.category);
                splitClass_ = std::move(target.qifClass);
                break;
            }
            case 'E':
                splitMemo_ = text;
                break;
            case '$':
                splitAmount_ = amount(letter, text);
                break;
            default:
                splitAmount_ = total_ * amount(letter, text) / 100.0;
                break;
        }
        seen_[index] = true;
        return FileStatus::success();
    }

    // Appends a record of one line with the values the pending transaction shares.
    FileStatus emit(int64_t group, const std::string& account, double amount,
                    const std::string& name, const std::string& comment,
                    const std::string& category, const std::string& qifClass) {
        if (!roomForOneMore())
            return tooMany();
        ImportRecord& record = records.emplace_back(blank_);
        record.splitGroup = group;
        record.kind = !account.empty() ? kImportTransfer
                      : amount >= 0    ? kImportIncome
                                       : kImportExpense;
        record.amount = amount;
        record.account = account;
        record.name = name;
        record.comment = comment;
        record.category = category;
        record.project = qifClass;
        record.payee = payee_;
        record.checkNumber = number_;
        record.date = date_;
        record.status = status_;
        ++transactionRecords_;
        return FileStatus::success();
    }

    FileStatus emitSplitLine() {
        return emit(splitCounter_, splitAccount_, splitAmount_, splitMemo_, memo_, splitCategory_,
                    splitClass_);
    }

    // An amount of the pending transaction; a text that does not read leaves it out.
    double amount(char letter, std::string_view text) {
        const ImportNumber n = parseImportNumber(text, separator_);
        if (!n.ok())
            unread(letter, text, std::string(n.problem));
        return n.value;
    }

    // The first value of the pending transaction that did not read: the whole transaction is
    // reported when it ends.
    void unread(char letter, std::string_view text, std::string reason) {
        if (problemReason_.empty()) {
            problemText_ = std::string(1, letter) + std::string(text);
            problemReason_ = std::move(reason);
        }
    }

    // The pending transaction leaves no record; the split lines it emitted go too.
    void dropPending(std::string_view text, std::string reason) {
        const size_t first = inSplit_ ? firstSplitRecord_ : records.size();
        transactionRecords_ -= records.size() - first;
        records.resize(first);
        problems.push_back(makeImportProblem(firstLine_, text, std::move(reason)));
        resetTransaction();
    }

    // A transaction without its final "^" is complete when its date and total are there and its
    // split lines add up to the total; otherwise nothing of it is kept.
    FileStatus endOfFile() {
        bool complete = dated_ && totalSeen_ && problemReason_.empty();
        if (complete && inSplit_) {
            double sum = splitAmount_;
            for (size_t i = firstSplitRecord_; i < records.size(); ++i) sum += records[i].amount;
            complete = std::fabs(sum - total_) < 0.005;
        }
        if (complete)
            return endOfRecord();
        if (!problemReason_.empty()) {
            dropPending(problemText_, problemReason_);
            return FileStatus::success();
        }
        dropPending("", "the file ends inside this transaction, before its \"^\"");
        return FileStatus::success();
    }

    // A "^" after nothing the record could hold ends no transaction.
    FileStatus endOfRecord() {
        if (!read_) {
            resetTransaction();
            return FileStatus::success();
        }
        if (!problemReason_.empty()) {
            dropPending(problemText_, problemReason_);
            return FileStatus::success();
        }
        if (inSplit_) {
            const FileStatus status = emitSplitLine();
            if (!status.ok())
                return status;
            // Lines of the transaction (date, payee, memo ...) may follow its split lines: every
            // line of the split carries the transaction's final values.
            for (size_t i = firstSplitRecord_; i < records.size(); ++i) {
                ImportRecord& line = records[i];
                line.comment = memo_;
                line.payee = payee_;
                line.checkNumber = number_;
                line.date = date_;
                line.status = status_;
            }
        } else {
            const FileStatus status =
                emit(0, transferAccount_, total_, memo_, std::string(), category_, class_);
            if (!status.ok())
                return status;
        }
        resetTransaction();
        return FileStatus::success();
    }

    void clearSplitLine() {
        splitCategory_.clear();
        splitAccount_.clear();
        splitClass_.clear();
        splitMemo_.clear();
        splitAmount_ = 0.0;
        seen_[0] = seen_[1] = seen_[2] = seen_[3] = false;
    }

    void resetTransaction() {
        date_ = blank_.date;
        total_ = 0.0;
        payee_.clear();
        memo_.clear();
        number_.clear();
        status_ = kStatusCleared;
        category_.clear();
        transferAccount_.clear();
        class_.clear();
        clearSplitLine();
        inSplit_ = false;
        read_ = false;
        dated_ = false;
        totalSeen_ = false;
        problemText_.clear();
        problemReason_.clear();
        section_ = Section::kTransactions;
    }

    bool roomForOneMore() const {
        return records.size() + categoryNames.size() < kMaxImportRecords;
    }
    static FileStatus tooMany() {
        return FileStatus::error(FileStatus::kTooLarge,
                                 "The file has more than 1,000,000 records.");
    }

    const ImportRecord blank_;
    const DateTimeParser dates_;
    const std::string datePattern_;
    const char separator_;
    size_t lineNumber_ = 0;
    Section section_ = Section::kTransactions;
    bool investment_ = false;
    size_t transactionRecords_ = 0;
    std::string categoryName_;

    TDateTime date_ = 0.0;
    double total_ = 0.0;
    std::string payee_, memo_, number_, category_, transferAccount_, class_;
    uint8_t status_ = kStatusCleared;
    std::string splitCategory_, splitAccount_, splitClass_, splitMemo_;
    double splitAmount_ = 0.0;
    bool seen_[4] = {false, false, false, false};
    bool inSplit_ = false;
    bool read_ = false;                        // a line of the pending record was read
    bool dated_ = false;                       // its date was read
    bool totalSeen_ = false;                   // its total was read
    size_t firstLine_ = 0;                     // the line where it began
    std::string problemText_, problemReason_;  // its first value that did not read
    size_t firstSplitRecord_ = 0;              // the first record of the pending split
    int64_t splitCounter_ = 0;
};

}  // namespace

FileStatus ParseQifFile(const std::string& path, std::string_view datePattern,
                        char decimalSeparator, int encoding, std::vector<ImportRecord>& records,
                        Import* importer, ImportProblems& problems) {
    std::string text;
    const FileStatus status = readTextFile(path, importEncoding(encoding), text);
    if (!status.ok())
        return status;
    return ParseQifText(text, datePattern, decimalSeparator, records, importer, problems);
}

FileStatus ParseQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                        std::vector<ImportRecord>& records, Import* importer,
                        ImportProblems& problems) {
    QifParser parser(datePattern, decimalSeparator);
    const FileStatus status = parser.run(text);
    if (!status.ok())
        return status;
    // Only a file read to its end makes categories, so a refused file changes nothing.
    if (importer) {
        for (const std::string& name : parser.categoryNames)
            ResolveImportPath(*importer, CategoryDirectory::kCategories, name);
    }
    records = std::move(parser.records);
    problems = std::move(parser.problems);
    return FileStatus::success();
}

}  // namespace moxel
