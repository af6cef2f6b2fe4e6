// The coherence session of the main window (ui_coherence_test) over more seeds and longer runs:
//   coherence_bench [first seed] [seeds] [operations] [transactions]
// prints each seed's outcome and the time it took; exits non-zero when a page differed.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "CoherenceRun.h"
#include "kit/TestMode.h"
#include "services/AppSettings.h"
#include "services/CloudClient.h"
#include "store/User.h"
#include "ui/common/PopupListEx.h"
#include "ui/common/ResourcesForm.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(name).toUtf8());
    QApplication app(argc, argv);
    QDir(home.path()).mkpath("program");
    AppSettings::SetProgramFolder(home.filePath("program"));
    AppSettings::ReleaseIniFile();
    // The start-up update check asks a closed local port: no network is waited for.
    for (QStringView key : {MoxelCloud::Keys::kWebHost, MoxelCloud::Keys::kRegionalWebHost})
        AppSettings::GetIniFile().writeString(MoxelCloud::Keys::kSection, key,
                                              QStringLiteral("https://127.0.0.1:9"));
    kit::setTestMode(true);
    TFormResources resources;
    TPopupListEx::Instance();
    moxel::User::useFastPasswordHashing(true);

    const uint32_t first =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 100;
    const int seeds = argc > 2 ? std::atoi(argv[2]) : 20;
    const int operations = argc > 3 ? std::atoi(argv[3]) : 400;
    const int64_t transactions = argc > 4 ? std::atoll(argv[4]) : 5000;
    int failed = 0;
    for (int i = 0; i < seeds; ++i) {
        const uint32_t seed = first + static_cast<uint32_t>(i);
        const QString folder = home.filePath(QString("seed-%1").arg(seed));
        QDir().mkpath(folder);
        QElapsedTimer clock;
        clock.start();
        const QString outcome = coherence::run({seed, operations, transactions}, folder);
        std::printf("seed %u: %s (%lld ms)\n", seed,
                    outcome.isEmpty() ? "every page in step" : qPrintable(outcome),
                    static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        failed += !outcome.isEmpty();
    }
    std::printf("%d of %d seeds differed\n", failed, seeds);
    return failed == 0 ? 0 : 1;
}
