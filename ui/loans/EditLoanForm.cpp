#include "ui/loans/EditLoanForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/DateTyping.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WindowGeometry.h"
#include "plans/Loans.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/CurrencySearchController.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/pickers/TypedNames.h"

namespace {

const QString kContext = QStringLiteral("EditLoan");
constexpr int kIconSide = 24;
constexpr int kSpacing = 10;

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(kContext, id, text);
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    if (!image.isEmpty())
        button->setIcon(TFormResources::Image(image));
    return button;
}

QToolButton* NewRadioButton(QWidget* parent, const QString& name, QButtonGroup& group) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    group.addButton(button);
    return button;
}

QWidget* NewPanel(QWidget* parent, const QString& name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

QVBoxLayout* StackLayout(QWidget* panel) {
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    return layout;
}

// A label above its field, as a panel of the dialog's stacks.
QWidget* FieldPanel(QWidget* parent, const QString& name, QLabel*& label, QWidget* field,
                    QWidget* besides = nullptr) {
    QWidget* panel = NewPanel(parent, name);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    label = new QLabel(panel);
    label->setBuddy(field);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    field->setParent(panel);
    row->addWidget(field, 1);
    if (besides) {
        besides->setParent(panel);
        row->addWidget(besides);
    }
    layout->addLayout(row);
    return panel;
}

QDate DateOf(const moxel::DayTime& day) {
    return QDate(1970, 1, 1).addDays(day.days);
}

moxel::DayTime DayOf(const QDate& date) {
    return moxel::DayTime{static_cast<int32_t>(QDate(1970, 1, 1).daysTo(date)), 0};
}

// The loan's picture, drawn by the shared routine.
class IconBox : public QWidget {
  public:
    IconBox(QWidget* parent, const moxel::Loan& loan) : QWidget(parent), loan_(loan) {
        setObjectName(QStringLiteral("PBIcon"));
        setFixedSize(kIconSide + 4, kIconSide + 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Utils::DrawEntryIcon(painter, Utils::IconRect(rect(), kIconSide), loan_.iconValue,
                             QString(), 1);
    }

  private:
    const moxel::Loan& loan_;
};

}  // namespace

TFormEditLoan::TFormEditLoan(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditLoan"));
    auto* top = new QVBoxLayout(this);
    top->setSpacing(kSpacing);

    // Header line: icon, name, favourite.
    auto* header = new QHBoxLayout;
    BtIcon = NewToolButton(this, QStringLiteral("BtIcon"), QString());
    BtIcon->setFixedSize(kIconSide + 8, kIconSide + 8);
    PBIcon = new IconBox(BtIcon, loan_);
    PBIcon->move(2, 2);
    connect(BtIcon, &QToolButton::clicked, this, [this] {
        TFormImagePicker picker(this);
        loan_.iconValue = picker.Execute(loan_.iconValue);
        PBIcon->update();
    });
    EdName = new kit::ButtonedEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    BtFavorites = NewToolButton(this, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    BtFavorites->setCheckable(true);
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditLoan::BtFavoritesClick);
    header->addWidget(BtIcon);
    header->addWidget(EdName, 1);
    header->addWidget(BtFavorites);
    top->addLayout(header);

    // Direction and paid flag.
    auto* direction = new QHBoxLayout;
    auto* directionGroup = new QButtonGroup(this);
    BtBorrow = NewRadioButton(this, QStringLiteral("BtBorrow"), *directionGroup);
    BtLend = NewRadioButton(this, QStringLiteral("BtLend"), *directionGroup);
    connect(BtBorrow, &QToolButton::clicked, this, &TFormEditLoan::BtBorrowClick);
    connect(BtLend, &QToolButton::clicked, this, &TFormEditLoan::BtLendClick);
    CBPaid = new QCheckBox(this);
    CBPaid->setObjectName(QStringLiteral("CBPaid"));
    direction->addWidget(BtBorrow);
    direction->addWidget(BtLend);
    direction->addStretch();
    direction->addWidget(CBPaid);
    top->addLayout(direction);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(2 * kSpacing);
    auto* left = new QVBoxLayout;
    left->setSpacing(kSpacing);
    auto* right = new QVBoxLayout;
    right->setSpacing(kSpacing);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    top->addLayout(columns, 1);

    // Amount, account, currency and dates.
    StackPanel1 = NewPanel(this, QStringLiteral("StackPanel1"));
    auto* stack1 = StackLayout(StackPanel1);
    EdAmount = NewNumberEdit(this, QStringLiteral("EdAmount"));
    EdAmount->setRightButton(QStringLiteral("calculator"), true);
    PanelAmount = FieldPanel(StackPanel1, QStringLiteral("PanelAmount"), LbAmount, EdAmount);
    EdAccount = new kit::ButtonedEdit(this);
    EdAccount->setObjectName(QStringLiteral("EdAccount"));
    BtClearAccount = NewToolButton(this, QStringLiteral("BtClearAccount"), QStringLiteral("cancel"));
    PanelAccount = FieldPanel(StackPanel1, QStringLiteral("PanelAccount"), LbAccount, EdAccount,
                              BtClearAccount);
    BtCurrency = FormParts::NewButton(this, QStringLiteral("BtCurrency"));
    PanelCurrency =
        FieldPanel(StackPanel1, QStringLiteral("PanelCurrency"), LbCurrency, BtCurrency);
    EdDate = new QDateEdit(this);
    kit::DateTyping::install(*EdDate);
    EdDate->setObjectName(QStringLiteral("EdDate"));
    EdDate->setCalendarPopup(true);
    EdDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdDate);
    PanelDate = FieldPanel(StackPanel1, QStringLiteral("PanelDate"), LbDate, EdDate);
    EdPayDate = new QDateEdit(this);
    kit::DateTyping::install(*EdPayDate);
    EdPayDate->setObjectName(QStringLiteral("EdPayDate"));
    EdPayDate->setCalendarPopup(true);
    EdPayDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    Utils::FitDateField(*EdPayDate);
    PanelPayDate = FieldPanel(StackPanel1, QStringLiteral("PanelPayDate"), LbPayDate, EdPayDate);
    for (QWidget* panel : {PanelAmount, PanelAccount, PanelCurrency, PanelDate, PanelPayDate})
        stack1->addWidget(panel);
    left->addWidget(StackPanel1);
    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    EdComment->setTabChangesFocus(true);
    left->addWidget(EdComment, 1);

    // Classifiers.
    StackPanel2 = NewPanel(this, QStringLiteral("StackPanel2"));
    auto* stack2 = StackLayout(StackPanel2);
    const auto picker = [this, stack2](const QString& panel, const QString& edit,
                                       const QString& clear, QLabel*& label,
                                       kit::ButtonedEdit*& field, QToolButton*& button) {
        field = new kit::ButtonedEdit(this);
        field->setObjectName(edit);
        button = NewToolButton(this, clear, QStringLiteral("cancel"));
        stack2->addWidget(FieldPanel(StackPanel2, panel, label, field, button));
    };
    picker(QStringLiteral("PanelCategory"), QStringLiteral("EdCategory"),
           QStringLiteral("BtClearCategory"), LbCategory, EdCategory, BtClearCategory);
    picker(QStringLiteral("PanelPayee"), QStringLiteral("EdPayee"), QStringLiteral("BtClearPayee"),
           LbPayee, EdPayee, BtClearPayee);
    picker(QStringLiteral("PanelFamily"), QStringLiteral("EdFamilyMember"),
           QStringLiteral("BtClearFamily"), LbFamily, EdFamilyMember, BtClearFamily);
    right->addWidget(StackPanel2);

    // Interest, period and the total to repay.
    StackPanel3 = NewPanel(this, QStringLiteral("StackPanel3"));
    auto* stack3 = StackLayout(StackPanel3);
    auto* interestGroup = new QButtonGroup(this);
    EdPercent = NewNumberEdit(this, QStringLiteral("EdPercent"));
    // The rate shares its row with the Once and Annual buttons, which would squeeze it.
    Utils::FitLineField(*EdPercent, QStringLiteral("100.00%"));
    auto* rateButtons = new QWidget(this);
    auto* rateRow = new QHBoxLayout(rateButtons);
    rateRow->setContentsMargins(0, 0, 0, 0);
    rateRow->setSpacing(0);
    BtOnce = NewRadioButton(rateButtons, QStringLiteral("BtOnce"), *interestGroup);
    BtAnnual = NewRadioButton(rateButtons, QStringLiteral("BtAnnual"), *interestGroup);
    rateRow->addWidget(BtOnce);
    rateRow->addWidget(BtAnnual);
    connect(BtOnce, &QToolButton::clicked, this, &TFormEditLoan::BtOnceClick);
    connect(BtAnnual, &QToolButton::clicked, this, &TFormEditLoan::BtAnnualClick);
    PanelInterest = FieldPanel(StackPanel3, QStringLiteral("PanelInterest"), LbInterestRate,
                               EdPercent, rateButtons);
    EdPeriod = NewNumberEdit(this, QStringLiteral("EdPeriod"));
    EdPeriod->setAlignment(Qt::AlignCenter);
    EdPeriod->setLeftButton(QStringLiteral("minus"), true);
    EdPeriod->setRightButton(QStringLiteral("plus"), true);
    connect(EdPeriod, &kit::ButtonedEdit::leftButtonClicked, this,
            &TFormEditLoan::EdPeriodLeftButtonClick);
    connect(EdPeriod, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormEditLoan::EdPeriodRightButtonClick);
    PanelPeriod = FieldPanel(StackPanel3, QStringLiteral("PanelPeriod"), LbPeriod, EdPeriod);
    // The months and the payment per month under the field, on as many lines as they take.
    LbMonths = new QLabel(PanelPeriod);
    LbMonths->setObjectName(QStringLiteral("LbMonths"));
    LbMonths->setWordWrap(true);
    PanelPeriod->layout()->addWidget(LbMonths);
    PanelPeriod->setVisible(false);
    EdPayAmount = NewNumberEdit(this, QStringLiteral("EdPayAmount"));
    EdPayAmount->setRightButton(QStringLiteral("calculator"), true);
    PanelTargetAmount = FieldPanel(StackPanel3, QStringLiteral("PanelTargetAmount"), LbPayAmount,
                                   EdPayAmount);
    for (QWidget* panel : {PanelInterest, PanelPeriod, PanelTargetAmount}) stack3->addWidget(panel);
    right->addWidget(StackPanel3);
    right->addStretch();
    for (kit::ButtonedEdit* edit : {EdAmount, EdPercent, EdPayAmount})
        connect(edit, &kit::ButtonedEdit::rightButtonClicked, this,
                [this, edit] { RunCalculator(edit, u'='); });

    auto* bottom = new QHBoxLayout;
    BtLock = NewToolButton(this, QStringLiteral("BtLock"), QStringLiteral("lock"));
    connect(BtLock, &QToolButton::clicked, this, [this] {
        TFormAccessRestrictions dialog(this);
        if (dialog.Execute(document_, loan_.access()))
            loan_.setAccess(dialog.GetRestrictions());
    });
    BtActionLog = NewToolButton(this, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    connect(BtActionLog, &QToolButton::clicked, this, [this] {
        TFormActionLog log(this);
        log.Execute(document_, 0, loan_.id(), QString::fromStdString(loan_.title));
    });
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    connect(BtOk, &QPushButton::clicked, this, &TFormEditLoan::BtOkClick);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    top->addLayout(bottom);

    FormParts::ApplyFontSize(*this);
    setMinimumWidth(420);
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                 QSize(500, 620));
}

