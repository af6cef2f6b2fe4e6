// Saves and loads a large generated book and sets the times beside zlib's own deflate and inflate
// of the same body, and beside those of igzip (ISA-L), the library the format layer uses, each on
// one thread; libdeflate's whole-buffer inflate is shown for comparison. Then the first register
// query of the loaded book, and one edit of it followed by a save.
//   database_bench [transactions=1000000] [accounts=50] [years=10] [seed=1] [currencies=5]
//                  [categories=100] [cores=the machine's]

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "BookGenerator.h"
#include "accounts/Accounts.h"
#include "book/DataBase.h"
#include "store/Storage.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

// Every allocation of this program passes through these, so that a load can be counted.
std::atomic<uint64_t> allocations{0};

void* allocate(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

// Resident bytes of the process, from /proc/self/statm.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

template <class F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One-shot deflates at the fastest level into `packed`, sized beforehand; inflates into a body
// allocated inside the time, as a load must.
double zlibDeflate(const std::string& body, std::string& packed) {
    packed.assign(compressBound(body.size()), '\0');
    return seconds([&] {
        uLongf length = packed.size();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                  reinterpret_cast<const Bytef*>(body.data()), body.size(), 1);
        packed.resize(length);
    });
}

double zlibInflate(const std::string& packed, size_t size) {
    return seconds([&] {
        std::string back(size, '\0');
        uLongf length = back.size();
        uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                   reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    });
}

double isalDeflate(const std::string& body, std::string& packed) {
    packed.assign(body.size() + body.size() / 8 + 4096, '\0');
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    auto stream = std::make_unique<isal_zstream>();
    return seconds([&] {
        isal_deflate_init(stream.get());
        stream->level = 1;
        stream->level_buf = levelBuffer.data();
        stream->level_buf_size = static_cast<uint32_t>(levelBuffer.size());
        stream->gzip_flag = IGZIP_ZLIB;
        stream->end_of_stream = 1;
        stream->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(body.data()));
        stream->avail_in = static_cast<uint32_t>(body.size());
        stream->next_out = reinterpret_cast<uint8_t*>(packed.data());
        stream->avail_out = static_cast<uint32_t>(packed.size());
        isal_deflate(stream.get());
        packed.resize(stream->total_out);
    });
}

double isalInflate(const std::string& packed, size_t size) {
    auto state = std::make_unique<inflate_state>();
    return seconds([&] {
        std::string back(size, '\0');
        isal_inflate_init(state.get());
        state->crc_flag = ISAL_ZLIB;
        state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(packed.data()));
        state->avail_in = static_cast<uint32_t>(packed.size());
        state->next_out = reinterpret_cast<uint8_t*>(back.data());
        state->avail_out = static_cast<uint32_t>(back.size());
        isal_inflate(state.get());
    });
}

