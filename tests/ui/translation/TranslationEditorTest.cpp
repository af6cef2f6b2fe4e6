// The translation editor as a user works with it: a window's texts listed, a typed translation
// saved and shared, the shipped one shown faintly in an empty cell, sorting and search, the
// ".strings" export of the untranslated texts; and the translation buttons of the windows that
// open it.

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "ShellFixture.h"
#include "kit/ButtonedEdit.h"
#include "kit/Color.h"
#include "kit/FileDialog.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "kit/Worker.h"
#include "ui/log/FormActionLog.h"
#include "ui/register/TemplatesForm.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"
#include "ui/translation/FormLocalization.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/FormUsers.h"

namespace {

// A ".strings" file read as the format defines it: "key" = "value"; per line, with \\, \", \n,
// \r and \t escapes inside the quotes. Fails on a line that does not read.
std::map<uint32_t, QString> readStrings(const QByteArray& bytes, bool* ok) {
    // *ok starts from the byte order mark check and is only lowered after that. A bad line is
    // skipped rather than ending the read, so the caller still gets the lines that did parse.
    std::map<uint32_t, QString> texts;
    *ok = bytes.startsWith("\xEF\xBB\xBF");
    const QString text = QString::fromUtf8(bytes.mid(3));
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        *ok = false;
    // Splitting here works because a line break inside a text is written as an escape. A bare \n
    // left in a line is not a separator and is refused further down.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        qsizetype at = 0;
        // Reads one quoted string starting at `at` and leaves `at` just past its closing quote, so
        // the next call carries on from there. For "45" = "User"; it moves from 0 to 4, the
        // separator takes it to 7, the value to 13, and what is left is the semicolon.
        const auto quoted = [&](QString* out) {
            if (at >= line.size() || line[at] != u'"')
                return false;
            for (++at; at < line.size(); ++at) {
                const QChar c = line[at];
                if (c == u'"') {
                    ++at;
                    return true;
                }
                if (c != u'\\') {
                    *out += c;
                    continue;
                }
                // Steps onto the escaped character; a backslash that ends the line has nothing to
                // escape and fails the string.
                if (++at >= line.size())
                    return false;
                switch (line[at].unicode()) {
                    case u'n': *out += u'\n'; break;
                    case u'r': *out += u'\r'; break;
                    case u't': *out += u'\t'; break;
                    case u'\\': *out += u'\\'; break;
                    case u'"': *out += u'"'; break;
                    default: return false;
                }
            }
            // The line ran out before a closing quote.
            return false;
        };
        QString key, value;
        // The && chain fixes the order: the value is read only once the key and the separator have
        // matched, and the comma expression moves past the separator's three characters first.
        // Anything after the semicolon fails the line.
        const bool read = quoted(&key) && line.mid(at, 3) == QStringLiteral(" = ") &&
                          (at += 3, quoted(&value)) && line.mid(at) == QStringLiteral(";");
        if (!read || line.contains(u'\n')) {
            *ok = false;
            continue;
        }
        // A repeated id overwrites the earlier text without touching *ok; comparing the number of
        // entries is what reveals it.
        texts[key.toUInt()] = value;
    }
    return texts;
}

// Reads the display text in the model's current row order, so one comparison checks sorting,
// filtering and the faint fallback text together.
QStringList column(const QTableView& grid, int c) {
    QStringList texts;
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        texts << grid.model()->index(r, c).data().toString();
    return texts;
}

}  // namespace

// init() rebuilds the language files, the store and the uploader before each test, because the
// store is a singleton whose state would otherwise carry over. Tests act on the editor inside
// modal handlers, since Execute does not return until the dialog is closed. QObject has to stay
// the first base for moc.
class TranslationEditorTest : public QObject, public ShellFixture {
    Q_OBJECT

    struct Upload {
        // Recorded as it arrives; no test compares it.
        int64_t id;
        QString language, window;
        std::map<uint32_t, std::string> texts;
    };
    // Filled by the uploader set in init() and emptied there too, so within a test the count adds
    // up over several runs of the editor.
    std::vector<Upload> uploads;