TFormEditLoan::~TFormEditLoan() = default;

kit::ButtonedEdit* TFormEditLoan::NewNumberEdit(QWidget* parent, const QString& name) {
    auto* edit = new kit::ButtonedEdit(parent);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setSelectAllOnEnter(true);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        edit->setPalette(QPalette());
        edit->setToolTip(QString());
        if (edit == EdAmount)
            amountMarked_ = true;
        else if (edit == EdPercent)
            percentMarked_ = true;
        else if (edit == EdPeriod)
            periodMarked_ = true;
        else if (edit == EdPayAmount)
            payAmountMarked_ = true;
    });
    connect(edit, &kit::ButtonedEdit::left, this, [this, edit] { NumberLeft(edit); });
    return edit;
}

void TFormEditLoan::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(Tr(1, QStringLiteral("OK")));
    BtCancel->setText(Tr(2, QStringLiteral("Cancel")));
    setWindowTitle(Tr(415, QStringLiteral("Loan")));
    BtIcon->setToolTip(Tr(6007, QStringLiteral("Icon")));
    BtBorrow->setText(Tr(33002, QStringLiteral("Borrow")));
    BtLend->setText(Tr(33003, QStringLiteral("Lend")));
    EdName->setPlaceholderText(Tr(9, QStringLiteral("Name")));
    LbAmount->setText(Tr(2032, QStringLiteral("Amount")));
    LbCurrency->setText(Tr(6001, QStringLiteral("Currency")));
    EdComment->setToolTip(Tr(6002, QStringLiteral("Comment")));
    EdComment->setPlaceholderText(EdComment->toolTip());
    LbPayDate->setText(Tr(33101, QStringLiteral("Pay date")));
    LbDate->setText(Tr(2010, QStringLiteral("Date")));
    CBPaid->setText(Tr(33100, QStringLiteral("Paid")));
    LbCategory->setText(Tr(2012, QStringLiteral("Category")));
    LbPayee->setText(Tr(419, QStringLiteral("Payee")));
    LbFamily->setText(Tr(407, QStringLiteral("Family member")));
    LbPayAmount->setText(Tr(33014, QStringLiteral("Amount to pay")));
    LbInterestRate->setText(Tr(33008, QStringLiteral("Interest rate")));
    LbPeriod->setText(Tr(33011, QStringLiteral("Crediting period")));
    BtOnce->setText(Tr(33009, QStringLiteral("Once")));
    BtAnnual->setText(Tr(33010, QStringLiteral("Annual")));
    LbMonths->setText(Tr(33012, QStringLiteral("Months")));
    BtLock->setToolTip(Tr(25, QStringLiteral("Access restrictions")));
    BtFavorites->setToolTip(Tr(98, QStringLiteral("Favorites")));
    BtActionLog->setToolTip(Tr(630, QStringLiteral("Activity log")));
    LbAccount->setText(Tr(409, QStringLiteral("Account")));
    BtClearAccount->setToolTip(Tr(17, QStringLiteral("Clear")));
    for (uint32_t id : {640u, 33012u, 21013u, 2006u, 2001u}) Tr(id, QString());
    // Names for the screen reader: each field by its label.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy())
            label->buddy()->setAccessibleName(label->text());
    EdName->setAccessibleName(EdName->placeholderText());
    EdComment->setAccessibleName(EdComment->toolTip());
    if (document_)
        UpdateControls();
}

