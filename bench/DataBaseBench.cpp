// Saves and loads a large generated book and sets the times beside zlib's own deflate and inflate
// of the same body.
//   database_bench [transactions=1000000] [accounts=50] [years=10] [seed=1] [currencies=5]
//                  [categories=100]

#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "BookGenerator.h"
#include "DataBase.h"
#include "Storage.h"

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

    std::string body;
    db.storage->save(body);
    // zlib's own one-shot deflate and inflate of the same body, at the same level.
    std::string packed(compressBound(body.size()), '\0');
    const double zlibDeflate = seconds([&] {
        uLongf length = packed.size();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                  reinterpret_cast<const Bytef*>(body.data()), body.size(), 1);
        packed.resize(length);
    });
    const double zlibInflate = seconds([&] {
        std::string back(body.size(), '\0');
        uLongf length = back.size();
        uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                   reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    });

    std::string file;
    const double save = seconds([&] {
        std::ostringstream out;
        db.save(out);
        file = out.str();
    });
    DataBase loaded(nullptr);
    DbResult result = DbResult::Ok;
    const double load = seconds([&] {
        std::istringstream in(file);
        result = loaded.load(in);
    });

    const double mb = static_cast<double>(body.size()) / 1e6;
    std::printf("body %.1f MB, file %.1f MB\n", mb, static_cast<double>(file.size()) / 1e6);
    std::printf("zlib deflate  %.3f s  %.1f MB/s\n", zlibDeflate, mb / zlibDeflate);
    std::printf("zlib inflate  %.3f s  %.1f MB/s\n", zlibInflate, mb / zlibInflate);
    std::printf("save          %.3f s  %.1f MB/s  (%.2f x deflate, target 1.5)\n", save,
                mb / save, save / zlibDeflate);
    std::printf("load          %.3f s  %.1f MB/s  (%.2f x inflate, target 2.0)  result %d\n",
                load, mb / load, load / zlibInflate, static_cast<int>(result));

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
    for (const auto& [type, byId] : fresh.storage->entries) entryCount += byId.size();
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
