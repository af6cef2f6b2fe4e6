#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "CategorySearchController.h"
#include "FormCustomFields.h"
#include "FormScheduler.h"
#include "FrameAdvancedSettings.h"
#include "FrameLink.h"
#include "FrameTag.h"
#include "ShellFixture.h"
#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/NullableDateEdit.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Worker.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/VersionHistory.h"

// The transaction editor's side panel, its chips and rows, and its two small dialogs.
class TransactionDialogsTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    int notified = 0;
    QObject probe;

    int64_t tag(const std::string& name) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(moxel::CategoryDirectory::kTags);
        return doc->categories->add(c);
    }

    static QStringList ticked(const QListWidget& list) {
        QStringList names;
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->checkState() == Qt::Checked)
                names << list.item(i)->text();
        return names;
    }

    // Runs the scheduler on `rule` with `play` acting; the rule handed back, when confirmed.
    std::optional<moxel::Schedule> schedule(const moxel::Schedule& rule,
                                            const std::function<void(TFormScheduler&)>& play) {
        TFormScheduler dialog(nullptr);
        kit::setNextModalHandler([&](QDialog& d) {
            play(static_cast<TFormScheduler&>(d));
            return d.isVisible() ? int(QDialog::Rejected) : d.result();
        });
        if (!dialog.Execute(doc, rule))
            return std::nullopt;
        return dialog.GetSchedule();
    }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        doc->storage->versionHistory().clearUndoRedo();
        notified = 0;
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                       [this] { ++notified; });
    }

    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        TFrameLink::Opener = nullptr;
        doc.reset();
        cleanupHome();
    }

    void aTagChipIgnoresADoubleClickAFilterChipInverts() {
        int changes = 0;
        TFrameTag filterChip(
            nullptr, [&](TFrameTag*) { ++changes; }, [](TFrameTag*) {});
        filterChip.FilterList.push_back(moxel::FilterItem{});
        filterChip.Setup("Food", 0, 0, true);
        QTest::mouseDClick(&filterChip, Qt::LeftButton);
        QCOMPARE(filterChip.Exclude, uint8_t{1});
        QCOMPARE(changes, 1);

        TFrameTag tagChip(nullptr, nullptr, [](TFrameTag*) {});
        tagChip.Setup("Holiday", 5, 0, false);
        QTest::mouseDClick(&tagChip, Qt::LeftButton);
        QCOMPARE(tagChip.Exclude, uint8_t{0});
    }
};

QTEST_MAIN(TransactionDialogsTest)
#include "TransactionDialogsTest.moc"