int64_t TFormEditLoan::Execute(std::shared_ptr<TDocument> document, int64_t id) {
    if (!document)
        return 0;
    document_ = std::move(document);
    ApplyTexts();
    loan_ = document_->loans->get(id);
    const bool stored = loan_.id() != 0;
    if (!stored) {
        loan_.currencyId = document_->currencies->defaultCurrency();
        BtOk->setEnabled(document_->canCreate(moxel::Permission::kLoans));
    } else {
        BtOk->setEnabled(!document_->isSaveDenied(loan_));
    }
    BtLock->setEnabled(!document_->isPermissionsDenied(moxel::Permission::kLoans));
    BtActionLog->setEnabled(stored);
    BtBorrow->setChecked(loan_.isBorrowed != 0);
    BtLend->setChecked(loan_.isBorrowed == 0);
    BtOnce->setChecked(loan_.isOnceInterest != 0);
    BtAnnual->setChecked(loan_.isOnceInterest == 0);
    CBPaid->setChecked(loan_.isPaid != 0);
    EdName->setText(QString::fromStdString(loan_.title));
    EdComment->setPlainText(QString::fromStdString(loan_.comment));
    EdDate->setDate(DateOf(loan_.date));
    EdPayDate->setDate(DateOf(loan_.payDate));
    // A stored loan from an older file may hold 0 payments or more than the dialog allows.
    loan_.paymentCount = static_cast<uint16_t>(
        std::clamp<int>(loan_.paymentCount, kMinMonths, kMaxMonths));

    AccountPicker = std::make_unique<TAccountSearchController>(EdAccount, BtClearAccount,
                                                               document_, loan_.accountId);
    AccountPicker->OnSelect = [this](int64_t account) { AccountChanged(account); };
    CurrencyPicker =
        std::make_unique<TCurrencySearchController>(BtCurrency, document_, loan_.currencyId, false);
    CurrencyPicker->OnSelect = [this](int64_t) { CurrencyChanged(); };
    CategoryPicker = std::make_unique<TCategorySearchController>(
        EdCategory, BtClearCategory, document_, 4, loan_.categoryId, false);
    PayeePicker = std::make_unique<TCategorySearchController>(EdPayee, BtClearPayee, document_, 7,
                                                              loan_.payeeId, false);
    FamilyPicker = std::make_unique<TCategorySearchController>(
        EdFamilyMember, BtClearFamily, document_, 6, loan_.familyMemberId, false);

    PBIcon->update();
    UpdateControls();
    UpdateValues(false);

    const int result = kit::runModal(*this);
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
    return result == QDialog::Accepted ? loan_.id() : 0;
}

