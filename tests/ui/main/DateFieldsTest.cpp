// Every date field of every dialog takes a whole date typed into it, however the person entered
// it: by a click wherever it lands (on the day, past the text, on the time) or by Tab. Keys go
// where the window system sends them (Typist.h).

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

#include "EveryDialog.h"
#include "SampleBook.h"
#include "ShellFixture.h"
#include "Typist.h"

namespace {

// `date` as a person types it: day, month and year in the order of the locale's short date,
// with slashes.
QString numeric(const QLocale& locale, QDate date) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::vector<std::pair<qsizetype, int>> parts = {
        {format.indexOf(u'd'), date.day()}, {format.indexOf(u'M'), date.month()}, {format.indexOf(u'y'), date.year()}};
    std::sort(parts.begin(), parts.end());
    QStringList texts;
    for (const auto& [at, value] : parts) texts << QString::number(value);
    return texts.join(u'/');
}

// Enters each date field of `window` in each way and types a date (the 25th of the month after
// the one shown, or before it where no later day is allowed, in the locale's order); says where
// the field did not take it.
QStringList typeIntoDateFields(QWidget& window, const QString& where) {
    QStringList faults;
    QList<QPointer<QDateTimeEdit>> fields;
    for (QDateTimeEdit* field : window.findChildren<QDateTimeEdit*>())
        if (field->isVisible() && field->isEnabled() && !field->isReadOnly() &&
            (field->displayedSections() & QDateTimeEdit::DateSections_Mask))
            fields << field;
    for (const QPointer<QDateTimeEdit>& field : fields)
        for (const double at : {0.02, 0.6, 0.97, -1.0}) {  // -1: entered by Tab
            if (!window.isVisible() || !field || !field->isVisible())
                break;
            const QString name = where + " " + field->objectName() +
                                 (at < 0 ? QString(" by Tab") : " by a click at " + QString::number(at));
            const QDate first(field->date().year(), field->date().month(), 1);
            QDate wanted = first.addMonths(1).addDays(24);
            if (wanted > field->maximumDate())  // a field that takes no later day
                wanted = first.addMonths(-1).addDays(24);
            auto* line = field->findChild<QLineEdit*>();
            field->window()->setFocus();  // the field left first
            if (at < 0)
                field->setFocus(Qt::TabFocusReason);
            else
                QTest::mouseClick(line, Qt::LeftButton, {},
                                  QPoint(int(line->width() * at), line->height() / 2));
            if (!QTest::qWaitFor([&] { return field->hasFocus(); }, 2000)) {
                faults << name + ": takes no focus";
                continue;
            }
            typist::type(numeric(field->locale(), wanted));
            typist::stroke(Qt::Key_Tab);
            if (!field)
                break;
            if (field->date() != wanted)
                faults << name + ": shows " + field->date().toString(Qt::ISODate) + ", not " +
                              wanted.toString(Qt::ISODate);
        }
    return faults;
}

}  // namespace

class DateFieldsTest : public QObject, ShellFixture {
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
        form = openSampleInActiveWindow(file);
        QVERIFY(form);
    }
    void cleanup() {
        form.reset();
        cleanupHome();
    }

    void everyDialogsDateFieldsTakeAWholeDate() {
        int fields = 0;
        const QStringList faults =
            walkEveryDialog(form->Document, ids, [&](QDialog& shown, const QString& name) {
                fields += int(shown.findChildren<QDateTimeEdit*>().size());
                return typeIntoDateFields(shown, name);
            });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY(fields > 10);
    }
};

QTEST_MAIN(DateFieldsTest)
#include "DateFieldsTest.moc"
