/*
 * Turns delimited text into a table of cells and, in a second step, the table into import records.
 * The text is cut in one forward pass that checks the limits on rows, fields and columns as it
 * goes and builds its results in local variables, so that the caller's are replaced only on
 * success. The mapping then goes row by row and hands each cell that is not empty to one function
 * that fills the record field of the column's type. Between rows it carries only the running date.
 * Rows that cannot be read become problems in both steps, and the others go on.
 */
#include "CsvReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "DatePattern.h"
#include "ImportLimits.h"
#include "ImportNumber.h"
#include "LargeBuffer.h"
#include "TextCodec.h"

namespace moxel {

namespace {

// The lines of a cell, split at CR LF, LF or CR.
void appendLines(std::string_view text, std::vector<std::string>& lines) {
    // Adds to `lines` without clearing it, so several tag columns of a row add up. A text without
    // a line break gives one line.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
}

FileStatus tooLarge(const std::string& what) {
    return FileStatus::error(FileStatus::kTooLarge, "The file has " + what + ".");
}

// The patterns of the date and time columns, read once for all cells.
struct CellParsers {
    DateTimeParser dates;
    // The patterns are views of the caller's text, which must outlive this struct.
    std::string_view datePattern;
    std::string_view timePattern;
    char decimalSeparator;
};

// Fills one record field from a non-empty trimmed cell; the reason when its value does not
// read, else empty.
std::string applyCell(CsvColumnType type, std::string_view text, const CellParsers& parsers,
                      ImportRecord& record, TDateTime& runningDate) {
    // Set by number() and returned at the end. A number that does not read still sets its field
    // and flag, which does no harm because the caller drops a record that comes with a reason.
    std::string_view problem;
    auto number = [&]() -> double {
        const ImportNumber n = parseImportNumber(text, parsers.decimalSeparator);
        if (!n.ok())
            problem = n.problem;
        return n.value;
    };
    // Leaves `into` untouched when there is no value.
    auto date = [&](std::optional<TDateTime> value, TDateTime& into) {
        if (value)
            into = *value;
        return value.has_value();
    };
    switch (type) {
        case CsvColumn::kName:
            record.name = text;
            break;
        case CsvColumn::kComment:
            record.comment = text;
            break;
        case CsvColumn::kDate:
            if (!date(parsers.dates.tryParse(text), record.date))
                return "the date does not read as " + std::string(parsers.datePattern);
            // Moves on only after a date that reads, and stays moved even when a later cell makes
            // the row fail.
            runningDate = record.date;
            break;
        case CsvColumn::kAmount:
            record.amount = number();
            record.hasAmount = true;
            break;
        case CsvColumn::kCategory:
            // Several category columns build one path from left to right: Food and then Fruit give
            // Food:Fruit.
            if (!record.category.empty())
                record.category += ':';
            record.category += text;
            break;
        case CsvColumn::kFamilyMember:
            record.familyMember = text;
            break;
        case CsvColumn::kPayee:
            record.payee = text;
            break;
        case CsvColumn::kProject:
            record.project = text;
            break;
        case CsvColumn::kTags:
            appendLines(text, record.tags);
            break;
        case CsvColumn::kAccount:
            // A second account column makes the row a transfer from the first to it.
            if (record.account.empty()) {
                // With Cash in the first account column and Bank in the second, the record ends
                // with Cash as withdrawAccount, Bank as targetAccount and an empty account.
                record.account = text;
            } else {
                record.withdrawAccount = std::move(record.account);
                record.targetAccount = text;
                record.account.clear();
            }
            break;
        case CsvColumn::kWithdrawAccount:
            record.withdrawAccount = text;
            break;
        case CsvColumn::kTargetAccount:
            record.targetAccount = text;
            break;
        case CsvColumn::kDebit:
            record.debit = number();
            record.hasDebit = true;
            break;
        case CsvColumn::kCredit:
            record.credit = number();
            record.hasCredit = true;
            break;
        case CsvColumn::kPrice:
            // The sign of a price is dropped: -4.5 is stored as 4.5.
            record.price = std::fabs(number());
            record.hasPrice = true;
            break;
        case CsvColumn::kQuantity:
            record.quantity = number();
            record.hasQuantity = true;
            break;
        case CsvColumn::kTax:
            record.tax = number();
            record.hasTax = true;
            break;
        case CsvColumn::kAmountWithoutTax:
            record.amountWithoutTax = number();
            record.hasAmountWithoutTax = true;
            break;
        case CsvColumn::kCustomField1:
            record.customField1 = text;
            break;
        case CsvColumn::kFavorite:
            // Whatever the text says, a cell that is not empty marks a favorite; the empty cell is
            // dealt with in CsvRowsToImportRecords.
            record.favorite = true;
            break;
        case CsvColumn::kCustomField2:
            record.customField2 = text;
            break;
        case CsvColumn::kStatus:
            // R or X in either case gives 1 and other text 0; an empty cell never gets here and is
            // given 255 by the caller.
            record.status = text == "R" || text == "r" || text == "X" || text == "x" ? 1 : 0;
            break;
        case CsvColumn::kTime: {
            TDateTime time = 0.0;
            if (!date(TryParseTime(text, parsers.timePattern), time))
                return "the time does not read as " + std::string(parsers.timePattern);
            record.time = static_cast<int32_t>(DayTime::msFromFraction(time));
            break;
        }
        case CsvColumn::kAlternativeDate: {
            TDateTime alternative = 0.0;
            if (!date(parsers.dates.tryParse(text), alternative))
                return "the alternative date does not read as " + std::string(parsers.datePattern);
            record.alternativeDate = DayTime::fromDateTime(alternative).days;
            break;
        }
        case CsvColumn::kAmortization: {
            // Cuts toward zero, so 12.9 gives 12. It has to run before `problem` is tested,
            // because number() is what sets it.
            const double whole = std::trunc(number());
            if (!problem.empty())
                break;
            constexpr double kMin = std::numeric_limits<int32_t>::min();
            constexpr double kMax = std::numeric_limits<int32_t>::max();
            // Checked before the cast, as converting a double outside the range of int32_t is
            // undefined behaviour.
            if (whole < kMin || whole > kMax)
                return "the amortization is beyond what a transaction holds";
            record.amortization = static_cast<int32_t>(whole);
            break;
        }
        // A column of type kNone, or of a code not listed above, changes nothing in the record.
        default:
            break;
    }
    return std::string(problem);
}

// The position after the line break that ends the line holding `at`.
size_t nextLine(std::string_view text, size_t at) {
    while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
    // CR LF is passed as one break of two characters; at the end of the text `at` stays at its
    // size.
    if (at < text.size())
        at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return at;
}

// The line breaks (CR LF, LF or CR) in the text.
size_t lineBreaks(std::string_view text) {
    size_t breaks = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair is counted once, at its LF. The caller cuts its pieces at quotes, so a pair
        // is never split between two calls.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++breaks;
    }
    return breaks;
}

}  // namespace