bool TFormEditLoan::MonthsOf(const QString& text, uint16_t& months) {
    const double value =
        Utils::ParseNumber(text.trimmed(), std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(value))
        return false;
    // Whole months, kept within the bounds rather than wrapped into 16 bits.
    const double whole = std::trunc(value);
    months = static_cast<uint16_t>(whole < kMinMonths   ? kMinMonths
                                   : whole > kMaxMonths ? kMaxMonths
                                                        : static_cast<int>(whole));
    return true;
}

bool TFormEditLoan::UpdateValues(bool recompute) {
    bool ok = true;
    // A number read from an edit, or false (and the edit marked) when the text is none. The
    // percent sign the edit shows is part of its text, not of the number.
    const auto read = [this, &ok](kit::ButtonedEdit* edit, double& value) {
        QString text = edit->text().trimmed();
        if (text.endsWith(u'%'))
            text.chop(1);
        const double parsed = text.isEmpty() ? 0.0
                                             : Utils::ParseNumber(
                                                   text, std::numeric_limits<double>::quiet_NaN());
        if (!std::isfinite(parsed)) {
            MarkRefused(edit, edit->text());
            ok = false;
            return false;
        }
        value = std::fabs(parsed);
        return true;
    };
    double value = 0.0;
    if (amountMarked_ && read(EdAmount, value))
        loan_.amount = value;
    if (periodMarked_) {
        uint16_t months = loan_.paymentCount;
        if (MonthsOf(EdPeriod->text(), months)) {
            loan_.paymentCount = months;
        } else {
            MarkRefused(EdPeriod, EdPeriod->text());
            ok = false;
        }
    }
    if (loan_.paymentCount < kMinMonths)
        loan_.paymentCount = kMinMonths;
    if (percentMarked_ && read(EdPercent, value))
        loan_.interestRate = static_cast<float>(value);
    bool payAmountRead = false;
    if (payAmountMarked_ && read(EdPayAmount, value)) {
        loan_.amountToPay = value;
        payAmountRead = true;
    }
    if (!payAmountMarked_ && recompute)
        loan_.amountToPay =
            moxel::Loans::totalPayment(loan_.amount, loan_.interestRate, loan_.isOnceInterest,
                                       loan_.isAnnuity, loan_.paymentCount);
    (void)payAmountRead;

    // Show every value again, except a refused text, which stays marked for the user to mend.
    const auto show = [](kit::ButtonedEdit* edit, const QString& text) {
        if (edit->toolTip().isEmpty())
            edit->setText(text);
    };
    show(EdPeriod, QString::number(loan_.paymentCount));
    show(EdPercent,
         document_->FormatNumber(loan_.interestRate, 2, 2) + QStringLiteral("%"));
    show(EdAmount, document_->FormatMoney(loan_.amount, loan_.currencyId,
                                          moxel::Currencies::Symbol::kLeftOut));
    show(EdPayAmount, document_->FormatMoney(loan_.amountToPay, loan_.currencyId,
                                             moxel::Currencies::Symbol::kLeftOut));
    const QString perMonth =
        loan_.paymentCount < 2
            ? QString()
            : document_->FormatMoney(loan_.amountToPay / loan_.paymentCount, loan_.currencyId,
                                     moxel::Currencies::Symbol::kShown);
    LbMonths->setText(Tr(33012, QStringLiteral("Months")) + QStringLiteral(" (") + perMonth +
                      QStringLiteral(" / ") + Tr(21013, QStringLiteral("Month")) +
                      QStringLiteral(")"));
    amountMarked_ = percentMarked_ = periodMarked_ = payAmountMarked_ = false;
    return ok;
}

