#include <QElapsedTimer>
#include <QRegularExpression>
#include <random>
#include "CloudFixture.h"
namespace {
class ScratchHeal : public CloudFixture {
  protected:
    ScratchHeal() : CloudFixture({"--hold-ms", "800", "--max-book", "12K"}) {}
};
TEST_F(ScratchHeal, Run) {
    twoComputers();
    use(first);
    const int64_t id = addCategory(*a, "Notes");
    ASSERT_TRUE(uploadsDone(*a));
    MoxelCloud::StartLongPoll(a);
    std::mt19937 random(9);
    std::string common;
    for (int i = 0; i < 1000; ++i) common += static_cast<char>('a' + random() % 26);
    QElapsedTimer all; all.start();
    int refusedShown = 0;
    for (int i = 0; i < 20; ++i) {
        rename(*a, id, common + std::to_string(i));
        QElapsedTimer one; one.start();
        bool seen = false;
        waitUntil([&] { if (!MoxelCloud::RefusalText(*a).isEmpty()) seen = true; return QDir(a->GetUploadFolder()).entryList(QDir::Files).isEmpty(); });
        refusedShown += seen;
        const auto listed = server.tool({"list-parts", "ann"});
        const auto m = QRegularExpression("parts ([0-9]+)\\tcopies ([0-9]+)\\tbytes ([0-9]+)").match(listed.out);
        std::printf("change %2d: sent in %5lld ms; server holds %s parts, %s copies, %s bytes%s\n", i, one.elapsed(), qPrintable(m.captured(1)), qPrintable(m.captured(2)), qPrintable(m.captured(3)), seen ? " (a refusal was shown meanwhile)" : "");
    }
    std::printf("all 20 in %lld ms; refusals shown during %d changes; state now '%s'\n", all.elapsed(), refusedShown, qPrintable(MoxelCloud::SyncStateText(*a)));
    const QString log = server.log();
    std::printf("server log: %lld refusals for bytes\n", log.count("would hold more bytes"));
    use(second);
    ASSERT_EQ(syncNow(b).status, 200u);
    std::printf("second computer: %s\n", nameOf(*b, id) == common + "19" ? "has the last change" : "MISSING");
}
}