FileStatus ReadCsvFile(const std::string& path, char delimiter, int encoding, CsvRows& rows,
                       size_t& maxColumns, ImportProblems& problems) {
    // Cleared before the file is read, so after a failure it is 0, while `rows` and `problems`
    // keep their contents.
    maxColumns = 0;
    std::string text;
    const FileStatus status = readTextFile(path, importEncoding(encoding), text);
    if (!status.ok())
        return status;
    return ReadCsvText(text, delimiter, rows, maxColumns, problems);
}

// The outer loop takes one row per round and the inner one a field per round. `i` is the reading
// position throughout and stands at the start of a line whenever the outer loop comes round.
FileStatus ReadCsvText(std::string_view text, char delimiter, CsvRows& rows, size_t& maxColumns,
                       ImportProblems& problems) {
    maxColumns = 0;
    // The characters that end an unquoted field.
    std::array<bool, 256> stop{};
    // The cast keeps bytes above 127, as in UTF-8 text, from becoming negative indexes; the
    // lookups below cast in the same way.
    stop[static_cast<unsigned char>(delimiter)] = true;
    stop['\r'] = true;
    stop['\n'] = true;

    // Room for the rows at once: one per line that is not empty, never more than the file's size
    // allows.
    CsvRows table;
    // Counts the first line and each LF followed by something other than a line break: "a\n\nb\n"
    // gives 2. It is only an estimate, since breaks inside quoted fields count too and a lone CR
    // does not; the table still grows if it falls short.
    size_t lines = !text.empty() && text[0] != '\n' && text[0] != '\r' ? 1 : 0;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))); ++p) {
        if (p + 1 < end && p[1] != '\n' && p[1] != '\r')
            ++lines;
    }
    // The smallest of the three wins, so a file made of line breaks or of huge size cannot ask for
    // more room than its rows could need.
    table.reserve(std::min({lines, text.size() / kMinCsvRowBytes, kMaxImportRecords}));
    prepareLargeBuffer(table.data(), table.capacity() * sizeof(table[0]));
    ImportProblems found;
    size_t cells = 0;
    size_t widest = 0;
    size_t previous = 0;
    size_t line = 1;  // of the file, where the row being cut began
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (text[i] == '\r' || text[i] == '\n') {
            // An empty line gives no row.
            i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            ++line;
            continue;
        }
        // Tested when a further row begins, so a file with exactly the permitted number of rows
        // passes, even with empty lines after them.
        if (table.size() >= kMaxImportRecords)
            return tooLarge("more than 1,000,000 rows");
        const size_t rowStart = i;
        size_t rowBreaks = 0;  // line breaks inside quoted fields of the row
        // The reference stays good while the row is cut, because nothing else is added to the
        // table until then.
        std::vector<std::string>& row = table.emplace_back();
        // Rows of one file are mostly as long as the one before.
        row.reserve(std::min(previous, kMaxCsvColumns));
        bool stray = false;
        for (;;) {
            std::string field;
            if (i < n && text[i] == '"') {
                size_t from = i + 1;
                for (;;) {
                    // Jumps from quote to quote instead of going through each character; without a
                    // further quote the piece runs to the end of the text.
                    const void* hit = std::memchr(text.data() + from, '"', n - from);
                    const size_t quote =
                        hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
                    // Counted before the test below, and summed over all quoted fields of the row.
                    rowBreaks += lineBreaks(text.substr(from, quote - from));
                    if (!hit || rowBreaks > kMaxCsvFieldLines) {
                        stray = true;
                        break;
                    }
                    field.append(text.substr(from, quote - from));
                    // A doubled quote gives one quote and the field goes on behind the pair; a
                    // single one closes the field.
                    if (quote + 1 < n && text[quote + 1] == '"') {
                        field.push_back('"');
                        from = quote + 2;
                    } else {
                        i = quote + 1;
                        break;
                    }
                }
                if (stray)
                    break;
                // Text between the closing quote and the delimiter is kept, not lost.
                size_t end = i;
                while (end < n && !stop[static_cast<unsigned char>(text[end])]) ++end;
                field.append(text.substr(i, end - i));
                i = end;
            } else {
                size_t end = i;
                while (end < n && !stop[static_cast<unsigned char>(text[end])]) ++end;
                field.assign(text.substr(i, end - i));
                i = end;
            }
            // Tested before the field is added, so a row may hold exactly kMaxCsvColumns fields.
            if (row.size() >= kMaxCsvColumns)
                return tooLarge("a row of more than 4,096 fields");
            if (++cells > kMaxCsvCells)
                return tooLarge("more than 8,000,000 fields");
            row.push_back(std::move(field));
            if (i < n && text[i] == delimiter) {
                // Another field follows even at the end of a line or of the text: a delimiter in
                // last place gives an empty last field.
                ++i;
                continue;
            }
            if (i < n)
                i += text[i] == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            break;
        }
        if (stray) {
            // A quote that never closes would swallow the lines after it into one field: the
            // row is reported and the reading goes on with the next line.
            cells -= row.size();
            // Destroys the element `row` refers to, so its size is taken off `cells` first and
            // `row` is not used again.
            table.pop_back();
            const size_t end = nextLine(text, rowStart);
            found.push_back(makeImportProblem(
                line, trimControls(text.substr(rowStart, end - rowStart)),
                rowBreaks > kMaxCsvFieldLines
                    ? "a quoted field opened in this row is not closed within " +
                          std::to_string(kMaxCsvFieldLines) + " lines"
                    : std::string("a quoted field opened in this row is not closed before the "
                                  "end of the file")));
            // Goes back to the line after the one where the row began, however far the search for
            // the quote ran. `line` therefore rises by one only and the breaks found on the way
            // are not added.
            i = end;
            ++line;
            continue;
        }
        line += 1 + rowBreaks;
        widest = std::max(widest, row.size());
        previous = row.size();
    }
    // From here on nothing can fail, so the caller's table and problems change together.
    rows = std::move(table);
    maxColumns = widest;
    problems = std::move(found);
    return FileStatus::success();
}