void TFormEditLoan::MarkRefused(kit::ButtonedEdit* edit, const QString& typed) {
    refused_ = typed;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, kit::toQColor(Utils::NegativeColor(), palette));
    edit->setPalette(palette);
    edit->setToolTip(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                             QStringLiteral("Not a number: %1"))
                         .arg(typed));
}

void TFormEditLoan::UpdateControls() {
    BtFavorites->setIcon(TFormResources::Image(loan_.isFavourite ? QStringLiteral("star-filled")
                                                                 : QStringLiteral("star")));
    BtFavorites->setChecked(loan_.isFavourite != 0);
    PanelPeriod->setVisible(loan_.isOnceInterest == 0);
    PanelCurrency->setVisible(loan_.accountId == 0);
    LbAccount->setText(loan_.isBorrowed
                           ? Localization::TranslateId(2006, QStringLiteral("Target account"))
                           : Localization::TranslateId(2001, QStringLiteral("Withdraw from")));
    EdAccount->setAccessibleName(LbAccount->text());
}

void TFormEditLoan::NumberLeft(kit::ButtonedEdit* edit) {
    const bool marked = (edit == EdAmount && amountMarked_) ||
                        (edit == EdPercent && percentMarked_) ||
                        (edit == EdPeriod && periodMarked_) ||
                        (edit == EdPayAmount && payAmountMarked_);
    if (marked && document_)
        UpdateValues(true);
}

