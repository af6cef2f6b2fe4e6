/*
 * Shows a read-only text between a heading and two buttons and reports whether the user accepted
 * it. The constructor builds everything, including the text that AgreementText reads from the
 * program's resources, so Execute only has to run the modal loop and turn its result into a bool.
 */
#include "ui/main/LicenseAgreementForm.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

#include "kit/RunModal.h"

TFormLicenseAgreement::TFormLicenseAgreement(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormLicenseAgreement"));
    setWindowTitle(QStringLiteral("License Agreement"));
    resize(544, 509);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("Panel1"));
    top->setFixedHeight(58);
    LbCaption1 = new QLabel(QStringLiteral("License Agreement"), top);
    LbCaption1->setObjectName(QStringLiteral("LbCaption1"));
    QFont heading = LbCaption1->font();
    heading.setBold(true);
    heading.setPixelSize(15);
    LbCaption1->setFont(heading);
    LbCaption2 = new QLabel(
        QStringLiteral("Please read the following important information carefully"), top);
    LbCaption2->setObjectName(QStringLiteral("LbCaption2"));
    auto* headings = new QVBoxLayout(top);
    headings->setContentsMargins(20, 9, 20, 4);
    headings->addWidget(LbCaption1);
    headings->addWidget(LbCaption2);

    LicensePro = new QPlainTextEdit(this);
    LicensePro->setObjectName(QStringLiteral("LicensePro"));
    LicensePro->setReadOnly(true);
    // Keeps keyboard focus out of the text, so it stays with the buttons; the text is scrolled
    // with the mouse.
    LicensePro->setFocusPolicy(Qt::NoFocus);
    LicensePro->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LicensePro->setPlainText(AgreementText());
    // frameFormat returns a copy, which is changed and then set back. This has to follow
    // setPlainText, which rebuilds the document with a new root frame and would lose a margin set
    // earlier.
    QTextFrameFormat margins = LicensePro->document()->rootFrame()->frameFormat();
    margins.setLeftMargin(20);
    LicensePro->document()->rootFrame()->setFrameFormat(margins);

    BtOK = new QPushButton(QStringLiteral("Accept"), this);
    BtOK->setObjectName(QStringLiteral("BtOK"));
    BtOK->setFixedSize(120, 25);
    BtOK->setDefault(true);
    BtCancel = new QPushButton(QStringLiteral("Decline"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setFixedSize(120, 25);
    connect(BtOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 20, 20, 20);
    bottom->setSpacing(20);
    bottom->addStretch();
    bottom->addWidget(BtOK);
    bottom->addWidget(BtCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    // The only stretch factor in this layout: when the window grows, the text takes the extra
    // height while the heading stays 58 high.
    layout->addWidget(LicensePro, 1);
    layout->addLayout(bottom);
}

// Tests for Accepted rather than for Rejected, so that any other result code counts as declined.
bool TFormLicenseAgreement::Execute() {
    return kit::runModal(*this) == QDialog::Accepted;
}

// Reads the resource anew on each call and decodes it as UTF-8. When it cannot be opened the
// result is an empty string, with no error reported.
QString TFormLicenseAgreement::AgreementText() {
    QFile file(QStringLiteral(":/texts/License.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
