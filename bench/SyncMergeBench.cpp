// Merges a sync-changes file that holds many versions of one entry (an account renamed again and
// again by the administrator) into another copy of the book, and prints the time per version for
// a quarter, a half and the whole of the count, so that growth beyond linear shows as a rising
// ratio. Times are the process's CPU time, steady on a busy machine.
//   sync_merge_bench [versions=20000]

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "accounts/Account.h"
#include "book/DataBase.h"
#include "store/Storage.h"
#include "store/User.h"

using namespace moxel;

namespace {

double cpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Merged {
    double ms = 0;
    size_t fileBytes = 0;
    size_t refused = 0;
};

Merged mergeVersions(int versions) {
    DataBase here{nullptr};
    std::istringstream empty;
    here.open(empty, 0, "Administrator", "Custom field #1", "Custom field #2");
    std::ostringstream book;
    here.save(book);
    DataBase there{nullptr};
    std::istringstream in(book.str());
    there.load(in);
    there.setCurrentUser(FixedId::kAdministrator);

    Account account;
    account.accountName = "Savings";
    account.currencyId = 100000;
    const int64_t id = here.storage->addEntry(account);
    account.setId(id);
    for (int i = 1; i < versions; ++i) {
        account.accountName = "Savings " + std::to_string(i);
        here.storage->updateEntry(account);
    }
    std::ostringstream file;
    here.writeSyncFile(file);
    Merged merged;
    merged.fileBytes = file.str().size();
    std::istringstream changes(file.str());
    MergeResult result;
    const double start = cpuMilliseconds();
    result = there.readSyncFile(changes);
    merged.ms = cpuMilliseconds() - start;
    merged.refused = result.refused;
    return merged;
}

}  // namespace

int main(int argc, char** argv) {
    const int versions = argc > 1 ? std::atoi(argv[1]) : 20000;
    User::useFastPasswordHashing(true);
    const Merged quarter = mergeVersions(versions / 4);
    const Merged half = mergeVersions(versions / 2);
    const Merged whole = mergeVersions(versions);
    auto perVersion = [](const Merged& m, int n) { return m.ms * 1000.0 / n; };
    std::printf("versions of one entry merged from a sync file (CPU time)\n");
    for (const auto& [n, m] : {std::pair{versions / 4, quarter}, std::pair{versions / 2, half},
                               std::pair{versions, whole}}) {
        std::printf("  %6d versions, %8zu bytes: %9.1f ms, %6.2f us per version, %zu refused\n", n,
                    m.fileBytes, m.ms, perVersion(m, n), m.refused);
    }
    std::printf("per-version time, whole to quarter: %.2f (1 is linear)\n",
                perVersion(whole, versions) / perVersion(quarter, versions / 4));
    return 0;
}