void TFormEditLoan::RunCalculator(kit::ButtonedEdit* edit, QChar key) {
    double value = Utils::ParseNumber(edit->text().remove(u'%'), 0.0);
    TFormCalculator calculator(this);
    if (!calculator.Run(value, key, false))
        return;
    edit->setText(document_ ? document_->FormatNumber(value, 0, 4) : QString::number(value));
    edit->setToolTip(QString());
    edit->setPalette(QPalette());
    if (edit == EdAmount)
        amountMarked_ = true;
    else if (edit == EdPercent)
        percentMarked_ = true;
    else if (edit == EdPayAmount)
        payAmountMarked_ = true;
    UpdateValues(true);
}

bool TFormEditLoan::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == EdAmount || watched == EdPercent || watched == EdPayAmount)) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            RunCalculator(static_cast<kit::ButtonedEdit*>(watched), text[0]);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEditLoan::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EdName->setFocus();
}

void TFormEditLoan::BtBorrowClick() {
    loan_.isBorrowed = 1;
    UpdateControls();
}

void TFormEditLoan::BtLendClick() {
    loan_.isBorrowed = 0;
    UpdateControls();
}

void TFormEditLoan::BtOnceClick() {
    loan_.isOnceInterest = 1;
    BtOnce->setChecked(true);
    UpdateControls();
    UpdateValues(true);
}

