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

// The lines of the text, each trimmed of control characters and blanks, with the place where the
// next one starts. Lines end at CR LF, LF or CR.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) { findLf(); }
    bool next(std::string_view& line) {
        const size_t size = text_.size();
        if (at_ >= size)
            return false;
        // The next LF is looked for once, not once per line: a file of CR lines has none.
        if (lf_ < at_)
            findLf();
        const char* begin = text_.data() + at_;
        size_t length = lf_ - at_;
        // A lone CR ends a line too (files of old Macs); the CR of a CR LF is trimmed below.
        if (const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', length));
            cr && cr + 1 != begin + length)
            length = static_cast<size_t>(cr - begin);
        at_ += length + 1;
        line = trimControls(std::string_view(begin, length));
        return true;
    }
    size_t at() const { return std::min(at_, text_.size()); }

  private:
    void findLf() {
        const auto* hit = at_ < text_.size() ? static_cast<const char*>(std::memchr(
                                                   text_.data() + at_, '\n', text_.size() - at_))
                                             : nullptr;
        lf_ = hit ? static_cast<size_t>(hit - text_.data()) : text_.size();
    }

    std::string_view text_;
    size_t at_ = 0;
    size_t lf_ = 0;  // the first LF at or after at_, or the text's size
};

constexpr std::string_view kTransactionLetters = "DTPMNCLSE$%";

int splitFieldIndex(char letter) {
    return letter == 'S' ? 0 : letter == 'E' ? 1 : letter == '$' ? 2 : 3;
}

// The records a text can give at most, by the same rules as the parser but without reading a
// value: what the parser reserves, and what a file over the limit is refused by before a
// record is made. Values that do not read drop records later; none are added.
struct RecordCount {
    size_t records = 0;  // plain and split transactions
    size_t counted = 0;  // plain transactions, split lines and category-list names
};

RecordCount countRecords(std::string_view text) {
    RecordCount count;
    Section section = Section::kTransactions;
    bool named = false;  // a category-list name is pending
    bool read = false, inSplit = false;
    bool seen[4] = {false, false, false, false};
    auto endTransaction = [&] {
        if (read) {
            ++count.records;
            ++count.counted;
        }
        read = inSplit = false;
        seen[0] = seen[1] = seen[2] = seen[3] = false;
        section = Section::kTransactions;
    };
    Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty())
            continue;
        const char letter = line.front();
        const bool empty = line.size() == 1;
        if (letter == '!') {
            section = sectionOf(line.substr(1));
            continue;
        }
        if (section == Section::kCategoryList) {
            if (letter == 'N') {
                named = !trimControls(line.substr(1)).empty();
            } else if (letter == '^') {
                count.counted += named ? 1 : 0;
                named = false;
            }
            continue;
        }
        if (section != Section::kTransactions || (empty && letter != '^'))
            continue;
        if (kTransactionLetters.find(letter) != std::string_view::npos)
            read = true;
        if (letter == 'S' || letter == 'E' || letter == '$' || letter == '%') {
            inSplit = true;
            bool& field = seen[splitFieldIndex(letter)];
            if (field) {
                ++count.counted;
                seen[0] = seen[1] = seen[2] = seen[3] = false;
            }
            field = true;
        } else if (letter == '^') {
            endTransaction();
        }
    }
    endTransaction();
    return count;
}

class QifParser {
  public:
    QifParser(std::string_view datePattern, char decimalSeparator, ReadProgress* progress)
        : dates_(datePattern, ""),
          datePattern_(datePattern),
          separator_(decimalSeparator),
          progress_(progress) {
        resetTransaction();
    }

