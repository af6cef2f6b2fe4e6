/*
 * Lays out a dialog in two columns, a white strip with the logo beside a stack of labels over a
 * button row, and shows it modally. The constructor builds the widgets and sets the texts that
 * stay for the life of the box. The window title, the rights line, the Close caption and the
 * translation hint come from ApplyTexts, which Execute calls before showing the box and which the
 * translation button gets as its callback. Both links take their address from the static address
 * functions, once when the label is built and again on a click.
 */
#include "ui/main/AboutForm.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/RunModal.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/SiteTexts.h"
#include "ui/common/FormParts.h"
#include "ui/translation/TranslationButton.h"

namespace {

// Shared by ApplyTexts and the translation button, so that both refer to the same group of texts.
const QString kContext = QStringLiteral("About");
constexpr int kLogoSize = 96;

QLabel* stacked(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// Makes a label whose text is one link. Address and text are escaped because they go into rich
// text, where a quote or an ampersand in the address could otherwise break the tag. The label is
// not set to open external links itself, so a click only emits linkActivated and the caller has to
// connect that signal.
QLabel* link(QWidget* parent, const QString& name, const QString& address, const QString& text) {
    QLabel* label = stacked(parent, name);
    label->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setCursor(Qt::PointingHandCursor);
    label->setWordWrap(true);
    return label;
}

QPixmap logo() {
    QSvgRenderer renderer(QStringLiteral(":/texts/moxel-finance.svg"));
    QPixmap pixmap(kLogoSize, kLogoSize);
    // A new pixmap starts with undefined content; without this fill, garbage could show wherever
    // the drawing leaves the square uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

QString TFormAbout::HomePageAddress() {
    return Utils::GetHomePageUrl();
}

QString TFormAbout::IconsAddress() {
    return QStringLiteral("https://tabler.io/icons");
}

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormAbout"));
    resize(474, 324);

    auto* side = new QFrame(this);
    side->setObjectName(QStringLiteral("Panel1"));
    // Less the layout's margins of 20 on both sides, 138 leaves 98 for the logo of 96.
    side->setFixedWidth(138);
    // A child widget does not fill its own background by default, so without this the white
    // palette below would not show.
    side->setAutoFillBackground(true);
    QPalette white = side->palette();
    white.setColor(QPalette::Window, Qt::white);
    side->setPalette(white);
    side->setFrameShape(QFrame::NoFrame);
    Image = new QLabel(side);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setFixedSize(kLogoSize, kLogoSize);
    Image->setPixmap(logo());
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(20, 20, 20, 20);
    sideLayout->addWidget(Image);
    sideLayout->addStretch();

    auto* stack = new QWidget(this);
    stack->setObjectName(QStringLiteral("StackPanel1"));
    ProductName = stacked(stack, QStringLiteral("ProductName"));
    QFont title = ProductName->font();
    title.setBold(true);
    title.setPixelSize(21);
    ProductName->setFont(title);
    ProductName->setText(QStringLiteral("Moxel Finance Pro"));
    LbVersion = stacked(stack, QStringLiteral("LbVersion"));
    LbVersion->setText(AppSettings::GetVersion());
    auto* spacer = new QWidget(stack);
    spacer->setObjectName(QStringLiteral("Panel3"));
    spacer->setFixedHeight(20);
    Copyright = stacked(stack, QStringLiteral("Copyright"));
    Copyright->setText(
        QStringLiteral("Copyright \u00a9 %1 Moxel Finance").arg(QDate::currentDate().year()));
    CompanyURL = link(stack, QStringLiteral("CompanyURL"), HomePageAddress(), HomePageAddress());
    LbRightsReserved = stacked(stack, QStringLiteral("LbRightsReserved"));
    lbIcons = link(stack, QStringLiteral("lbIcons"), IconsAddress(),
                   QStringLiteral("Icons by Tabler Icons"));
    LbTranslation = stacked(stack, QStringLiteral("LbTranslation"));
    LbTranslatorName = stacked(stack, QStringLiteral("LbTranslatorName"));
    // The handlers take no argument: the address carried by the signal is dropped and they ask the
    // address functions again.
    connect(CompanyURL, &QLabel::linkActivated, this, &TFormAbout::CompanyURLClick);
    connect(lbIcons, &QLabel::linkActivated, this, &TFormAbout::lbIconsClick);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(20, 20, 20, 0);
    stackLayout->setSpacing(4);  // 4 at a scale factor of 1
    // The order of this list is the order on screen, from top to bottom. The casts are needed
    // because a braced list in a range-for must have one element type, and this one mixes QLabel
    // and QWidget pointers.
    for (QWidget* item :
         {static_cast<QWidget*>(ProductName), static_cast<QWidget*>(LbVersion), spacer,
          static_cast<QWidget*>(Copyright), static_cast<QWidget*>(CompanyURL),
          static_cast<QWidget*>(LbRightsReserved), static_cast<QWidget*>(lbIcons),
          static_cast<QWidget*>(LbTranslation), static_cast<QWidget*>(LbTranslatorName)})
        stackLayout->addWidget(item);
    stackLayout->addStretch();

    // A language file that gives these two texts credits its translator; English leaves them
    // empty, their slots kept.
    LbTranslation->setText(Localization::TranslateId(10002, QString()));
    // Both credit texts are set here and not in ApplyTexts, so running that again while the box is
    // open leaves them as they were.
    LbTranslatorName->setText(Localization::TranslateId(10003, QString()));

    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtClose = FormParts::NewButton(this, QStringLiteral("BtClose"));
    connect(BtClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 20, 20, 20);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtClose);

    auto* right = new QVBoxLayout;
    right->addWidget(stack, 1);
    right->addLayout(bottom);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(side);
    layout->addLayout(right, 1);

    // The title keeps the font set above; the other labels follow the window's size.
    FormParts::ApplyFontSize(*this);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::Execute(std::shared_ptr<TDocument> doc) {
    // Kept in a member, so the document stays alive at least while the modal loop runs.
    document = std::move(doc);
    ApplyTexts();
    kit::runModal(*this);
}

// The constructor does not call this, so the title, the rights line and the Close button have no
// text until Execute runs. It only overwrites texts and can be repeated while the box is open.
void TFormAbout::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 10000, QStringLiteral("About")));
    LbRightsReserved->setText(
        Localization::Translate(kContext, 10001, QStringLiteral("All rights reserved")));
    BtClose->setText(Localization::Translate(kContext, 8, QStringLiteral("Close")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
}

void TFormAbout::CompanyURLClick() {
    FormParts::OpenWebPage(this, HomePageAddress());
}

void TFormAbout::lbIconsClick() {
    FormParts::OpenWebPage(this, IconsAddress());
}
