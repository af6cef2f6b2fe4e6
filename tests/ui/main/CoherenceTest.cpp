// The main window on a generated book through a seeded random session of a hundred and more
// operations: after each one, every figure of the page shown equals what a page built afresh over
// the same book shows. A failure names the seed and the first operation after which they differ;
// bench/coherence_bench runs more seeds.

#include <QTest>

#include "CoherenceRun.h"
#include "ShellFixture.h"
#include "kit/Worker.h"

class CoherenceTest : public QObject, ShellFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() {
        // The description suggestions are prepared at the lowest priority; on a machine busy with
        // the other tests they may take many seconds to end, and they do end.
        QVERIFY(kit::Worker::waitForIdle(120000));
        cleanupHome();
    }

    void everyPageShowsTheBookAfterEveryOperation_data() {
        QTest::addColumn<uint32_t>("seed");
        for (uint32_t seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }
    void everyPageShowsTheBookAfterEveryOperation() {
        QFETCH(uint32_t, seed);
        QVERIFY(QDir().mkpath(path("session")));
        const QString failed = coherence::run({seed, 150, 1500}, path("session"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
};

QTEST_MAIN(CoherenceTest)
#include "CoherenceTest.moc"