    FileStatus run(std::string_view text) {
        const RecordCount count = countRecords(text);
        if (count.counted > kMaxImportRecords)
            return tooMany();
        if (stopped())
            return stoppedStatus();
        // Room for the records at once, faulted in once.
        records.reserve(count.records);
        prepareLargeBuffer(records.data(), records.capacity() * sizeof(ImportRecord));
        Lines lines(text);
        std::string_view text_line;
        while (lines.next(text_line)) {
            ++lineNumber_;
            if ((lineNumber_ & kLinesPerReport) == 0) {
                if (stopped())
                    return stoppedStatus();
                if (progress_)
                    progress_->permille.store(
                        static_cast<int>(lines.at() * 1000 / std::max<size_t>(text.size(), 1)),
                        std::memory_order_relaxed);
            }
            const FileStatus status = line(text_line);
            if (!status.ok())
                return status;
        }
        if (read_) {
            const FileStatus status = endOfFile();
            if (!status.ok())
                return status;
        }
        if (investment_ && records.empty() && categoryNames.empty())
            return FileStatus::error(FileStatus::kInvestmentOnly,
                                     "The file holds only investment records; only bank, cash, "
                                     "card and asset or liability accounts can be imported.");
        if (progress_)
            progress_->permille.store(1000, std::memory_order_relaxed);
        return FileStatus::success();
    }

    std::vector<ImportRecord> records;
    std::vector<std::string> categoryNames;
    ImportProblems problems;

  private:
    // How often (in lines, less one) the parser looks whether it should stop and says how far
    // it is.
    static constexpr size_t kLinesPerReport = (size_t{1} << 16) - 1;

    bool stopped() const { return progress_ && progress_->stop.load(std::memory_order_relaxed); }
    static FileStatus stoppedStatus() {
        return FileStatus::error(FileStatus::kStopped, "The reading of the file was stopped.");
    }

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
                        if (!countOneMore())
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
        if (kTransactionLetters.find(letter) != std::string_view::npos) {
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
        }
        bool& seen = seen_[splitFieldIndex(letter)];
        if (seen) {
            const FileStatus status = endSplitLine();
            if (!status.ok())
                return status;
        }
        switch (letter) {
            case 'S': {
                Target target = targetOf(text);
                splitLine_.account = std::move(target.account);
                splitLine_.category = std::move(target.category);
                splitLine_.project = std::move(target.qifClass);
                break;
            }
            case 'E':
                splitLine_.memo = text;
                break;
            case '$':
                splitLine_.amount = amount(letter, text);
                break;
            default:
                splitLine_.amount = total_ * amount(letter, text) / 100.0;
                break;
        }
        seen = true;
        return FileStatus::success();
    }

    // The split line collected so far joins the pending transaction's lines.
    FileStatus endSplitLine() {
        if (!countOneMore())
            return tooMany();
        splitLines_.add(splitLine_.amount, splitLine_.account, splitLine_.category,
                        splitLine_.project, splitLine_.memo);
        clearSplitLine();
        return FileStatus::success();
    }

    // Appends a record with the values of the pending transaction.
    ImportRecord& emit() {
        ImportRecord& record = records.emplace_back(blank_);
        record.payee = payee_;
        record.checkNumber = number_;
        record.date = date_;
        record.status = status_;
        return record;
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
            // Appended, not joined with +: gcc 12 at -O3 warns of a copy that cannot overlap.
            problemText_.assign(1, letter).append(text);
            problemReason_ = std::move(reason);
        }
    }

    // The pending transaction leaves no record, nor any of its split lines.
    void dropPending(std::string_view text, std::string reason) {
        counted_ -= splitLines_.size();
        splitLines_ = {};
        problems.push_back(makeImportProblem(firstLine_, text, std::move(reason)));
        resetTransaction();
    }

    // A transaction without its final "^" is complete when its date and total are there and its
    // split lines add up to the total; otherwise nothing of it is kept.
    FileStatus endOfFile() {
        bool complete = dated_ && totalSeen_ && problemReason_.empty();
        if (complete && inSplit_) {
            double sum = splitLine_.amount;
            for (size_t i = 0; i < splitLines_.size(); ++i) sum += splitLines_.amount(i);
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
            const FileStatus status = endSplitLine();
            if (!status.ok())
                return status;
            // Lines of the transaction (date, payee, memo ...) may follow its split lines: the
            // record takes the transaction's final values for all of them.
            ImportRecord& record = emit();
            record.splitGroup = splitCounter_;
            record.amount = total_;
            record.comment = memo_;
            // The record takes the lines as they are, never a copy of them.
            record.splitLines = std::move(splitLines_);
            record.splitLines.done();
            splitLines_ = {};
        } else {
            if (!countOneMore())
                return tooMany();
            ImportRecord& record = emit();
            record.kind = importKindOf(transferAccount_, total_);
            record.amount = total_;
            record.account = std::move(transferAccount_);
            record.name = memo_;
            record.category = std::move(category_);
            record.project = std::move(class_);
        }
        resetTransaction();
        return FileStatus::success();
    }

    void clearSplitLine() {
        splitLine_.amount = 0.0;
        splitLine_.account.clear();
        splitLine_.category.clear();
        splitLine_.project.clear();
        splitLine_.memo.clear();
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

    // Counts one more plain transaction, split line or category name: false past the limit.
    bool countOneMore() {
        if (counted_ >= kMaxImportRecords)
            return false;
        ++counted_;
        return true;
    }
    static FileStatus tooMany() {
        return FileStatus::error(FileStatus::kTooLarge,
                                 "The file has more than 1,000,000 records.");
    }

    const ImportRecord blank_;
    const DateTimeParser dates_;
    const std::string datePattern_;
    const char separator_;
    ReadProgress* const progress_;
    size_t lineNumber_ = 0;
    Section section_ = Section::kTransactions;
    bool investment_ = false;
    size_t counted_ = 0;  // plain transactions, split lines and category names so far
    std::string categoryName_;

    TDateTime date_ = 0.0;
    double total_ = 0.0;
    std::string payee_, memo_, number_, category_, transferAccount_, class_;
    uint8_t status_ = kStatusCleared;
    // The split line being collected.
    struct {
        double amount = 0.0;
        std::string account, category, project, memo;
    } splitLine_;
    ImportSplitLines splitLines_;  // the pending transaction's lines before it
    bool seen_[4] = {false, false, false, false};
    bool inSplit_ = false;
    bool read_ = false;                        // a line of the pending record was read
    bool dated_ = false;                       // its date was read
    bool totalSeen_ = false;                   // its total was read
    size_t firstLine_ = 0;                     // the line where it began
    std::string problemText_, problemReason_;  // its first value that did not read
    int64_t splitCounter_ = 0;
};

}  // namespace

