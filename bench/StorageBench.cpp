// Throughput of the entry store, in Blocks per second (the items/s column), on one million small
// Blocks shaped like transactions: encoding (save), decoding (load of the encoded body, which also
// builds the entries) and composition of entries from their versions. Then one entry with many
// versions, merged from a sync stream and loaded from a body: the fitted complexity line printed
// after each family tells whether the cost grows linearly with the number of versions.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "format/Bytes.h"
#include "store/Storage.h"

namespace moxel {
namespace {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

constexpr int64_t kTransactions = 250'000;
constexpr int64_t kVersionsPerTransaction = 4;  // a full version and three changes
constexpr int64_t kBlocks = kTransactions * kVersionsPerTransaction;
constexpr int64_t kFirstId = 1'000'000;  // clear of the default-id range
constexpr int64_t kFirstChangeKey = 2'000'000'000;

constexpr int32_t kDate = 400;
constexpr int32_t kDescription = 401;
constexpr int32_t kAmount = 421;
constexpr int32_t kSource = 423;
constexpr int32_t kDestination = 424;

// Reads what a transaction register would show, so that composition pays for decoding fields.
class BenchTransaction : public Storage::Entry {
  public:
    explicit BenchTransaction(const BlockPtr& block) { addVersion(block); }
    void read(const Block& block) override {
        Entry::read(block);
        date = getPair(block, kDate);
        description = getField(block, kDescription);
        amount = getDouble(block, kAmount);
        source = getInt64(block, kSource);
        destination = getInt64(block, kDestination);
    }
    EntryTypeCode typeCode() const override { return EntryType::kTransaction; }

    std::pair<int32_t, int32_t> date;
    std::string description;
    double amount = 0;
    int64_t source = 0;
    int64_t destination = 0;
};

class BenchTransactions : public Storage::Interface {
  public:
    using Interface::Interface;
    Storage::EntryPtr createEntry(const BlockPtr& block) override {
        return std::make_shared<BenchTransaction>(block);
    }
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kTransaction}; }
};

struct Books {
    Books() { store->registerInterface(CollectionId::kTransactions, transactions); }
    std::shared_ptr<Storage> store = std::make_shared<Storage>();
    std::shared_ptr<BenchTransactions> transactions = std::make_shared<BenchTransactions>(store);
};

// Version `step` of transaction `n`: step 0 is the full version (five fields), later steps change
// the date, the amount and the description.
BlockPtr transactionVersion(int64_t n, int64_t step) {
    auto block = std::make_shared<Block>();
    const int64_t id = kFirstId + n;
    block->setEntryId(id);
    block->setEntryType(EntryType::kTransaction);
    block->setUserId(-1);
    block->setKey(step == 0 ? id : kFirstChangeKey + step * kTransactions + n);
    block->setStamp(block->key());
    block->setStatus(step == 0 ? Status::kFull : Status::kChanged);
    Storage::Entry::setPair(*block, kDate, {19'000 + static_cast<int32_t>(n % 3000), 0});
    Storage::Entry::setDouble(*block, kAmount, 12.5 + static_cast<double>(n % 1000) + step);
    Storage::Entry::setField(*block, kDescription, step == 0 ? "Groceries" : "Groceries, fixed");
    if (step == 0) {
        Storage::Entry::setInt64(*block, kSource, kFirstId - 1 - n % 20);
        Storage::Entry::setInt64(*block, kDestination, kFirstId - 100 - n % 50);
    }
    return block;
}

// The encoded body of all versions, in the order a save writes them (ascending key). Built once;
// the Blocks themselves are not kept.
const std::string& body() {
    static const std::string encoded = [] {
        std::string out;
        for (int64_t step = 0; step < kVersionsPerTransaction; ++step) {
            for (int64_t n = 0; n < kTransactions; ++n) {
                Block::writeTo(*transactionVersion(n, step), out);
            }
        }
        return out;
    }();
    return encoded;
}

void BM_Encode(benchmark::State& state) {
    Books books;
    if (!books.store->load(body(), format::Crc::kChecked))
        state.SkipWithError("the body was refused");
    std::string out;
    for (auto _ : state) {
        out.clear();
        books.store->save(out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != body())
        state.SkipWithError("save did not give back the body");
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body().size()));
}

void BM_Decode(benchmark::State& state) {
    const std::string& encoded = body();
    for (auto _ : state) {
        auto books = std::make_unique<Books>();
        if (!books->store->load(encoded, format::Crc::kChecked))
            state.SkipWithError("the body was refused");
        state.PauseTiming();
        books.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded.size()));
}