void TFormEditLoan::BtAnnualClick() {
    loan_.isOnceInterest = 0;
    BtAnnual->setChecked(true);
    UpdateControls();
    UpdateValues(true);
}

void TFormEditLoan::EdPeriodRightButtonClick() {
    UpdateValues(false);
    if (loan_.paymentCount < kMaxMonths)
        ++loan_.paymentCount;
    UpdateValues(true);
}

void TFormEditLoan::EdPeriodLeftButtonClick() {
    UpdateValues(false);
    if (loan_.paymentCount > kMinMonths)
        --loan_.paymentCount;
    UpdateValues(true);
}

void TFormEditLoan::BtFavoritesClick() {
    loan_.isFavourite = loan_.isFavourite ? 0 : 1;
    UpdateControls();
}

void TFormEditLoan::AccountChanged(int64_t accountId) {
    loan_.accountId = accountId;
    if (accountId != 0) {
        loan_.currencyId = AccountPicker->Account.currencyId;
        CurrencyPicker->Currency = document_->currencies->get(loan_.currencyId);
        CurrencyPicker->UpdateText();
    } else {
        loan_.currencyId = CurrencyPicker->Currency.id();
    }
    UpdateControls();
    UpdateValues(false);
}

void TFormEditLoan::CurrencyChanged() {
    loan_.currencyId = CurrencyPicker->Currency.id();
    UpdateControls();
    UpdateValues(false);
}

void TFormEditLoan::ReportError(const QString& text) {
    kit::MessageBox::show(this, {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

void TFormEditLoan::BtOkClick() {
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{AccountPicker.get(), LbAccount->text()},
                                    {CategoryPicker.get(), LbCategory->text()},
                                    {PayeePicker.get(), LbPayee->text()},
                                    {FamilyPicker.get(), LbFamily->text()}}))
        return;
    // A pending edit is read as its exit would read it; a text that is no number keeps the
    // dialog open instead of being stored as 0.
    const bool marked = amountMarked_ || percentMarked_ || periodMarked_ || payAmountMarked_;
    if (marked && !UpdateValues(true)) {
        ReportError(Localization::Translate(QStringLiteral("EditTransaction"), 2056,
                                            QStringLiteral("Not a number: %1"))
                        .arg(refused_));
        return;
    }
    for (kit::ButtonedEdit* edit : {EdAmount, EdPercent, EdPeriod, EdPayAmount})
        if (!edit->toolTip().isEmpty()) {
            ReportError(edit->toolTip());
            return;
        }
    loan_.title = EdName->text().toStdString();
    loan_.comment = EdComment->toPlainText().toStdString();
    loan_.isPaid = CBPaid->isChecked() ? 1 : 0;
    loan_.date = DayOf(EdDate->date());
    loan_.payDate = DayOf(EdPayDate->date());
    loan_.categoryId = CategoryPicker->Category.id();
    loan_.payeeId = PayeePicker->Category.id();
    loan_.familyMemberId = FamilyPicker->Category.id();
    if (document_->isSaveDenied(loan_)) {
        ReportError(Tr(640, QStringLiteral("The entry or its parent (account, category, etc) "
                                           "can't be modified!")));
        return;
    }
    if (Store())
        accept();
}

// One undoable action; a refused store is said, leaves no empty undo step and keeps the dialog
// open.
bool TFormEditLoan::Store() {
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    const bool isNew = loan_.id() == 0;
    storage.beginAction(isNew ? moxel::kActionAdd : moxel::kActionEdit);
    moxel::Loan copy = loan_;
    bool stored = false;
    if (isNew) {
        const int64_t id = document_->loans->add(copy);
        if (id != 0) {
            copy.setId(id);
            stored = true;
        }
    } else {
        stored = document_->loans->update(copy);
    }
    if (!stored) {
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        ReportError(Tr(640, QStringLiteral("The entry or its parent (account, category, etc) "
                                           "can't be modified!")));
        return false;
    }
    loan_ = copy;
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}
