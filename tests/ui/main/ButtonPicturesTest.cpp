// Every window's buttons show what they do: the main window on each of its pages, and every
// dialog the program opens, each looked over for a button with neither text nor a picture that
// draws (a picture asked for by a name the shipped table lacks draws nothing).

#include <QAction>
#include <QActionGroup>
#include <QTemporaryDir>
#include <QTest>

#include "BlankButtons.h"
#include "EveryDialog.h"
#include "SampleBook.h"
#include "ShellFixture.h"

class ButtonPicturesTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;
    SampleEntries ids;

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        const QString file = makeBook("Books.mfd");
        ids = addSampleEntries(file);
        QVERIFY(ids.budget != 0);
        form = openInMainWindow(file);
        QVERIFY(form);
    }
    void cleanup() {
        form.reset();
        cleanupHome();
    }

    void everyPageOfTheMainWindowShowsItsButtons() {
        QStringList found;
        for (QAction* page : form->PageButtons->actions()) {
            page->trigger();
            QApplication::processEvents();
            found << blank::buttons(*form);
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
    }

    void everyDialogShowsItsButtons() {
        QStringList found;
        QString name;
        const QTemporaryDir folder;
        for (const DialogRun& dialog :
             everyDialog(form->Document, ids, QDir(folder.path()), [&](QDialog& shown) {
                 for (const QString& blank : blank::buttons(shown)) found << name + ": " + blank;
             })) {
            name = dialog.name;
            dialog.run();
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
    }
};

QTEST_MAIN(ButtonPicturesTest)
#include "ButtonPicturesTest.moc"
