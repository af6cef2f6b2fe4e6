/*
 * Drives the transaction widgets as a user would, by clicks, keys and direct calls of their
 * handlers, then checks both what they show and the values they hand back. Before each test init()
 * makes a fresh document with an empty undo history, and cleanup() waits for background work
 * before letting it go. Modal dialogs are steered by a handler that must be set before Execute()
 * runs, and answers to message boxes are queued before the click that raises them. The tests share
 * the document, the notification count and the static link opener, so these are reset between
 * tests.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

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
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/FrameTag.h"
#include "ui/transactions/FormCustomFields.h"
#include "ui/transactions/FormScheduler.h"
#include "ui/transactions/FrameAdvancedSettings.h"
#include "ui/transactions/FrameLink.h"
#include "ui/transactions/FramePermissions.h"

// The transaction editor's side panel, its chips and rows, and its two small dialogs.
class TransactionDialogsTest : public QObject, public ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    // Counts the DataChanged notifications since init(), which sets it back to 0 and installs the
    // handler that raises it.
    int notified = 0;
    QObject probe;

    // Stores a category under the kTags root, which is what makes it a tag, and returns the id
    // that transactions refer to it by.
    int64_t tag(const std::string& name) {
        moxel::Category c;
        c.categoryName = name;
        c.setParentId(moxel::CategoryDirectory::kTags);
        return doc->categories->add(c);
    }

    // Gives the texts of the ticked rows in row order, so callers compare against an ordered list.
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
            // A dialog still visible here was not closed by `play`, for instance because a failed
            // QCOMPARE returned early from it. It is then rejected, and schedule() returns nullopt
            // instead of a rule nobody confirmed.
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
        // Empties the history after the set-up, so that a test can count undo steps from zero.
        doc->storage->versionHistory().clearUndoRedo();
        notified = 0;
        kit::NotificationCenter::instance().setHandler(NotificationId::DataChanged, &probe,
                                                       [this] { ++notified; });
    }

    void cleanup() {
        // The worker gets up to ten seconds to finish before the document is released below.
        QVERIFY(kit::Worker::waitForIdle(10000));
        // The opener is static and may hold a lambda that refers to a local of the finished test,
        // so it must not outlive that test.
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
        // The whole double click, with its presses and releases, reports one change.
        QCOMPARE(changes, 1);

        TFrameTag tagChip(nullptr, nullptr, [](TFrameTag*) {});
        tagChip.Setup("Holiday", 5, 0, false);
        QTest::mouseDClick(&tagChip, Qt::LeftButton);
        QCOMPARE(tagChip.Exclude, uint8_t{0});
    }

    void theSchedulerEditsWeeklyAndMonthlyRules() {
        moxel::Schedule weekly;
        weekly.kind = moxel::kScheduleWeekly;
        // One bit per weekday, with Monday as bit 0: 21 is 1 + 4 + 16, so Monday, Wednesday and
        // Friday.
        weekly.weekdays = 21;
        auto result = schedule(weekly, [&](TFormScheduler& d) {
            QCOMPARE(ticked(*d.CheckBoxList), (QStringList{"Monday", "Wednesday", "Friday"}));
            // The same list serves more than one kind of rule: type 2 fills it with 12 rows, and
            // going back to type 1 must bring back the weekdays with their ticks.
            d.CBType->setCurrentIndex(2);
            d.CBTypeChange();
            QCOMPARE(d.CheckBoxList->count(), 12);
            d.CBType->setCurrentIndex(1);
            d.CBTypeChange();
            QCOMPARE(ticked(*d.CheckBoxList), (QStringList{"Monday", "Wednesday", "Friday"}));
            QCOMPARE(d.CheckBoxList->item(3)->text(), QString("Thursday"));
            // Row 6 is Sunday, bit 6, worth 64. Added to the 21 from before, the rule comes back
            // with 85.
            d.CheckBoxList->item(6)->setCheckState(Qt::Checked);
            d.CBEveryWeek->setCurrentIndex(2);
            d.BtOk->click();
        });
        QVERIFY(result);
        QCOMPARE(result->weekdays, uint8_t(21 | 64));
        // The parity equals the index chosen in CBEveryWeek.
        QCOMPARE(result->weekParity, uint8_t{2});

        // Monthly: the day codes 32 and 33 are "Last" and "Penultimate".
        const std::pair<uint16_t, QString> days[] = {
            {32, "Last"}, {33, "Penultimate"}, {0, "1"}, {15, "15"}};
        for (const auto& [code, text] : days) {
            moxel::Schedule monthly;
            monthly.kind = moxel::kScheduleMonthly;
            monthly.dayNumber = code;
            result = schedule(monthly, [&](TFormScheduler& d) {
                QCOMPARE(d.CBDayOfMonth->currentText(), text);
                d.BtOk->click();
            });
            // Day 0 is shown as "1" and comes back as 1, while 15, 32 and 33 come back as they
            // went in.
            QCOMPARE(result->dayNumber, code == 0 ? uint16_t{1} : code);
        }
    }

    void aRuleThatNeverOccursIsRefused() {
        moxel::Schedule weekly;
        weekly.kind = moxel::kScheduleWeekly;
        weekly.weekdays = 1;
        kit::MessageBox::setNextAnswer(kit::Ok);
        auto result = schedule(weekly, [&](TFormScheduler& d) {
            // Monday was the one day set (weekdays is 1), so unticking row 0 leaves no day at all.
            d.CheckBoxList->item(0)->setCheckState(Qt::Unchecked);
            d.BtOk->click();
            // A refused OK leaves the dialog open with its message shown. Cancel then closes it,
            // which is why no rule comes back.
            QVERIFY(d.isVisible());
            QCOMPARE(lastMessage(), QString("Choose at least one day of the week."));
            d.BtCancel->click();
        });
        QVERIFY(!result);

        // A typed step of 0 (or an end before the start) is refused too.
        moxel::Schedule daily;
        daily.kind = moxel::kScheduleDaily;
        // Two answers, one for each refusal below: first the step of 0, then the end date.
        kit::MessageBox::setNextAnswer(kit::Ok);
        kit::MessageBox::setNextAnswer(kit::Ok);
        result = schedule(daily, [&](TFormScheduler& d) {
            // The zero is typed key by key, so it reaches the field as a user's text and not
            // through setValue().
            d.EdEveryDay->selectAll();
            QTest::keyClick(d.EdEveryDay, Qt::Key_Delete);
            QTest::keyClicks(d.EdEveryDay, "0");
            d.BtOk->click();
            QVERIFY(d.isVisible());
            QVERIFY(lastMessage().contains("10,000"));
            d.EdEveryDay->setValue(3);
            // The end date is switched on first, then set to the day before the start.
            d.EdEndDate->setNull(false);
            d.EdEndDate->setDate(d.EdBeginDate->date().addDays(-1));
            d.BtOk->click();
            QCOMPARE(lastMessage(), QString("The end date is before the start date."));
            // With the end date null again the rule has no end, and the third OK goes through.
            d.EdEndDate->setNull(true);
            d.BtOk->click();
        });
        QVERIFY(result);
        // For a daily rule dayNumber carries the step in days, here 3, where a monthly rule keeps
        // its day code.
        QCOMPARE(result->dayNumber, uint16_t{3});
        QVERIFY(!result->hasEnd);
    }

    void renamingTheCustomFieldsIsOneUndoableStep() {
        TFormCustomFields dialog(nullptr);
        kit::setNextModalHandler([](QDialog& d) {
            auto& f = static_cast<TFormCustomFields&>(d);
            f.EdCustomField1->setText("Receipt");
            f.BtOk->click();
            return d.result();
        });
        QVERIFY(dialog.Execute(doc));
        QCOMPARE(doc->settings->getDBSettings()->customField1Caption, std::string("Receipt"));
        QCOMPARE(doc->storage->versionHistory().undoList().size(), size_t{1});
        QCOMPARE(doc->storage->undoActionType(), moxel::kActionEdit);
        // Polled, since the notification may arrive through the event loop after Execute() has
        // returned.
        QTRY_COMPARE(notified, 1);
        // Unchanged: nothing stored.
        TFormCustomFields again(nullptr);
        kit::setNextModalHandler([](QDialog& d) {
            static_cast<TFormCustomFields&>(d).BtOk->click();
            return d.result();
        });
        // Execute() still reports success when nothing changed. The undo list staying at one entry
        // shows that no second step was stored.
        QVERIFY(again.Execute(doc));
        QCOMPARE(doc->storage->versionHistory().undoList().size(), size_t{1});
    }

    void theSidePanelKeepsTagsLinksAndDates() {
        const int64_t holiday = tag("Holiday");
        const int64_t gone = tag("Gone");
        // The transaction below keeps the id of this removed tag, so the panel is given an id
        // without a category behind it.
        doc->categories->remove(gone);
        moxel::Transaction t;
        t.date = {20000, 0};
        t.setTags({holiday, gone});
        // The same link twice: repeated links are kept as two rows, unlike repeated tags.
        t.setLinks({"https://example.org/a", "https://example.org/a"});
        TFrameAdvancedSettings panel(nullptr);
        panel.SetTransaction(doc, t);
        panel.show();
        // A deleted tag shows no chip and is dropped on the way back.
        QCOMPARE(panel.Tags().size(), 1);
        QCOMPARE(panel.Links().size(), 2);
        QVERIFY(panel.EdDate->isNull());
        // Picking a tag shown already adds nothing.
        panel.AddTag(doc->categories->get(holiday));
        QCOMPARE(panel.Tags().size(), 1);
        panel.Tags().front()->BtDeleteClick();
        QCOMPARE(panel.Tags().size(), 0);
        panel.AddTag(doc->categories->get(holiday));
        QCOMPARE(panel.Tags().size(), 1);
        // An empty link adds nothing.
        panel.BtAddLinkClick();
        QCOMPARE(panel.Links().size(), 2);
        // Removes the first of the two equal links, so one is left in front of the file added
        // next.
        panel.Links().front()->BtDeleteClick();
        panel.EdLink->setText("/tmp/receipt.pdf");
        panel.BtAddLinkClick();
        QCOMPARE(panel.EdLink->text(), QString());
        // Amortisation buttons.
        const std::tuple<QString, bool, QString> steps[] = {{"", true, "1"},
                                                            {"999", true, "1000"},
                                                            {"1000", true, "1000"},
                                                            {"1", false, ""},
                                                            {"5", false, "4"}};
        // The value runs from 1 to 1000: going up from empty gives 1, going up from 1000 stays
        // there, and going down from 1 empties the field.
        for (const auto& [from, up, to] : steps) {
            panel.EdAmortization->setText(from);
            up ? panel.EdAmortizationRightButtonClick() : panel.EdAmortizationLeftButtonClick();
            QCOMPARE(panel.EdAmortization->text(), to);
        }
        panel.EdAmortization->setText("12");
        panel.EdDate->setNull(false);
        panel.EdDate->setDate(QDate(2025, 3, 1));
        panel.EdTax->setText("zz");
        moxel::Transaction back = t;
        // `t` never sets a tax, so the 0.0 checked below shows that this 7, already in the object
        // passed in, is not what GetTransaction() keeps.
        back.setTax(7);
        panel.GetTransaction(back);
        QCOMPARE(back.tags(), std::vector<int64_t>{holiday});
        QCOMPARE(back.links(),
                 (std::vector<std::string>{"https://example.org/a", "/tmp/receipt.pdf"}));
        QCOMPARE(back.amortization(), uint32_t{12});
        // Dates are stored as days since 1 January 1970, so 1 March 2025 is 20148.
        QCOMPARE(back.alternativeDate().days, int32_t(QDate(1970, 1, 1).daysTo(QDate(2025, 3, 1))));
        // A tax that is no number keeps the one the transaction had.
        QCOMPARE(back.tax(), 0.0);
        QVERIFY(panel.EdTax->toolTip().contains("zz"));
        // `back` still holds the date from the first call, so GetTransaction() has to clear it and
        // not merely leave it alone.
        panel.BtClearDateClick();
        panel.GetTransaction(back);
        QVERIFY(!back.hasAlternativeDate());
    }

    void aLinkOpensAtOnceOnlyForWebAndMail() {
        std::vector<QUrl> opened;
        // Stands in for the real opener and records each address, so that the clicks start no
        // browser or mail program.
        TFrameLink::Opener = [&](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        for (const char* link : {"https://example.org", "http://x.y/z", "mailto:a@b.c"}) {
            QVERIFY(TFrameLink::OpensAtOnce(link));
            TFrameLink row(nullptr, link, {});
            QTest::mouseClick(row.LbLink, Qt::LeftButton);
        }
        QCOMPARE(opened.size(), size_t{3});
        // A file path asks first and shows the target; No opens nothing.
        QVERIFY(!TFrameLink::OpensAtOnce("/home/me/receipt.pdf"));
        QVERIFY(!TFrameLink::OpensAtOnce("javascript:alert(1)"));
        TFrameLink file(nullptr, "/home/me/receipt.pdf", {});
        kit::MessageBox::setNextAnswer(kit::No);
        QTest::mouseClick(file.LbLink, Qt::LeftButton);
        // Still the three from the loop above: answering No added nothing.
        QCOMPARE(opened.size(), size_t{3});
        QCOMPARE(kit::MessageBox::shown().back().details, QString("/home/me/receipt.pdf"));
        kit::MessageBox::setNextAnswer(kit::Yes);
        QTest::mouseClick(file.LbLink, Qt::LeftButton);
        // The plain path is handed over as a local file URL.
        QCOMPARE(opened.back(), QUrl::fromLocalFile("/home/me/receipt.pdf"));
    }

    void aPermissionRowSwitchesOnlyWhatMayBeGranted() {
        TFramePermissions row(nullptr, {});
        row.Setup("Ann", 7, 0);
        QCOMPARE(row.Rights, (moxel::AccessRow{1, 1, 1, 1, 1, 1, 1, 1}));
        // Taking away viewing takes Permissions with it. Giving viewing back restores viewing
        // alone, and Create stays as it was throughout.
        QTest::mouseClick(row.LbViewing, Qt::LeftButton);
        QCOMPARE(row.Rights[TFramePermissions::View], uint8_t{0});
        QCOMPARE(row.Rights[TFramePermissions::Permissions], uint8_t{0});
        QTest::mouseClick(row.LbViewing, Qt::LeftButton);
        QCOMPARE(row.Rights[TFramePermissions::View], uint8_t{1});
        QCOMPARE(row.Rights[TFramePermissions::Permissions], uint8_t{0});
        QCOMPARE(row.Rights[TFramePermissions::Create], uint8_t{1});
        // The acting user may not grant deleting: the symbol does not switch.
        row.Grantable[TFramePermissions::Delete] = 0;
        // Grantable is plain data, so the labels have to be refreshed before the change shows as a
        // disabled symbol.
        row.UpdateLabels();
        QTest::mouseClick(row.LbDeleting, Qt::LeftButton);
        QCOMPARE(row.Rights[TFramePermissions::Delete], uint8_t{1});
        QVERIFY(!row.LbDeleting->isEnabled());
    }
};

// The generated main() runs the private slots. The .moc include below is needed because a Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TransactionDialogsTest)
#include "TransactionDialogsTest.moc"