    // Runs an editor of `context`; `body` acts in it while it is open and returns the result.
    bool run(const QString& context, const std::function<void(TFormLocalization&)>& body,
             int result = QDialog::Rejected) {
        // Returns what Execute returns: true in the tests that close with Accepted, false for
        // Rejected. A QVERIFY that fails in `body` leaves only `body`; the handler still closes
        // the editor with `result` and the calling test goes on.
        TFormLocalization editor(nullptr);
        // Has to be set before Execute, which opens the dialog. Capturing by reference is enough
        // because the handler runs while this frame is alive.
        kit::setNextModalHandler([&](QDialog&) {
            body(editor);
            return result;
        });
        return editor.Execute(context, nullptr);
    }

  private slots:
    void initTestCase() { initProgram(); }

    void init() {
        initHome();
        const QString lang = AppSettings::GetProgramFolder() + "Lang/";
        // 3001 and 3002 have no German counterpart below, which makes them the two untranslated
        // texts of the export test. 3001 holds quotes and a backslash so that the escapes are
        // exercised on reading and on writing.
        writeFile(lang + "English.txt",
                  "\xEF\xBB\xBF\"1\" = \"OK\";\r\n\"2\" = \"Cancel\";\r\n\"45\" = \"User\";\r\n"
                  "\"1058\" = \"Invalid password!\";\r\n"
                  "\"3001\" = \"Say \\\"hi\\\" to C:\\\\Temp\";\r\n\"3002\" = \"Only English\";\r\n");
        // The German words are chosen so that the two columns sort differently: by English the ids
        // run 2, 1058, 1, 45, by German 2, 45, 1058, 1. A list sorted by the wrong column
        // therefore shows.
        writeFile(lang + "German.txt",
                  "\xEF\xBB\xBF\"1\" = \"Gut\";\r\n\"2\" = \"Abbrechen\";\r\n"
                  "\"45\" = \"Benutzer\";\r\n\"1058\" = \"Falsches Kennwort!\";\r\n");
        Localization& store = Localization::Instance();
        store.Init(lang, AppSettings::GetLocalizationFolder(), "English");
        store.SetLanguage("German");
        // Asking for a text under "Login" is what puts it in that window's list. These four ids
        // are the rows of the "Login" editor throughout the tests.
        for (const uint32_t id : {1u, 2u, 45u, 1058u})
            Localization::Translate("Login", id, QString());
        uploads.clear();
        // Takes the place of real sending: the tests look at what would have been shared.
        TFormLocalization::SetUploader([this](int64_t id, const QString& language,
                                              const QString& window,
                                              std::map<uint32_t, std::string> texts) {
            uploads.push_back({id, language, window, std::move(texts)});
        });
    }

    void cleanup() {
        // The uploader captured `this`, so it is taken out before the test object can go away.
        TFormLocalization::SetUploader({});
        Localization::Instance().SetLanguage("English");
        cleanupHome();
    }

    void listsTheWindowsTextsSortedByTheShippedTranslation() {
        run("Login", [](TFormLocalization& editor) {
            // isVisibleTo asks whether the button would show if the editor were shown, so the
            // answer does not depend on the dialog being on screen.
            QVERIFY(editor.BtTranslation->isVisibleTo(&editor));
            QVERIFY(!editor.BtExport->isVisibleTo(&editor));
            QVERIFY(editor.CBShare->isChecked());
            QCOMPARE(editor.windowTitle(), QString("Translation"));
            // This opening order gives the row numbers used in other tests: row 0 is id 2, row 1
            // is id 45, row 2 is id 1058 and row 3 is id 1.
            QCOMPARE(column(*editor.StringGrid, 0),
                     QStringList({"Cancel", "User", "Invalid password!", "OK"}));
            QCOMPARE(column(*editor.StringGrid, 1),
                     QStringList({"Abbrechen", "Benutzer", "Falsches Kennwort!", "Gut"}));
            const auto heading = [&](int c) {
                return editor.StringGrid->model()->headerData(c, Qt::Horizontal).toString();
            };
            QCOMPARE(heading(0), QString("Default"));
            // The arrow is part of the heading's text and stands on the sorted column alone; it
            // points up for ascending.
            QCOMPARE(heading(1), QString("German \u21E7"));
        });
    }