double libdeflateInflate(const std::string& packed, size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const double t = seconds([&] {
        std::string back(size, '\0');
        libdeflate_zlib_decompress(d, packed.data(), packed.size(), back.data(), back.size(),
                                   nullptr);
    });
    libdeflate_free_decompressor(d);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    BookSpec shape = largeBookShape(argc, argv);
    shape.seed = argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : 1;
    shape.currencies = argc > 5 ? std::atoi(argv[5]) : shape.currencies;
    shape.categories = argc > 6 ? std::atoi(argv[6]) : shape.categories;

    std::unique_ptr<DataBase> book;
    const double generate = seconds([&] { book = makeBook(shape); });
    DataBase& db = *book;
    std::printf("generated %lld transactions in %.2f s\n",
                static_cast<long long>(shape.transactions), generate);

    if (argc > 7 && std::atoi(argv[7]) > 0) {
        db.parallelism.cores = static_cast<unsigned>(std::atoi(argv[7]));
    }

    std::string body;
    db.storage->save(body);
    // Every inflater reads zlib's stream.
    std::string packed;
    std::string isalPacked;
    const double zlibDeflateTime = zlibDeflate(body, packed);
    const double isalDeflateTime = isalDeflate(body, isalPacked);
    isalPacked = std::string();
    const double zlibInflateTime = zlibInflate(packed, body.size());
    const double isalInflateTime = isalInflate(packed, body.size());
    const double libdeflateInflateTime = libdeflateInflate(packed, body.size());

    int64_t middleId = 0;
    int64_t account = 0;
    {
        const auto all = listTransactions(*db.storage);
        const Transaction& middle = *all[all.size() / 2];
        middleId = middle.id();
        account = middle.sourceAccountId != 0 ? middle.sourceAccountId : middle.destinationAccountId;
    }

    // Saves go to a file in a folder of their own, as the program saves: written as it is
    // deflated, synced, renamed over the old one.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("moxel-database-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "book.mfd";
    DbResult saved = DbResult::Ok;
    const double save = seconds([&] { saved = db.save(path); });
    std::string file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    DataBase loaded(nullptr);
    loaded.parallelism = db.parallelism;
    DbResult result = DbResult::Ok;
    // Opened from its file, as the program opens a book: a copy of the file made in memory first
    // would be timed with the load without being part of it.
    const double load = seconds([&] { result = loaded.load(path); });

    // The first register of an account after the load: a year of the account of a transaction
    // halfway through the book.
    const FilterList registerFilter{FilterItem(account, FilterKind::kAccount)};
    size_t registerRows = 0;
    const double firstQuery = seconds([&] {
        registerRows = loaded.transactions
                           ->query(loaded.accounts->currencyOf(account),
                                   DayTime::fromDate(2025, 0, 1).days,
                                   DayTime::fromDate(2025, 11, 31).days, registerFilter,
                                   Transactions::Placement::kByDate)
                           .size();
    });
    // The loaded book saved as it is: every version from the bytes it was read from.
    DbResult savedLoaded = DbResult::Ok;
    const double saveLoaded = seconds([&] { savedLoaded = loaded.save(path); });
    if (savedLoaded != DbResult::Ok) result = savedLoaded;
    // One transaction edited in the loaded book, then the book saved.
    if (!loaded.setCurrentUser(FixedId::kAdministrator)) result = DbResult::WriteFailed;
    const double editThenSave = seconds([&] {
        loaded.storage->beginAction(kActionEdit);
        Transaction t = loaded.transactions->get(middleId);
        t.sourceAmount = t.destinationAmount = t.sourceAmount + 1.0;
        if (!loaded.transactions->update(t)) result = DbResult::WriteFailed;
        if (loaded.save(path) != DbResult::Ok) result = DbResult::WriteFailed;
    });
    std::filesystem::remove_all(folder);

    const double mb = static_cast<double>(body.size()) / 1e6;
    std::printf("body %.1f MB, file %.1f MB (%.3f x zlib level 1's %.1f MB, target 1.10), %u cores\n",
                mb, static_cast<double>(file.size()) / 1e6,
                static_cast<double>(file.size()) / static_cast<double>(packed.size()),
                static_cast<double>(packed.size()) / 1e6, db.parallelism.cores);
    auto reference = [&](const char* what, double t) {
        std::printf("%-19s %.3f s  %6.1f MB/s\n", what, t, mb / t);
    };
    reference("zlib deflate", zlibDeflateTime);
    reference("zlib inflate", zlibInflateTime);
    reference("igzip deflate", isalDeflateTime);
    reference("igzip inflate", isalInflateTime);
    reference("libdeflate inflate", libdeflateInflateTime);
    std::printf("save of the generated book %.3f s  %6.1f MB/s  (%.2f x zlib deflate; %.2f x igzip "
                "deflate; every version encoded)  result %d\n",
                save, mb / save, save / zlibDeflateTime, save / isalDeflateTime,
                static_cast<int>(saved));
    std::printf("load %.3f s  %6.1f MB/s  (%.2f x zlib inflate, target 1.0; %.2f x igzip inflate)  "
                "result %d\n",
                load, mb / load, load / zlibInflateTime, load / isalInflateTime,
                static_cast<int>(result));
    std::printf("first register query after the load %.1f ms (%zu rows; target 250 ms)\n",
                firstQuery * 1e3, registerRows);
    std::printf("save of the loaded book %.3f s  %6.1f MB/s  (%.2f x zlib deflate, target 0.5; %.2f "
                "x igzip deflate)\n",
                saveLoaded, mb / saveLoaded, saveLoaded / zlibDeflateTime,
                saveLoaded / isalDeflateTime);
    std::printf("edit one transaction, then save %.3f s  (%.2f x zlib deflate, target 0.6)\n",
                editThenSave, editThenSave / zlibDeflateTime);

    // The memory a load takes, and its allocations, measured as close to a fresh process as one
    // can: the generated book and the timed copy are freed first.
    const double bodyBytes = static_cast<double>(body.size());
    book.reset();
    loaded.storage->clear();
    std::string().swap(body);
    std::string().swap(packed);
    malloc_trim(0);
    std::istringstream in(file);
    const double residentBefore = residentBytes();
    const uint64_t allocationsBefore = allocations.load();
    DataBase fresh(nullptr);
    const DbResult freshResult = fresh.load(in);
    const uint64_t allocated = allocations.load() - allocationsBefore;
    const double resident = residentBytes() - residentBefore;
    size_t entryCount = 0;
    for (const auto& [type, byId] : fresh.storage->entries()) entryCount += byId.size();
    const double perEntry = static_cast<double>(allocated) / static_cast<double>(entryCount);
    const double perTransaction = resident / static_cast<double>(shape.transactions);
    std::printf("memory        %.0f bytes resident per transaction  (%.2f x the body, target 2.5)"
                "  result %d\n",
                perTransaction, resident / bodyBytes, static_cast<int>(freshResult));
    std::printf("allocations   %.2f per entry during the load (%zu entries, target 1)\n",
                perEntry, entryCount);
    return result == DbResult::Ok && freshResult == DbResult::Ok ? 0 : 1;
}

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
