// Times the import readers and the duplicate matching of the import preview:
//   1. a generated book's register written as a CSV file and a QIF file by the program's
//      writers, and as an OFX statement, read back into import records (MB/s and ms, beside a
//      reference scan that only counts the lines of the same bytes). Each file is read several
//      times: the first read also pays for the process's first use of that much memory (page
//      faults, costly in a virtual machine), the best one is the readers' own speed;
//      The peak memory of each read is printed per MB of file (the rise of the process's peak
//      resident size over what it held before the read);
//   2. imported transactions matched against the transactions of a much larger book.
//   3. QIF files of split transactions: about 50 MB of transactions of four split lines (QIFs),
//      one split of 1,000,000 lines of seven bytes (1M), read like the others, and one of
//      2,000,000 lines (2M), which the reader refuses: the time it takes to say so.
//   import_bench [transactions=100000] [book=1000000] [repeats=5] [seed=1]
//                [split transactions=190000]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BookGenerator.h"
#include "CsvReader.h"
#include "DatePattern.h"
#include "ExportNumbers.h"
#include "OfxReader.h"
#include "QifReader.h"
#include "QifWriter.h"
#include "Stopwatch.h"
#include "TextCodec.h"
#include "TransactionsFileWriter.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "base/FilterItem.h"
#include "book/DataBase.h"
#include "transactions/Import.h"
#include "transactions/ImportPreview.h"
#include "transactions/TransactionIndex.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

double megabytesPerSecond(size_t bytes, double ms) {
    return bytes / 1e6 / (ms / 1000.0);
}

// The reference: the least any reader does, counting the lines of the bytes in memory.
double referenceMs(const std::string& bytes, size_t& lines) {
    return milliseconds([&] {
        lines = 0;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
            ++lines;
            ++p;
        }
    });
}

// A QIF file of split transactions, written here: each has a date, total, payee, memo and
// `lines` split lines with a category, class, memo and amount. Made to be read, not booked.
std::string qifWithSplits(size_t transactions, int lines) {
    std::string text = "!Type:Bank\n";
    text.reserve(transactions * (80 + 56 * static_cast<size_t>(lines)));
    auto money = [](size_t cents) {
        const size_t rest = cents % 100;
        return "-" + std::to_string(cents / 100) + (rest < 10 ? ".0" : ".") + std::to_string(rest);
    };
    for (size_t i = 0; i < transactions; ++i) {
        const int day = 1 + static_cast<int>(i % 28);
        const int month = 1 + static_cast<int>(i / 28 % 12);
        const size_t cents = 100 + i % 9000;
        const std::string amount = money(cents);
        text += "D" + std::to_string(month) + "/" + std::to_string(day) + "/2023\nT" +
                money(cents * static_cast<size_t>(lines)) + "\nPPayee " + std::to_string(i % 500) +
                "\nMMemo of transaction " + std::to_string(i) + "\n";
        for (int line = 0; line < lines; ++line)
            text += "SCategory " + std::to_string(line) + ":Sub " + std::to_string(i % 7) +
                    "/Class " + std::to_string(i % 3) + "\nESplit memo " + std::to_string(i) +
                    "\n$" + amount + "\n";
        text += "^\n";
    }
    return text;
}

void writeFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// An OFX bank statement of the register, written here: the program writes no OFX files.
std::string ofxStatement(const std::vector<TransactionRow>& list) {
    const DateFormatter stamp("yyyymmddhhnnss");
    std::string text =
        "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\n"
        "CHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n<OFX>\n"
        "<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STMTRS>\n<CURDEF>EUR\n<BANKACCTFROM>\n"
        "<BANKID>1\n<ACCTID>1\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n";
    for (const TransactionRow& row : list) {
        const auto& t = row.entry;
        text += "<STMTTRN>\n<TRNTYPE>";
        text += row.amount < 0 ? "DEBIT" : "CREDIT";
        text += "\n<DTPOSTED>" + stamp.format(DayTime::toDateTime(t->date));
        text += "\n<TRNAMT>" + formatFixed(row.amount, 2, '.');
        text += "\n<FITID>" + std::to_string(t->id());
        text += "\n<NAME>" + t->description.str() + "\n<MEMO>" + t->description.str() +
                " memo\n</STMTTRN>\n";
    }
    text += "</BANKTRANLIST>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
    return text;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
long statusKb(const char* field) {
    std::FILE* in = std::fopen("/proc/self/status", "r");
    if (!in)
        return 0;
    char line[256];
    long kb = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, in)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kb = std::atol(line + length + 1);
    }
    std::fclose(in);
    return kb;
}

// Starts the peak resident size afresh at the current size (Linux 4.0 and later).
bool resetPeak() {
    std::FILE* out = std::fopen("/proc/self/clear_refs", "w");
    if (!out)
        return false;
    const bool done = std::fputs("5", out) >= 0;
    return std::fclose(out) == 0 && done;
}

