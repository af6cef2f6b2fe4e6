// Saves and loads a large generated book and sets the times beside zlib's own deflate and inflate
// of the same body.
//   database_bench [transactions=1000000] [accounts=50] [years=10] [seed=1] [currencies=5]
//                  [categories=100]

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "BookGenerator.h"
#include "DataBase.h"
#include "Storage.h"

using namespace moxel;

namespace {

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
    return result == DbResult::Ok ? 0 : 1;
}
