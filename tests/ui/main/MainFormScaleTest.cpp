// The main window on a 1600 x 1000 screen that the desktop scales by 1.5 (1066 x 666 logical
// pixels): a restored window fits the screen with its frame, and the tool bar shows every command.
// The screen and the scale are this program's own: it sets them before the application starts.

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include "ShellFixture.h"
#include "kit/WindowGeometry.h"
#include "services/SettingsKeys.h"
#include "ui/main/MainForm.h"
#include "ui/treeview/TimeIntervalFrame.h"

using namespace AppSettings::Keys;

// Run by QTest::qExec in main. QObject has to stay the first base, as moc requires, and
// ShellFixture is inherited privately. opened starts a window on a book, hidden measures its tool
// bars, and the two tests that have a _data function run once for each row of it.
class MainFormScaleTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> opened(int fontSize) {
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kStartDate, 45000);
        AppSettings::SetFontSize(AppSettings::GetIniFile(), fontSize);
        auto form = std::make_unique<TFormMain>();
        form->CommandLine = {makeBook("Books.mfd")};
        form->show();
        // Called by hand, the activation starts the opening of the book on the command line. A
        // failure to open ends the program through qFatal, because QVERIFY returns without a value
        // and so cannot be used in a function that returns a window.
        form->ApplicationEventsActivate();
        // The book opens on a worker.
        if (!QTest::qWaitFor([&] { return !form->IsBusy(); }, 60000) || !form->Document)
            qFatal("the book did not open");
        return form;
    }

    // Commands the tool bar hides behind its chevron or cuts off.
    static QStringList hidden(TFormMain& form) {
        QStringList faults;
        for (QToolBar* bar : {form.ToolBar1, form.ToolBar2}) {
            // This is the object name Qt gives a tool bar's own extension button. Qt shows that
            // button when the actions do not fit, so its visibility is the sign of an overflow.
            const auto* chevron = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            if (chevron && chevron->isVisible())
                faults << bar->objectName() + " overflows" +
                              QString(" %1x%2 hint %3x%4 o%5 w%6")
                                  .arg(bar->width())
                                  .arg(bar->height())
                                  .arg(bar->sizeHint().width())
                                  .arg(bar->sizeHint().height())
                                  .arg(int(bar->orientation()))
                                  .arg(form.width());
            for (QAction* command : bar->actions()) {
                const QWidget* button = bar->widgetForAction(command);
                // Left out where the "More" button offers it by name.
                if (!command->isVisible() && (button == form.BtMore) != form.BtMore->isVisible())
                    continue;
                // Two coordinate systems meet here. The button's place is mapped to the window
                // before it is compared with the window's rectangle, while button->geometry() is
                // relative to the bar already and is compared with the bar's own rectangle. A
                // button must lie whole inside both.
                const QRect place(button->mapTo(&form, QPoint(0, 0)), button->size());
                if (!button->isVisible() || !form.rect().contains(place) ||
                    !bar->rect().contains(button->geometry()))
                    faults << command->objectName();
            }
        }
        if (form.ToolBar1->geometry().intersects(form.IntervalPanel->geometry()) ||
            form.IntervalPanel->geometry().intersects(form.ToolBar2->geometry()))
            faults << "overlapping";
        const QWidget* caption = form.FrameTimeInterval1->BtInterval;
        const QRect place(caption->mapTo(&form, QPoint(0, 0)), caption->size());
        if (!form.rect().contains(place) || caption->width() < caption->sizeHint().width())
            faults << "the period";
        return faults;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void theScreenIsScaled() {
        const QSize logical = QGuiApplication::primaryScreen()->geometry().size();
        // 1600 / 1.5 is 1066.67 and 1000 / 1.5 is 666.67, so either neighbouring whole number is
        // right, depending on rounding. The tolerance takes 1066 to 1068 and 666 to 668. If this
        // test fails, the sizes checked by the others mean little.
        QVERIFY(qAbs(logical.width() - 1067) <= 1 && qAbs(logical.height() - 667) <= 1);
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    }

    void theRestoredWindowFitsTheScreenWithItsFrame_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("the default 1100 x 700") << 1100 << 700;
        QTest::newRow("the screen's size") << 1066 << 666;
        QTest::newRow("larger than the screen") << 3000 << 2000;
        QTest::newRow("small") << 700 << 450;
    }
    void theRestoredWindowFitsTheScreenWithItsFrame() {
        QFETCH(int, width);
        QFETCH(int, height);
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowWidth, width);
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowHeight, height);
        TFormMain form;
        form.Activated = true;  // no start-up: only the window's place is looked at
        const QRect available = form.screen()->availableGeometry();
        // Before the window is shown the desktop has given it no frame, so the expected margins
        // are added to the bare geometry. Once it is exposed, frameGeometry() holds the real frame
        // and is checked instead.
        auto withFrame = [&] {
            return form.geometry().marginsAdded(kit::WindowGeometry::frameMargins(form));
        };
        QVERIFY2(available.contains(withFrame()), "before it is shown");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY2(available.contains(form.frameGeometry()),
                 qPrintable(QString("shown: %1,%2 %3x%4 in %5x%6")
                                .arg(form.frameGeometry().x())
                                .arg(form.frameGeometry().y())
                                .arg(form.frameGeometry().width())
                                .arg(form.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        // Fitting the screen must not widen a window: the row of 700 may end wider than 700 only
        // if the minimum width is larger.
        QVERIFY(form.width() <= std::max(width, form.minimumWidth()));
    }

    void theToolbarShowsEveryCommand_data() {
        QTest::addColumn<int>("fontSize");
        QTest::newRow("font 10") << 10;
        QTest::newRow("font 11") << 11;
    }
    void theToolbarShowsEveryCommand() {
        QFETCH(int, fontSize);
        auto form = opened(fontSize);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY2(hidden(*form).isEmpty(), qPrintable(hidden(*form).join("; ")));
        form->FrameTimeInterval1->BtIntervalAll->trigger();
        QTRY_VERIFY2(hidden(*form).isEmpty(), qPrintable(hidden(*form).join("; ")));
        form->Document.reset();
    }
};

int main(int argc, char** argv) {
    // A laptop screen: 1600 x 1000 pixels, its desktop frame around each window.
    QTemporaryDir folder;
    QFile screen(folder.filePath("screen.json"));
    if (!screen.open(QIODevice::WriteOnly))
        return 1;
    screen.write(R"({"windowFrameMargins": true, "screens": [{"name": "Laptop", "x": 0, "y": 0,
                  "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    screen.close();
    // Both variables must be set before the QApplication is constructed, since Qt reads the
    // platform and the scale there. The JSON file is closed first, so that it is written out in
    // full, and the temporary folder is declared before the application and therefore outlives it.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen.fileName()));
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    MainFormScaleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormScaleTest.moc"