// Starts each row from a blank record with the running date and fills it cell by cell; the record
// is kept only if the row had content and every cell taken up could be read.
bool CsvRowsToImportRecords(const CsvRows& rows, const std::vector<CsvColumnType>& columnTypes,
                            int firstRow, std::string_view datePattern,
                            std::string_view timePattern, char decimalSeparator,
                            std::vector<ImportRecord>& records, ImportProblems& problems,
                            const ConversionProgress& progress) {
    // Comes before the clearing below, so that a false result leaves the caller's lists alone.
    if (columnTypes.empty() || rows.empty())
        return false;
    records.clear();
    problems.clear();
    records.reserve(rows.size());
    prepareLargeBuffer(records.data(), records.capacity() * sizeof(ImportRecord));
    const CellParsers parsers{DateTimeParser(datePattern, timePattern), datePattern, timePattern,
                              decimalSeparator};
    TDateTime runningDate = todayDateTime();
    const ImportRecord blank;
    for (size_t index = 0; index < rows.size(); ++index) {
        // A stop still returns true, with the records and problems gathered up to this row.
        if (progress.at(index))
            return true;
        const auto& row = rows[index];
        // Skipped rows are not parsed, so a date in one of them does not become the running date.
        if (static_cast<int64_t>(index) + 1 < firstRow || row.empty())
            continue;
        ImportRecord record = blank;
        record.date = runningDate;
        bool content = false;
        bool unread = false;
        // Cells beyond the typed columns are ignored, and a row that is too short leaves the
        // remaining fields at their defaults.
        const size_t columns = std::min(row.size(), columnTypes.size());
        // The first cell that does not read ends the row, so a row gives at most one problem.
        for (size_t column = 0; column < columns && !unread; ++column) {
            const CsvColumnType type = columnTypes[column];
            const std::string_view text = trimControls(row[column]);
            if (!text.empty()) {
                content = true;
                std::string problem = applyCell(type, text, parsers, record, runningDate);
                if (!problem.empty()) {
                    // The number is the row's place in the table from 1, not its line in the file;
                    // empty lines and fields of several lines make the two differ.
                    problems.push_back(makeImportProblem(index + 1, text, std::move(problem)));
                    unread = true;
                }
            } else if (type == CsvColumn::kFavorite) {
                // An empty cell has a meaning in this column and the next, so it counts as content
                // and can make a record by itself.
                record.favorite = false;
                content = true;
            } else if (type == CsvColumn::kStatus) {
                record.status = 255;
                content = true;
            }
        }
        // Rows whose cells are all blank are dropped without a problem.
        if (content && !unread)
            records.push_back(std::move(record));
    }
    progress.tell(rows.size());
    return true;
}

}  // namespace moxel