    // The grid is edited from the keyboard: typing, F2 and Enter open the focused row's
    // translation, Tab goes on to the next row's, Escape abandons the cell's edit and leaves the
    // dialog open, Enter in the grid never presses OK.
    void theGridIsEditedFromTheKeyboard() {
        // Both start as false and are checked after the dialog has closed, so a body that stops
        // early fails them as well.
        bool openAfterEnter = false, openAfterEscape = false;
        run(
            "Login",
            [&](TFormLocalization& editor) {
                // Without an active window there may be no focus widget, and the helpers below
                // send their keys to exactly that widget.
                editor.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&editor));
                QTableView* grid = editor.StringGrid;
                grid->setFocus();
                const auto key = [](Qt::Key k) {
                    QTest::keyClick(QApplication::focusWidget(), k, Qt::NoModifier);
                };
                // Each key to whatever has the keyboard, as a typist's keys go.
                const auto type = [](const QString& text) {
                    // The focus is looked up again for each character because it moves in the
                    // middle of the word: the "A" of "Ab" goes to the grid and opens the cell, the
                    // "b" goes to the line edit that has opened.
                    for (const QChar c : text)
                        QTest::keyClicks(QApplication::focusWidget(), QString(c));
                };
                // A cell's line edit is a child of the viewport, so focus below the viewport means
                // an edit is open. Focus on the grid itself does not count.
                const auto editing = [grid] {
                    const QWidget* focus = QApplication::focusWidget();
                    return focus && grid->viewport()->isAncestorOf(focus);
                };
                // The edit role holds the user's own text, without the shipped one that the
                // display role falls back to.
                const auto cell = [&](int row) {
                    return grid->model()->index(row, 1).data(Qt::EditRole).toString();
                };
                // Typing replaces the first row's translation (the focused cell on opening).
                type("Ab");
                // Opening, committing and closing an edit can take a turn of the event loop, so
                // these checks poll instead of looking once.
                QTRY_VERIFY(editing());
                // Tab commits and opens the next row's translation.
                key(Qt::Key_Tab);
                QTRY_COMPARE(cell(0), QString("Ab"));
                QTRY_COMPARE(grid->currentIndex(), grid->model()->index(1, 1));
                QTRY_VERIFY(editing());
                type("Zz");
                // Escape abandons that edit only.
                key(Qt::Key_Escape);
                QTRY_VERIFY(!editing());
                // Escape closes a QDialog when it reaches it, so a still visible editor shows that
                // the cell's edit used the key up.
                openAfterEscape = editor.isVisible();
                QVERIFY(cell(1) != "Zz");
                // F2 opens the cell, Enter commits it and stays in the grid.
                key(Qt::Key_F2);
                QTRY_VERIFY(editing());
                // Selecting everything makes the typing replace what the line edit opened with.
                // The cast relies on the cell being edited in a QLineEdit.
                qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectAll();
                type("Nutzer");
                key(Qt::Key_Return);
                QTRY_COMPARE(cell(1), QString("Nutzer"));
                // Enter outside an edit opens one too, not OK.
                QTRY_VERIFY(!editing());
                // The wait above matters: sent too early, this Return would go to the line edit
                // that is still closing and not to the grid.
                key(Qt::Key_Return);
                QTRY_VERIFY(editing());
                openAfterEnter = editor.isVisible();
                key(Qt::Key_Escape);
            },
            QDialog::Rejected);
        QVERIFY(openAfterEscape);
        QVERIFY(openAfterEnter);
    }

    // Most texts are asked for with their English default and are not in the English file: the
    // default is their English text.
    void textsAskedWithADefaultShowItAsTheirEnglishText() {
        // Id 16002 is in neither language file, so its default becomes the English text and the
        // German cell stays empty, which sorts first. Id 45 is in the English file, and there
        // "User" wins over the default "Someone".
        Localization::Translate("Hint", 16002, "Enter your password");
        Localization::Translate("Hint", 45, "Someone");
        run("Hint", [](TFormLocalization& editor) {
            QCOMPARE(column(*editor.StringGrid, 0), QStringList({"Enter your password", "User"}));
            QCOMPARE(column(*editor.StringGrid, 1), QStringList({"", "Benutzer"}));
        });
    }

    void aTypedTranslationIsSavedAndTheShippedOneShowsFaintly() {
        const bool accepted = run(
            "Login",
            [](TFormLocalization& editor) {
                QTableView& grid = *editor.StringGrid;
                // The colour is how a shipped text is told from a typed one: an untouched cell
                // displays "Benutzer" in this colour while its edit role is empty.
                const QColor faint = kit::toQColor(Utils::FaintTextColor(), QApplication::palette());
                const QModelIndex user = grid.model()->index(1, 1);
                QCOMPARE(user.data().toString(), QString("Benutzer"));
                QCOMPARE(user.data(Qt::ForegroundRole).value<QColor>(), faint);
                QCOMPARE(user.data(Qt::EditRole).toString(), QString());
                // Typed into the cell as a user does.
                grid.setCurrentIndex(user);
                grid.edit(user);
                // The view parents the cell's line edit to its viewport, which is where it can be
                // found.
                auto* typing = grid.viewport()->findChild<QLineEdit*>();
                QVERIFY(typing);
                QTest::keyClicks(typing, "Nutzer");
                QTest::keyClick(typing, Qt::Key_Return);
                // The commit that Enter triggers may be queued, so pending events run before the
                // cell is read.
                QCoreApplication::processEvents();
                QCOMPARE(user.data().toString(), QString("Nutzer"));
                // No foreground of its own means the normal text colour: the text is now the
                // user's.
                QVERIFY(!user.data(Qt::ForegroundRole).isValid());
                // A row set to its shipped text, and one cleared again: neither is kept.
                grid.model()->setData(grid.model()->index(3, 1), "Gut", Qt::EditRole);
                // Row 0 goes from empty to "Weg" and back to empty, after which the shipped
                // "Abbrechen" has to show again.
                grid.model()->setData(grid.model()->index(0, 1), "Weg", Qt::EditRole);
                grid.model()->setData(grid.model()->index(0, 1), QString(), Qt::EditRole);
                QCOMPARE(grid.model()->index(0, 1).data().toString(), QString("Abbrechen"));
                // Sorting by the shipped text keeps the edited row in its place.
                QCOMPARE(column(grid, 0).at(1), QString("User"));
            },
            QDialog::Accepted);
        QVERIFY(accepted);
        Localization& store = Localization::Instance();
        // Of the three rows touched, id 45 is kept, id 1 was typed equal to its shipped "Gut", and
        // id 2 was cleared; the last two leave no user text.
        QCOMPARE(store.GetUserText(45), QString("Nutzer"));
        QCOMPARE(store.GetUserText(1), QString());
        QCOMPARE(store.GetUserText(2), QString());
        // A user's text takes precedence over the shipped "Benutzer" as soon as the editor is
        // accepted.
        QCOMPARE(Localization::Translate("Login", 45, QString()), QString("Nutzer"));
        QVERIFY(bytesOf(AppSettings::GetLocalizationFolder() + "German.txt").contains("Nutzer"));
        // Only the text that differs from the shipped one is shared.
        QCOMPARE(uploads.size(), size_t(1));
        QCOMPARE(uploads.front().language, QString("German"));
        QCOMPARE(uploads.front().window, QString("Login"));
        QCOMPARE(uploads.front().texts, (std::map<uint32_t, std::string>{{45, "Nutzer"}}));

        // Without "Share with developers" nothing is sent; Cancel saves nothing.
        run(
            "Login",
            [](TFormLocalization& editor) {
                // A newly built editor reads the saved text back from the store.
                QCOMPARE(editor.StringGrid->model()->index(1, 1).data().toString(),
                         QString("Nutzer"));
                editor.CBShare->setChecked(false);
            },
            QDialog::Accepted);
        QCOMPARE(uploads.size(), size_t(1));
        // run() closes with Rejected by default, so the "Nein" typed for id 2 must not reach the
        // store.
        QVERIFY(!run("Login", [](TFormLocalization& editor) {
            editor.StringGrid->model()->setData(editor.StringGrid->model()->index(0, 1), "Nein",
                                                Qt::EditRole);
        }));
        QCOMPARE(Localization::Instance().GetUserText(2), QString());
    }

    void sortingAndSearch() {
        run("Login", [](TFormLocalization& editor) {
            QTableView& grid = *editor.StringGrid;
            // Emitting sectionClicked stands in for a mouse click, without depending on where the
            // header is laid out.
            QHeaderView& header = *grid.horizontalHeader();
            // The sorted column flips its direction; the other one takes the arrow and keeps it.
            emit header.sectionClicked(1);
            QCOMPARE(column(grid, 1),
                     QStringList({"Gut", "Falsches Kennwort!", "Benutzer", "Abbrechen"}));
            QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(),
                     QString("German \u21E9"));
            // The direction is descending since the first click and stays so when the sort moves
            // to column 0, and the arrow leaves the German heading.
            emit header.sectionClicked(0);
            QCOMPARE(column(grid, 0),
                     QStringList({"User", "OK", "Invalid password!", "Cancel"}));
            QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(),
                     QString("Default \u21E9"));
            QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QString("German"));

            // Case-insensitive, in the English, the shipped and the user's text.
            QTest::keyClicks(editor.EdSearch, "gU");
            // "gU" is found in the shipped "Gut", whose row is listed here by its English text
            // "OK".
            QCOMPARE(column(grid, 0), QStringList({"OK"}));
            editor.EdSearch->clear();
            QTest::keyClicks(editor.EdSearch, "us");
            QCOMPARE(column(grid, 0), QStringList({"User"}));
            // Typed after the "us" still in the field, so the search is for "uszz", which no row
            // holds. A grid without rows is disabled.
            QTest::keyClicks(editor.EdSearch, "zz");
            QCOMPARE(grid.model()->rowCount(), 0);
            QVERIFY(!grid.isEnabled());
            // The field's right button clears the search, which brings back all four rows and
            // enables the grid.
            emit editor.EdSearch->rightButtonClicked();
            QCOMPARE(grid.model()->rowCount(), 4);
            QVERIFY(grid.isEnabled());
        });
        // Both are remembered for the next opening.
        run("Login", [](TFormLocalization& editor) {
            // The sort column and its direction carry over to a new editor; the search does not,
            // as all four rows are listed.
            QCOMPARE(column(*editor.StringGrid, 0),
                     QStringList({"User", "OK", "Invalid password!", "Cancel"}));
        });
    }

    void sortingIsStableForEqualKeys() {
        TranslationModel model;
        // The ids are in order but the English texts are not, so breaking ties by English text
        // would put id 2 first.
        model.setRows({{1, "b", "same", ""}, {2, "a", "same", ""}, {3, "c", "same", ""}});
        // Descending must not be the ascending list reversed, which would give 3, 2, 1 for these
        // equal keys.
        for (const bool ascending : {true, false}) {
            model.show(QString(), 1, ascending);
            QCOMPARE(model.shownRow(0).id, 1u);
            QCOMPARE(model.shownRow(1).id, 2u);
            QCOMPARE(model.shownRow(2).id, 3u);
        }
    }

    void theUntranslatedTextsExportAsStringsThatReadBack() {
        // Set from inside the nested editor and checked after both have closed; if the second
        // editor never opens, these starting values fail the test.
        bool nestedButtons = false;
        int nestedRows = 0;
        run("Login", [&](TFormLocalization& editor) {
            // Set from within the first editor's handler, before the click below, because that
            // click opens the second editor modally and returns only when it closes.
            kit::setNextModalHandler([&](QDialog& shown) {
                auto& nested = static_cast<TFormLocalization&>(shown);
                nestedButtons = !nested.BtTranslation->isVisibleTo(&nested) &&
                                nested.BtExport->isVisibleTo(&nested);
                nestedRows = nested.StringGrid->model()->rowCount();
                // The answers to the file dialog and to the closing question are both laid out
                // before the click that asks for them. No keeps the file's location from being
                // opened.
                kit::FileDialog::setNextFileName(path("texts.txt"));
                kit::MessageBox::setNextAnswer(kit::No);
                nested.BtExport->click();
                return int(QDialog::Rejected);
            });
            editor.BtTranslation->click();
        });
        QVERIFY(nestedButtons);
        // The rows are 3001 and 3002, the ids of the English file without a German text; the other
        // four are translated.
        QCOMPARE(nestedRows, 2);
        const auto& request = kit::FileDialog::requests().back();
        QCOMPARE(request.folder,
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QCOMPARE(lastMessage(), QString("Export successful. Show file location?"));
        bool ok = false;
        // The chosen name was "texts.txt": the export adds its extension to the name instead of
        // replacing the one it has.
        const auto texts = readStrings(bytesOf(path("texts.txt.strings")), &ok);
        QVERIFY(ok);
        QCOMPARE(texts, (std::map<uint32_t, QString>{{3001, "Say \"hi\" to C:\\Temp"},
                                                     {3002, "Only English"}}));

        // Every text reads back as it was, whatever it holds.
        const std::vector<TranslationRow> rows = {
            {7, "two\nlines", "", ""},
            {8, "a \"quote\"; = \"x\"", "", ""},
            {9, "back\\slash\\", "", ""},
            {10, "cr\r\nlf\ttab", "", ""},
            {11, "", "", ""},
            {12, "Ünïcødé \u20AC", "", ""},
        };
        const QByteArray file = TFormLocalization::StringsFile(rows);
        // One line end per row, six here: the line break inside text 10 must appear escaped, or
        // the count would be seven. The empty text 11 gets its line as well.
        QCOMPARE(file.count("\r\n"), qsizetype(rows.size()));
        const auto back = readStrings(file, &ok);
        QVERIFY(ok);
        QCOMPARE(back.size(), rows.size());
        for (const TranslationRow& row : rows) QCOMPARE(back.at(row.id), row.baseText);
        // Without rows the file is just the byte order mark, which readStrings accepts too.
        QCOMPARE(TFormLocalization::StringsFile({}), QByteArray("\xEF\xBB\xBF"));
    }

    // Every window's translation button opens the editor for that window's texts.
    void theWindowsTranslationButtonsOpenTheEditor() {
        auto doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        // The template's content is no database, and creating the document from it is still
        // expected to succeed.
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
        // One entry per editor opened, in the order of the clicks: its number of rows, or a marker
        // when another dialog came up. Kept as strings so that a failure can print the whole list.
        QStringList opened;
        const auto expectEditor = [&] {
            kit::setNextModalHandler([&](QDialog& shown) {
                auto* editor = qobject_cast<TFormLocalization*>(&shown);
                opened << (editor ? QString::number(editor->StringGrid->model()->rowCount())
                                  : QString("not the editor"));
                return int(QDialog::Rejected);
            });
        };
        const auto clickIn = [&](QWidget& window) {
            // click() does nothing on a disabled button, so that is checked first. A failure here
            // returns from this lambda only, and the missing entry then also shows in the final
            // count.
            auto* button = window.findChild<QToolButton*>("BtTranslation");
            QVERIFY2(button && button->isEnabled(), qPrintable(window.objectName()));
            expectEditor();
            button->click();
        };
        // Two modal dialogs are nested: the window's handler clicks its button, and clickIn sets
        // the next handler for the editor this opens. The Execute call comes as a lambda because
        // each form takes different arguments.
        const auto inDialog = [&](auto& dialog, auto execute) {
            kit::setNextModalHandler([&](QDialog&) {
                clickIn(dialog);
                return int(QDialog::Rejected);
            });
            execute();
        };
        {
            TFormActionLog log(nullptr);
            inDialog(log, [&] { log.Execute(doc, 0, 0, {}); });
            TFormUsers users(nullptr);
            inDialog(users, [&] { users.Execute(doc); });
            TFormEditUser editor(nullptr);
            inDialog(editor, [&] { editor.Execute(doc, moxel::FixedId::kAdministrator); });
            TFormUserPermissions permissions(nullptr);
            inDialog(permissions, [&] { permissions.Execute(doc, {}); });
            TFormAccessRestrictions access(nullptr);
            inDialog(access, [&] { access.Execute(doc, {}); });
            TFormTemplates scheduler(nullptr);
            inDialog(scheduler, [&] { scheduler.Execute(doc); });
        }
        {
            // The frames are not modal, so no handler is needed for the window itself: it gets its
            // document and texts, and the button is clicked directly.
            TFrameReports reports(nullptr);
            reports.SetDocument(doc);
            reports.ApplyTexts();
            clickIn(reports);
            TFramePnLReport pnl(nullptr);
            pnl.SetDocument(doc);
            pnl.ApplyTexts();
            clickIn(pnl);
            TFrameTransactionsView view(nullptr);
            view.SetDocument(doc);
            view.ApplyTexts();
            clickIn(view);
        }
        // Six dialogs and three frames.
        QCOMPARE(opened.size(), 9);
        for (const QString& rows : opened) {
            QVERIFY2(rows != "not the editor", qPrintable(opened.join(',')));
            // An editor that opens without rows counts as a failure too.
            QVERIFY2(rows.toInt() > 0, qPrintable(opened.join(',')));
        }
        // Lets background work finish before the document goes away and cleanup() takes down the
        // home folder.
        QVERIFY(kit::Worker::waitForIdle(10000));
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TranslationEditorTest)
#include "TranslationEditorTest.moc"