FileStatus ReadQifFile(const std::string& path, std::string_view datePattern, char decimalSeparator,
                       int encoding, QifFileContent& content, ReadProgress* progress) {
    content = QifFileContent();
    std::string text;
    const FileStatus status = readTextFile(path, importEncoding(encoding), text);
    if (!status.ok())
        return status;
    return ReadQifText(text, datePattern, decimalSeparator, content, progress);
}

FileStatus ReadQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                       QifFileContent& content, ReadProgress* progress) {
    content = QifFileContent();
    QifParser parser(datePattern, decimalSeparator, progress);
    const FileStatus status = parser.run(text);
    if (!status.ok())
        return status;
    content.records = std::move(parser.records);
    content.problems = std::move(parser.problems);
    content.categoryNames = std::move(parser.categoryNames);
    return FileStatus::success();
}

void MakeQifCategories(Import& importer, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        ResolveImportPath(importer, CategoryDirectory::kCategories, name);
}

namespace {

// Only a file read to its end makes categories, so a refused file changes nothing.
FileStatus takeContent(FileStatus status, QifFileContent& content,
                       std::vector<ImportRecord>& records, Import* importer,
                       ImportProblems& problems) {
    if (!status.ok())
        return status;
    if (importer)
        MakeQifCategories(*importer, content.categoryNames);
    records = std::move(content.records);
    problems = std::move(content.problems);
    return status;
}

}  // namespace

FileStatus ParseQifFile(const std::string& path, std::string_view datePattern,
                        char decimalSeparator, int encoding, std::vector<ImportRecord>& records,
                        Import* importer, ImportProblems& problems) {
    QifFileContent content;
    const FileStatus status = ReadQifFile(path, datePattern, decimalSeparator, encoding, content);
    return takeContent(status, content, records, importer, problems);
}

FileStatus ParseQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                        std::vector<ImportRecord>& records, Import* importer,
                        ImportProblems& problems) {
    QifFileContent content;
    const FileStatus status = ReadQifText(text, datePattern, decimalSeparator, content);
    return takeContent(status, content, records, importer, problems);
}

}  // namespace moxel
