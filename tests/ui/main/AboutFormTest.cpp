/*
 * Checks the texts, links and translator credit of the about box, and the ways in which the
 * license agreement can be accepted or refused. A modal handler acts for the user wherever a
 * dialog is executed; the other tests only build the window and read its labels. Tests with a
 * language of their own write its file first, then select it, then build the window, and that
 * order matters.
 */
#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ShellFixture.h"
#include "kit/RunModal.h"
#include "kit/WebPage.h"
#include "ui/main/AboutForm.h"
#include "ui/main/LicenseAgreementForm.h"

class AboutFormTest : public QObject, ShellFixture {
    Q_OBJECT

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void theBoxShowsTitleVersionAndCopyright() {
        // Closes the box at once. The object outlives Execute, so its labels can still be read
        // afterwards.
        kit::setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
        TFormAbout about(nullptr);
        about.Execute(nullptr);
        QCOMPARE(about.windowTitle(), QString("About"));
        QCOMPARE(about.ProductName->text(), QString("Moxel Finance Pro"));
        QCOMPARE(about.LbVersion->text(), AppSettings::GetVersion());
        // The year is taken from the clock, so the check holds in any year.
        QVERIFY(about.Copyright->text().contains(QString::number(QDate::currentDate().year())));
        QCOMPARE(about.LbRightsReserved->text(), QString("All rights reserved"));
        QCOMPARE(about.BtClose->text(), QString("Close"));
        // English credits no translator; the labels keep their places.
        QVERIFY(about.LbTranslation->text().isEmpty());
        QVERIFY(about.LbTranslatorName->text().isEmpty());
        // isHidden is false unless the label itself was hidden, so it can be asked even though the
        // window is already closed.
        QVERIFY(!about.LbTranslatorName->isHidden());
    }

    void aLanguageFileCreditsItsTranslator() {
        writeFile(AppSettings::GetProgramFolder() + "Lang/Testish.txt",
                  "\"10002\" = \"Translation:\";\r\n\"10003\" = \"A. Translator\";\r\n");
        Localization::Instance().SetLanguage("Testish");
        TFormAbout about(nullptr);
        QCOMPARE(about.LbTranslation->text(), QString("Translation:"));
        QCOMPARE(about.LbTranslatorName->text(), QString("A. Translator"));
    }

    void theLinksOpenTheirPages() {
        TFormAbout about(nullptr);
        // The signal is sent by hand with no address in it, so the page that opens must be the
        // form's own choice.
        emit about.CompanyURL->linkActivated(QString());
        emit about.lbIcons->linkActivated(QString());
        QCOMPARE(kit::requestedWebPages(),
                 QStringList({TFormAbout::HomePageAddress(), TFormAbout::IconsAddress()}));
    }

    // Each row is a way to end the dialog and the result expected from Execute; only the button
    // and the Enter key count as consent.
    void theAgreementIsAcceptedOnlyByAccept_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Accept") << "accept" << true;
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Decline") << "decline" << false;
        QTest::newRow("Esc") << "escape" << false;
        QTest::newRow("close box") << "close" << false;
    }
    void theAgreementIsAcceptedOnlyByAccept() {
        QFETCH(QString, action);
        QFETCH(bool, accepted);
        kit::setNextModalHandler([&](QDialog& dialog) {
            // The cast holds because the agreement is the only dialog this test executes.
            auto& form = static_cast<TFormLicenseAgreement&>(dialog);
            if (action == "accept")
                form.BtOK->click();
            else if (action == "enter")
                QTest::keyClick(&form, Qt::Key_Return);
            else if (action == "decline")
                form.BtCancel->click();
            else if (action == "escape")
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                form.close();
            // Hands back the result the form set itself, so that Execute sees the effect of the
            // click or key and not a fixed answer.
            return form.result();
        });
        TFormLicenseAgreement agreement(nullptr);
        QCOMPARE(agreement.Execute(), accepted);
    }

    void theAgreementIsTheSameInEveryLanguage() {
        // The language file replaces text 1 with a word that must not turn up: title and buttons
        // stay English.
        writeFile(AppSettings::GetProgramFolder() + "Lang/Testish.txt", "\"1\" = \"Jawohl\";\r\n");
        Localization::Instance().SetLanguage("Testish");
        TFormLicenseAgreement agreement(nullptr);
        QCOMPARE(agreement.windowTitle(), QString("License Agreement"));
        QCOMPARE(agreement.BtOK->text(), QString("Accept"));
        QCOMPARE(agreement.BtCancel->text(), QString("Decline"));
        QVERIFY(agreement.LicensePro->toPlainText().startsWith("MOXEL FINANCE END-USER LICENSE"));
        QVERIFY(agreement.LicensePro->isReadOnly());
    }
};

QTEST_MAIN(AboutFormTest)
#include "AboutFormTest.moc"