// The write path: one million change versions stored one by one onto existing transactions, each
// re-composing its entry and notifying the collections.
void BM_ComposeStoreBlock(benchmark::State& state) {
    constexpr int64_t kChanges = kBlocks;
    for (auto _ : state) {
        state.PauseTiming();
        auto books = std::make_unique<Books>();
        for (int64_t n = 0; n < kTransactions; ++n) {
            books->store->storeBlock(transactionVersion(n, 0), Storage::Origin::kOutside);
        }
        std::vector<BlockPtr> changes;
        changes.reserve(kChanges);
        for (int64_t step = 1; step <= kChanges / kTransactions; ++step) {
            for (int64_t n = 0; n < kTransactions; ++n)
                changes.push_back(transactionVersion(n, step));
        }
        state.ResumeTiming();

        for (const auto& change : changes) books->store->storeBlock(change, Storage::Origin::kLocal);

        state.PauseTiming();
        books.reset();
        changes.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChanges);
}

// Composition alone: every entry's current content from its versions, read into the entry.
void BM_ComposeCurrentBlock(benchmark::State& state) {
    Books books;
    if (!books.store->load(body(), format::Crc::kChecked))
        state.SkipWithError("the body was refused");
    const auto transactions = books.store->listAllEntries(EntryType::kTransaction);
    int64_t versions = 0;
    for (const auto& entry : transactions) versions += static_cast<int64_t>(entry->versions().size());
    for (auto _ : state) {
        for (const auto& entry : transactions) entry->read(entry->currentBlock());
    }
    state.SetItemsProcessed(state.iterations() * versions);
}

// Versions 0..n-1 of one transaction, keys ascending as a copy stores them: every `fullEvery`th
// version is a full one, the others change the amount.
std::string versionsOfOneEntry(int64_t n, int64_t fullEvery) {
    std::string out;
    for (int64_t i = 0; i < n; ++i) {
        Block block;
        block.setEntryId(kFirstId);
        block.setEntryType(EntryType::kTransaction);
        block.setKey(i == 0 ? kFirstId : kFirstChangeKey + i);
        block.setStamp(kFirstChangeKey + i);
        block.setStatus(i % fullEvery == 0 ? Status::kFull : Status::kChanged);
        Storage::Entry::setDouble(block, kAmount, static_cast<double>(i));
        if (block.status() == Status::kFull) {
            Storage::Entry::setField(block, kDescription, "Groceries");
            Storage::Entry::setInt64(block, kSource, kFirstId - 1);
        }
        Block::writeTo(block, out);
    }
    return out;
}

void checkLastAmount(benchmark::State& state, const Books& books, int64_t n) {
    auto entry = std::dynamic_pointer_cast<BenchTransaction>(
        books.store->getEntry(EntryType::kTransaction, kFirstId));
    if (!entry || entry->amount != static_cast<double>(n - 1))
        state.SkipWithError("the versions did not compose to the last one");
}

// Versions of one entry (state.range(0) of them, every state.range(1)th full) handed to a new
// store by `apply`, which says whether they were taken.
template <class Apply>
void timeVersionsOfOneEntry(benchmark::State& state, Apply apply) {
    const int64_t n = state.range(0);
    const std::string stream = versionsOfOneEntry(n, state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto books = std::make_unique<Books>();
        state.ResumeTiming();
        if (!apply(*books->store, stream))
            state.SkipWithError("the versions were refused");
        state.PauseTiming();
        checkLastAmount(state, *books, n);
        books.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

// Merged from a sync stream.
void BM_MergeVersionsOfOneEntry(benchmark::State& state) {
    timeVersionsOfOneEntry(state, [](Storage& store, const std::string& stream) {
        return static_cast<bool>(store.applyChanges(stream, format::Crc::kChecked));
    });
}

// Loaded from a body.
void BM_LoadVersionsOfOneEntry(benchmark::State& state) {
    timeVersionsOfOneEntry(state, [](Storage& store, const std::string& body) {
        return store.load(body, format::Crc::kChecked);
    });
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeStoreBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeCurrentBlock)->Unit(benchmark::kMillisecond);
// Each family: every version full, one in eight, or only the first (all the others change it).
BENCHMARK(BM_MergeVersionsOfOneEntry)
    ->ArgsProduct({{500, 2000, 20000}, {1}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeVersionsOfOneEntry)
    ->ArgsProduct({{500, 2000, 20000}, {8}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeVersionsOfOneEntry)
    ->ArgsProduct({{500, 2000, 20000}, {1 << 30}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVersionsOfOneEntry)
    ->ArgsProduct({{5000, 20000, 100000}, {1}})
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moxel

BENCHMARK_MAIN();