// Reads the file `repeats` times into fresh records and reports the first and the best read, and
// how far the memory of one read rose above what the process held before it, per MB of file.
template <class Read>
void measure(const char* what, const std::string& path, int repeats, Read read) {
    double first = 0.0, best = 0.0;
    size_t records = 0, reported = 0;
    long peakKb = -1;
    for (int i = 0; i < repeats; ++i) {
        std::vector<ImportRecord> list;
        ImportProblems problems;
        const long before = statusKb("VmRSS");
        const bool peak = resetPeak();
        const double ms = milliseconds([&] { read(list, problems); });
        if (peak)
            peakKb = std::max(peakKb, statusKb("VmHWM") - before);
        records = list.size();
        reported = problems.size();
        first = i == 0 ? ms : first;
        best = i == 0 ? ms : std::min(best, ms);
    }
    std::string bytes;
    readFileBytes(path, bytes);
    size_t lines = 0;
    const double reference = referenceMs(bytes, lines);
    const double mb = bytes.size() / 1e6;
    std::printf(
        "%-4s %5.1f MB, %zu records, %zu rows reported: first read %6.1f ms (%6.1f MB/s), best of "
        "%d %6.1f ms (%6.1f MB/s); counting its %zu lines %.0f MB/s, %.1fx the best read\n",
        what, mb, records, reported, first, megabytesPerSecond(bytes.size(), first), repeats, best,
        megabytesPerSecond(bytes.size(), best), lines, megabytesPerSecond(bytes.size(), reference),
        best / reference);
    if (peakKb >= 0)
        std::printf(
            "%-4s peak memory of a read: %.1f MB above the process before it, %.2f MB per "
            "MB of file\n",
            what, peakKb / 1024.0, peakKb / 1024.0 / (bytes.size() / 1048576.0));
    else
        std::printf("%-4s peak memory: not measurable here (no /proc/self/clear_refs)\n", what);
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t count = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const int64_t bookSize = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
    const int repeats = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
    const int64_t splitTransactions = argc > 5 ? std::atoll(argv[5]) : 190'000;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("moxel-import-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    // 1. The readers, on files our writers made from one account's register.
    BookSpec small;
    small.transactions = count;
    small.accounts = 1;
    small.currencies = 1;
    small.seed = seed;
    auto book = makeBook(small);
    int64_t account = 0;
    for (const auto& a : book->accounts->list()) {
        if (a->accountName == "Account 1")
            account = a->id();
    }
    const auto list = book->transactions->query(
        kFirstBuiltInCurrencyId, DayTime::fromDate(1990, 0, 1).days,
        DayTime::fromDate(2030, 0, 1).days, {FilterItem(account, FilterKind::kAccount)},
        Transactions::Placement::kByDate);
    std::printf("%zu transactions of one account\n", list.size());

    const std::string csv = (folder / "register.csv").string();
    const std::string qif = (folder / "register.qif").string();
    const std::string ofx = (folder / "register.ofx").string();
    TransactionsFileFormat format;
    format.datePattern = "dd.MM.yyyy";
    format.caption = [](int32_t id) { return "Column " + std::to_string(id); };
    const std::vector<int32_t> columns = {400, 429, 9, 403, 406, 414, 405, 23012};
    double ms = milliseconds(
        [&] { WriteTransactionsFile(csv, TextEncoding::kUtf8, list, columns, format, *book); });
    std::printf("CSV written in %.1f ms\n", ms);
    QifExport qifOptions;
    qifOptions.accountId = account;
    ms = milliseconds([&] { WriteQifFile(qif, TextEncoding::kUtf8, list, qifOptions, *book); });
    std::printf("QIF written in %.1f ms\n", ms);
    writeFile(ofx, ofxStatement(list));
    // About 50 MB of split transactions of four lines, within the record limit.
    const std::string splits = (folder / "splits.qif").string();
    writeFile(splits, qifWithSplits(static_cast<size_t>(splitTransactions), 4));
    // One split of a million lines of seven bytes, and one of two million, which is refused.
    const std::string million = (folder / "million.qif").string();
    const std::string twoMillion = (folder / "two-million.qif").string();
    {
        std::string text = "D01/05/2023\nT-1000000\n";
        for (int i = 0; i < 1'000'000; ++i) text += "$-1.00\n";
        writeFile(million, text + "^\n");
        text.clear();
        text = "D01/05/2023\nT-2000000\n";
        for (int i = 0; i < 2'000'000; ++i) text += "$-1.00\n";
        writeFile(twoMillion, text + "^\n");
    }

    measure("CSV", csv, repeats, [&](std::vector<ImportRecord>& records, ImportProblems& problems) {
        CsvRows rows;
        size_t widest = 0;
        ReadCsvFile(csv, ';', 0, rows, widest, problems);
        using namespace CsvColumn;
        ImportProblems unread;
        CsvRowsToImportRecords(rows,
                               {kDate, kTime, kName, kAmount, kCategory, kStatus, kComment, kNone},
                               2, format.datePattern, format.timePattern, '.', records, unread);
        problems.insert(problems.end(), unread.begin(), unread.end());
    });
    auto reader = makeBook(BookSpec{0, 1, 1, 0, 1, seed});
    measure("QIF", qif, repeats, [&](std::vector<ImportRecord>& records, ImportProblems& problems) {
        ParseQifFile(qif, qifOptions.datePattern, '.', 0, records, reader->importer.get(),
                     problems);
        reader->importer->discard();
    });
    measure("OFX", ofx, repeats, [&](std::vector<ImportRecord>& records, ImportProblems& problems) {
        ParseOfxFile(ofx, '.', 0, records, problems);
    });
    auto splitRead = [&](const std::string& path) {
        return [&reader, path](std::vector<ImportRecord>& records, ImportProblems& problems) {
            ParseQifFile(path, "MM/dd/yyyy", '.', 0, records, reader->importer.get(), problems);
            reader->importer->discard();
        };
    };
    measure("QIFs", splits, repeats, splitRead(splits));
    std::printf("QIFs the aim for a QIF file with splits: more than 50 MB/s\n");
    measure("1M", million, repeats, splitRead(million));
    {
        std::vector<ImportRecord> records;
        ImportProblems problems;
        FileStatus status;
        const double ms = milliseconds([&] {
            status = ParseQifFile(twoMillion, "MM/dd/yyyy", '.', 0, records, reader->importer.get(),
                                  problems);
        });
        std::printf("2M   %.1f MB, 2,000,000 split lines: %s in %.1f ms\n",
                    std::filesystem::file_size(twoMillion) / 1e6,
                    status.code == FileStatus::kTooLarge ? "refused" : "NOT refused", ms);
    }
    std::filesystem::remove_all(folder);

    // 2. Duplicate matching: every tenth transaction of a large book comes back in an import.
    BookSpec large;
    large.transactions = bookSize;
    large.accounts = 50;
    large.seed = seed;
    auto big = makeBook(large);
    std::vector<Transaction> imported;
    imported.reserve(static_cast<size_t>(count));
    {
        const auto all = listTransactions(*big->storage);
        const size_t step =
            std::max<size_t>(1, all.size() / static_cast<size_t>(std::max<int64_t>(1, count)));
        for (size_t i = 0; i < all.size() && imported.size() < static_cast<size_t>(count);
             i += step) {
            Transaction copy = *all[i];
            copy.setId(0);
            imported.push_back(std::move(copy));
        }
    }
    // The rows are made first (one per imported transaction), then matched.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<ImportPreview> preview;
        const double rowsMs =
            milliseconds([&] { preview = std::make_unique<ImportPreview>(imported); });
        const double matchMs = milliseconds([&] {
            const auto lock = big->storage->readLock();
            preview->detectDuplicates(*big->transactions);
        });
        std::printf(
            "%s: rows for %zu imported transactions %.1f ms; matching them against a book of "
            "%lld: %.1f ms; %zu marked as duplicates\n",
            i == 0 ? "first" : "again", imported.size(), rowsMs, static_cast<long long>(bookSize),
            matchMs, imported.size() - preview->checkedCount());
    }

    // 3. The import stored: every imported transaction into the book's busiest account, dated
    // before all of its rows (each then files in front of the account's whole list), as one
    // action through the import's commit; then that action undone. Beside a pass over every
    // transaction of the book under the read lock.
    {
        int64_t busiest = 0;
        size_t most = 0;
        {
            const auto lock = big->storage->readLock();
            const TransactionIndex& index = big->transactions->accountIndex();
            for (const auto& account : big->accounts->list()) {
                const size_t rows = index.rowsOf(account->id()).size();
                if (rows > most) {
                    most = rows;
                    busiest = account->id();
                }
            }
        }
        std::vector<Transaction> earlier;
        earlier.reserve(imported.size());
        for (size_t i = 0; i < imported.size(); ++i) {
            Transaction t;
            t.date = DayTime(static_cast<int32_t>(1000 + i % 3000), 0);
            t.description = "Imported " + std::to_string(i % 997);
            t.sourceAccountId = busiest;
            t.sourceAmount = t.destinationAmount = 1.0 + static_cast<double>(i % 500);
            earlier.push_back(std::move(t));
        }
        const double passMs = milliseconds([&] {
            const auto lock = big->storage->readLock();
            double sum = 0;
            for (const auto& t : listTransactions(*big->storage)) sum += t->sourceAmount;
            if (sum == 0.5) std::printf(" ");
        });
        ImportResult result;
        const double storeMs = milliseconds([&] {
            big->storage->beginAction(kActionImport);
            result = big->importer->commitWhole(earlier, busiest, Import::SplitTexts::kBlank);
            const auto lock = big->storage->readLock();
            big->transactions->accountIndex();  // what the next register reads
        });
        const double undoMs = milliseconds([&] { big->storage->undo(); });
        std::printf(
            "%zu transactions stored into an account of %zu rows, dated before them: %.0f ms "
            "(aim 10,000), %zu imported; undone in %.0f ms; a pass over the book %.1f ms\n",
            earlier.size(), most, storeMs, result.imported, undoMs, passMs);
    }
    return 0;
}
