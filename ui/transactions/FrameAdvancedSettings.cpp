/*
 * Builds an editing panel and moves a transaction's extra details between the transaction and its
 * widgets. ApplyTexts supplies the captions, and SetTransaction stores the document, creates the
 * pickers and fills the fields. While the user edits, links and tags live only as rows and chips
 * in their layouts, and the last accepted tax lives in tax_. GetTransaction reads those back into
 * the caller's transaction, first taking in a tax or link that was typed but not yet committed.
 * SetTransaction has to run before the other transfers, since the document and both pickers come
 * from it.
 */
#include "ui/transactions/FrameAdvancedSettings.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "accounts/Categories.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/FileDialog.h"
#include "kit/FlowLayout.h"
#include "kit/NullableDateEdit.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/pickers/FrameTag.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/transactions/FormCustomFields.h"
#include "ui/transactions/FrameLink.h"
#include "ui/treeview/CalculatorForm.h"

namespace {

// Lower bound for the panel's height; ApplyMinimumHeight goes above it when the tag chips reach
// further down.
constexpr int kMinimumHeight = 321;
// Where the plus button stops counting. A larger number typed by hand is not cut down to it.
constexpr int kMostMonths = 1000;
// Id carried by a chip whose tag does not exist in the document yet. GetTransaction swaps it for
// the real id once the tag is created.
constexpr int64_t kNewTagId = 1;

// The shared picture of that name; a tool button shows it in every state.
void SetImage(QAbstractButton& button, const QString& name) {
    button.setIcon(TFormResources::Image(name));
}

QString Tr(uint32_t id, const QString& text) {
    return Localization::Translate(QStringLiteral("EditTransaction"), id, text);
}

QToolButton* NewToolButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    SetImage(*button, image);
    return button;
}

kit::ButtonedEdit* NewEdit(QWidget* parent, const QString& name) {
    auto* edit = new kit::ButtonedEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// Puts the widgets side by side in a container without margins, so they line up with the single
// fields of the form. Tool buttons get stretch 0 and keep their own width, while the other widgets
// share the rest. The widgets are reparented to the row, which then owns them.
QWidget* Row(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        widget->setParent(row);
        layout->addWidget(widget, qobject_cast<QToolButton*>(widget) ? 0 : 1);
    }
    return row;
}

}  // namespace

// Creates the widgets and their connections only. The labels stay empty until ApplyTexts, and the
// project and tag fields have no picker until SetTransaction.
TFrameAdvancedSettings::TFrameAdvancedSettings(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("FrameAdvancedSettings"));
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    top->addLayout(form);

    LbProject = new QLabel(this);
    EdProject = NewEdit(this, QStringLiteral("EdProject"));
    BtClearProject =
        NewToolButton(this, QStringLiteral("BtClearProject"), QStringLiteral("cancel"));
    form->addRow(LbProject, Row(this, {EdProject, BtClearProject}));
    LbProject->setBuddy(EdProject);

    LbCustom1 = new QLabel(this);
    EdCustom1 = NewEdit(this, QStringLiteral("EdCustom1"));
    BtCustomFields =
        NewToolButton(this, QStringLiteral("BtCustomFields"), QStringLiteral("settings"));
    form->addRow(LbCustom1, Row(this, {EdCustom1, BtCustomFields}));
    LbCustom1->setBuddy(EdCustom1);
    LbCustom2 = new QLabel(this);
    EdCustom2 = NewEdit(this, QStringLiteral("EdCustom2"));
    BtCustomFields2 =
        NewToolButton(this, QStringLiteral("BtCustomFields2"), QStringLiteral("settings"));
    form->addRow(LbCustom2, Row(this, {EdCustom2, BtCustomFields2}));
    LbCustom2->setBuddy(EdCustom2);
    // Both buttons open the same dialog, which covers the two custom fields together.
    for (QToolButton* button : {BtCustomFields, BtCustomFields2})
        connect(button, &QToolButton::clicked, this, &TFrameAdvancedSettings::BtCustomFieldsClick);

    LbTax = new QLabel(this);
    EdTax = NewEdit(this, QStringLiteral("EdTax"));
    EdTax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EdTax->setRightButton(QStringLiteral("calculator"), true);
    EdTax->setSelectAllOnEnter(true);
    // The filter sees key presses before the field does, which lets an operator key open the
    // calculator instead of being typed.
    EdTax->installEventFilter(this);
    connect(EdTax, &kit::ButtonedEdit::left, this, &TFrameAdvancedSettings::TaxLeft);
    // Typing removes the mark that TaxLeft puts on a refused entry. The signal is textEdited,
    // which setText does not emit, so the mark survives the old value being put back by code.
    connect(EdTax, &QLineEdit::textEdited, this, [this] {
        EdTax->setPalette(QPalette());
        EdTax->setToolTip(QString());
    });
    // Text that cannot be read starts the calculator at 0. The field and tax_ change only when Run
    // returns true.
    connect(EdTax, &kit::ButtonedEdit::rightButtonClicked, this, [this] {
        double value = Utils::ParseNumber(EdTax->text(), 0.0);
        TFormCalculator calculator(this);
        if (calculator.Run(value, u'=', false))
            ShowTax(value);
    });
    form->addRow(LbTax, EdTax);
    LbTax->setBuddy(EdTax);

    LbAmortization = new QLabel(this);
    EdAmortization = NewEdit(this, QStringLiteral("EdAmortization"));
    EdAmortization->setAlignment(Qt::AlignCenter);
    EdAmortization->setLeftButton(QStringLiteral("minus"), true);
    EdAmortization->setRightButton(QStringLiteral("plus"), true);
    EdAmortization->setSelectAllOnEnter(true);
    connect(EdAmortization, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Digits only.
        QString digits;
        // Drops everything but digits, so pasting "1a2" leaves "12". Calling setText here does not
        // start the handler again, because it emits textChanged and not textEdited.
        for (QChar c : text)
            if (c.isDigit())
                digits += c;
        if (digits != text)
            EdAmortization->setText(digits);
    });
    connect(EdAmortization, &kit::ButtonedEdit::leftButtonClicked, this,
            &TFrameAdvancedSettings::EdAmortizationLeftButtonClick);
    connect(EdAmortization, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFrameAdvancedSettings::EdAmortizationRightButtonClick);
    LbMonths = new QLabel(this);
    form->addRow(LbAmortization, Row(this, {EdAmortization, LbMonths}));
    LbAmortization->setBuddy(EdAmortization);

    LbDate = new QLabel(this);
    EdDate = new kit::NullableDateEdit(kit::NullableDateEdit::ClearButton, this);
    EdDate->setObjectName(QStringLiteral("EdAlternativeDate"));
    form->addRow(LbDate, EdDate);

    LbLinks = new QLabel(this);
    top->addWidget(LbLinks);
    LinksPanel = new QWidget(this);
    LinksPanel->setObjectName(QStringLiteral("LinksPanel"));
    links_ = new QVBoxLayout(LinksPanel);
    links_->setContentsMargins(0, 0, 0, 0);
    links_->setSpacing(2);
    top->addWidget(LinksPanel);
    EdLink = NewEdit(this, QStringLiteral("EdLink"));
    EdLink->setRightButton(QStringLiteral("open-folder"), true);
    connect(EdLink, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFrameAdvancedSettings::EdLinkRightButtonClick);
    connect(EdLink, &QLineEdit::returnPressed, this, &TFrameAdvancedSettings::BtAddLinkClick);
    BtAddLink = NewToolButton(this, QStringLiteral("BtAddLink"), QStringLiteral("add"));
    connect(BtAddLink, &QToolButton::clicked, this, &TFrameAdvancedSettings::BtAddLinkClick);
    top->addWidget(Row(this, {EdLink, BtAddLink}));

    LbTags = new QLabel(this);
    top->addWidget(LbTags);
    EdTag = NewEdit(this, QStringLiteral("EdTag"));
    BtAddTag = NewToolButton(this, QStringLiteral("BtAddTag"), QStringLiteral("add"));
    connect(BtAddTag, &QToolButton::clicked, this, &TFrameAdvancedSettings::BtAddTagClick);
    top->addWidget(Row(this, {EdTag, BtAddTag}));
    TagsPanel = new QWidget(this);
    TagsPanel->setObjectName(QStringLiteral("TagsPanel"));
    tags_ = new kit::FlowLayout(TagsPanel);
    top->addWidget(TagsPanel);
    top->addStretch(1);
}

TFrameAdvancedSettings::~TFrameAdvancedSettings() {
    ShownTagIds.clear();
}

void TFrameAdvancedSettings::ApplyTexts() {
    LbProject->setText(Tr(427, QStringLiteral("Project")));
    BtClearProject->setToolTip(Tr(17, QStringLiteral("Clear")));
    for (QToolButton* button : {BtCustomFields, BtCustomFields2})
        button->setToolTip(Tr(2038, QStringLiteral("Extra fields")));
    LbTax->setText(Tr(425, QStringLiteral("Tax")));
    LbAmortization->setText(Tr(625, QStringLiteral("Amortization")));
    LbMonths->setText(Tr(33012, QStringLiteral("Months")));
    LbDate->setText(Tr(629, QStringLiteral("Alternative date")));
    EdDate->setAccessibleName(LbDate->text());
    LbLinks->setText(Tr(2059, QStringLiteral("Links")));
    BtAddLink->setToolTip(Tr(4, QStringLiteral("Add")));
    EdLink->setAccessibleName(LbLinks->text());
    LbTags->setText(Tr(408, QStringLiteral("Tags")));
    EdTag->setAccessibleName(LbTags->text());
    BtAddTag->setToolTip(BtAddLink->toolTip());
    ShowCustomCaptions();
}

// The built-in names stand in while there is no document or it has no settings, as when ApplyTexts
// runs before SetTransaction. Runs again after the custom fields dialog so that new names show at
// once.
void TFrameAdvancedSettings::ShowCustomCaptions() {
    QString first = QStringLiteral("Custom 1");
    QString second = QStringLiteral("Custom 2");
    if (document_)
        if (auto settings = document_->settings->getDBSettings()) {
            first = QString::fromStdString(settings->customField1Caption);
            second = QString::fromStdString(settings->customField2Caption);
        }
    LbCustom1->setText(first);
    LbCustom2->setText(second);
    EdCustom1->setAccessibleName(first);
    EdCustom2->setAccessibleName(second);
}

// Keeps tax_ and the shown text in step, so code that changes the tax should come through here.
// Without a document there is no number format to follow, and Qt's plain one is used.
void TFrameAdvancedSettings::ShowTax(double tax) {
    tax_ = tax;
    EdTax->setText(document_ ? document_->FormatNumber(tax, 0, 4) : QString::number(tax));
}

// Fills the panel for one transaction. Link rows and tag chips are appended to whatever the
// layouts hold, so it expects a panel that has none yet.
void TFrameAdvancedSettings::SetTransaction(std::shared_ptr<TDocument> document,
                                            const moxel::Transaction& transaction) {
    document_ = std::move(document);
    // Holds back ApplyMinimumHeight while links and tags are added below; the height is then
    // worked out once at the end instead of once per row.
    setUp_ = false;
    if (auto settings = document_->settings->getDBSettings()) {
        QCalendarWidget* calendar = EdDate->dateEdit()->calendarWidget();
        // QDateEdit returns a null calendar when its popup is not enabled.
        if (calendar)
            Utils::SetCalendarFirstDay(*calendar, settings->firstDayOfWeek);
    }
    ShowCustomCaptions();
    ProjectPicker = std::make_unique<TCategorySearchController>(
        EdProject, BtClearProject, document_, 11, transaction.projectId(), false);
    // The 5 given here is also passed to CreateEntry and to categories->create, so the three
    // places have to change together.
    TagPicker = std::make_unique<TCategorySearchController>(EdTag, nullptr, document_, 5, 0, false);
    // An id of 0 means that nothing is chosen, and adds no chip.
    TagPicker->OnSelect = [this](int64_t id) {
        if (id != 0)
            TagPicked();
    };
    ShowTax(transaction.tax());
    EdCustom1->setText(QString::fromStdString(transaction.customField1()));
    EdCustom2->setText(QString::fromStdString(transaction.customField2()));
    // No amortization is shown as an empty field rather than as 0; GetTransaction reads the empty
    // field back as 0.
    EdAmortization->setText(transaction.amortization() ? QString::number(transaction.amortization())
                                                       : QString());
    // Without an alternative date the field is preset to the transaction's own day but marked
    // null. For a transaction on day 19723 it holds 1 January 2024 and still counts as empty.
    const moxel::DayTime date =
        transaction.hasAlternativeDate() ? transaction.alternativeDate() : transaction.date;
    EdDate->setDate(QDate(1970, 1, 1).addDays(date.days));
    EdDate->setNull(!transaction.hasAlternativeDate());
    for (const std::string& link : transaction.links()) AddLink(QString::fromStdString(link));
    for (int64_t id : transaction.tags()) {
        // A tag removed since shows no chip, and so drops out on the way back.
        const moxel::Category tag = document_->categories->get(id);
        if (tag.status() != moxel::Status::kRemoved)
            AddTag(tag);
    }
    setUp_ = true;
    ApplyMinimumHeight();
}

void TFrameAdvancedSettings::AddLink(const QString& text) {
    if (text.isEmpty())
        return;
    auto* row = new TFrameLink(LinksPanel, text, [this](TFrameLink* r) { LinkDeleted(r); });
    links_->addWidget(row);
    if (setUp_)
        ApplyMinimumHeight();
}

// A category with id 0 or one that already has a chip is ignored, so a tag picked twice appears
// once. ShownTagIds is what makes this check possible and must follow each chip added or deleted.
void TFrameAdvancedSettings::AddTag(const moxel::Category& category) {
    if (category.id() == 0 || ShownTagIds.count(category.id()))
        return;
    auto* chip = new TFrameTag(TagsPanel, nullptr, [this](TFrameTag* c) { TagDeleted(c); });
    chip->Setup(QString::fromStdString(category.categoryName), category.id(), category.iconValue,
                false);
    tags_->addWidget(chip);
    ShownTagIds.insert(category.id());
    if (setUp_)
        ApplyMinimumHeight();
}

// Follows the layout's order, which is the order in which GetTransaction stores the links.
QList<TFrameLink*> TFrameAdvancedSettings::Links() const {
    QList<TFrameLink*> rows;
    for (int i = 0; i < links_->count(); ++i)
        if (auto* row = qobject_cast<TFrameLink*>(links_->itemAt(i)->widget()))
            rows << row;
    return rows;
}

QList<TFrameTag*> TFrameAdvancedSettings::Tags() const {
    QList<TFrameTag*> chips;
    for (QWidget* widget : tags_->widgets())
        if (auto* chip = dynamic_cast<TFrameTag*>(widget))
            chips << chip;
    return chips;
}

void TFrameAdvancedSettings::TagPicked() {
    // The picked category must be used before its id is reset on the next line. The reset leaves
    // the picker without a choice, ready for another tag.
    AddTag(TagPicker->Category);
    TagPicker->Category.setId(0);
    TagPicker->UpdateText();
}

void TFrameAdvancedSettings::BtAddTagClick() {
    // CreateEntry is a replaceable hook; while it is unset the button does nothing.
    if (!document_ || !TCategorySearchController::CreateEntry)
        return;
    // A name typed in the tag field is the new tag's name to start with.
    const QString typed = TagPicker->ShowsChoice() ? QString() : EdTag->text().trimmed();
    const int64_t id = TCategorySearchController::CreateEntry(this, document_, 5, typed);
    const moxel::Category tag = document_->categories->get(id);
    // Id 0 means that no tag came out of the dialog, and the typed text then stays in the field.
    if (tag.id() != 0) {
        AddTag(tag);
        TagPicker->ResetData();
        TagPicker->UpdateText();
    }
}

// Taken out of the layout at once: the rows are read back before a later deletion runs.
void TFrameAdvancedSettings::LinkDeleted(TFrameLink* row) {
    // The row is hidden because deleteLater waits for the event loop. Deleting it directly could
    // destroy the row while its own callback is still running.
    links_->removeWidget(row);
    row->hide();
    row->deleteLater();
    if (setUp_)
        ApplyMinimumHeight();
}

void TFrameAdvancedSettings::TagDeleted(TFrameTag* chip) {
    // With the id gone from ShownTagIds, the same tag can be added again.
    ShownTagIds.erase(chip->IconId);
    tags_->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
    if (setUp_)
        ApplyMinimumHeight();
}

void TFrameAdvancedSettings::BtAddLinkClick() {
    if (EdLink->text().isEmpty())
        return;
    AddLink(EdLink->text());
    EdLink->clear();
}

void TFrameAdvancedSettings::EdLinkRightButtonClick() {
    kit::FileRequest request;
    request.caption = LbLinks->text();
    const QString file = kit::FileDialog::run(this, request);
    if (!file.isEmpty())
        AddLink(file);
}

void TFrameAdvancedSettings::BtCustomFieldsClick() {
    TFormCustomFields dialog(this);
    if (dialog.Execute(document_))
        ShowCustomCaptions();
}

void TFrameAdvancedSettings::BtClearDateClick() {
    EdDate->setNull(true);
}

void TFrameAdvancedSettings::EdAmortizationLeftButtonClick() {
    const int n = static_cast<int>(Utils::ParseNumber(EdAmortization->text(), 0.0));
    // Going below 1 empties the field: 5 becomes 4, while 1 and an empty field both give an empty
    // one.
    EdAmortization->setText(n <= 1 ? QString() : QString::number(n - 1));
}

void TFrameAdvancedSettings::EdAmortizationRightButtonClick() {
    const int n = static_cast<int>(Utils::ParseNumber(EdAmortization->text(), 0.0));
    // An empty field counts as 0 and becomes 1, 999 becomes 1000, and 1000 or more stays as it is.
    EdAmortization->setText(QString::number(n < kMostMonths ? std::max(n, 0) + 1 : n));
}

// A tax that is no number is refused: the field shows the value it had, marked.
void TFrameAdvancedSettings::TaxLeft() {
    // Runs on the field's left signal and again from GetTransaction, so a tax still being typed is
    // taken over too.
    double value = 0.0;
    if (TFormEditTransaction::ParseAmount(EdTax->text(), value)) {
        tax_ = value;
        return;
    }
    // The rejected text is saved before ShowTax overwrites it, because the tooltip quotes it. The
    // colour and tooltip stay until the user edits the field.
    const QString typed = EdTax->text();
    ShowTax(tax_);
    QPalette palette = EdTax->palette();
    palette.setColor(QPalette::Text, kit::toQColor(Utils::NegativeColor(), palette));
    EdTax->setPalette(palette);
    EdTax->setToolTip(Tr(2056, QStringLiteral("Not a number: %1")).arg(typed));
}

bool TFrameAdvancedSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdTax && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // A single operator character opens the calculator with the current tax and that operator:
        // with 12 in the field, "+" starts it at 12 and "+".
        if (text.size() == 1 && QStringLiteral("*+-/=").contains(text[0])) {
            // A minus at the start, or typed over a selection that begins there, is the sign of a
            // new number and goes to the field as usual. With the whole text selected, "-5" can
            // therefore be typed directly.
            const bool atStart = EdTax->cursorPosition() == 0 ||
                                 (EdTax->hasSelectedText() && EdTax->selectionStart() == 0);
            if (text[0] == u'-' && atStart)
                return false;
            // Unreadable text falls back to the last accepted tax, so the calculator still opens
            // with a usable number.
            double value = 0.0;
            if (!TFormEditTransaction::ParseAmount(EdTax->text(), value))
                value = tax_;
            TFormCalculator calculator(this);
            if (calculator.Run(value, text[0], false))
                ShowTax(value);
            // The key is swallowed even when the calculator is cancelled, so the operator never
            // ends up in the tax text.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameAdvancedSettings::GetTransaction(moxel::Transaction& transaction) {
    // Not a pure read: it may mark the tax field, add a row for a pending link and create tags in
    // the document.
    transaction.setProjectId(ProjectPicker ? ProjectPicker->Category.id() : 0);
    transaction.setCustomField1(EdCustom1->text().toStdString());
    transaction.setCustomField2(EdCustom2->text().toStdString());
    TaxLeft();
    transaction.setTax(tax_);
    // Starts from the transaction's present value so that its time of day survives; the field
    // changes only the day.
    moxel::DayTime alternative = transaction.alternativeDate();
    if (EdDate->isNull()) {
        alternative = {0, 0};
    } else {
        alternative.days = static_cast<int32_t>(QDate(1970, 1, 1).daysTo(EdDate->date()));
        // Day 0 at midnight is the one value that means "none".
        if (alternative.days == 0 && alternative.ms == 0)
            alternative.ms = 1;
    }
    transaction.setAlternativeDate(alternative);
    const double months = Utils::ParseNumber(EdAmortization->text(), 0.0);
    // The upper bound keeps the cast within uint32_t, whose largest value is 4294967295. Empty,
    // zero and out-of-range input all give 0, and a fraction is cut off.
    transaction.setAmortization(months > 0 && months < 4e9 ? static_cast<uint32_t>(months) : 0);
    // A link typed and not yet added is one of the links all the same.
    if (!EdLink->text().trimmed().isEmpty())
        BtAddLinkClick();
    std::vector<std::string> links;
    for (TFrameLink* row : Links()) links.push_back(row->Link().toStdString());
    transaction.setLinks(std::move(links));
    std::vector<int64_t> tags;
    for (TFrameTag* chip : Tags()) {
        // The chip keeps the id it receives, so calling this again does not create the tag a
        // second time. If creation fails with id 0, the tag is left out of the transaction.
        if (chip->IconId == kNewTagId && document_) {
            const int64_t id = document_->categories->create(chip->Caption().toStdString(), 5);
            if (id == 0)
                continue;
            chip->IconId = id;
        }
        tags.push_back(chip->IconId);
    }
    transaction.setTags(std::move(tags));
}

// Values already present win over the suggestion, and a tax of 0 counts as empty. Date,
// amortization, links and tags are not taken from the other transaction.
void TFrameAdvancedSettings::MergeFromTransaction(const moxel::Transaction& other) {
    if (ProjectPicker && ProjectPicker->Category.id() == 0 && other.projectId() != 0) {
        ProjectPicker->Category = document_->categories->get(other.projectId());
        ProjectPicker->UpdateText();
    }
    if (tax_ == 0.0)
        ShowTax(other.tax());
    if (EdCustom1->text().isEmpty())
        EdCustom1->setText(QString::fromStdString(other.customField1()));
    if (EdCustom2->text().isEmpty())
        EdCustom2->setText(QString::fromStdString(other.customField2()));
}

void TFrameAdvancedSettings::ApplyMinimumHeight() {
    if (!setUp_)
        return;
    // With the tags panel's bottom edge at 400 the minimum becomes 404; at 200 it stays 321.
    setMinimumHeight(std::max(kMinimumHeight, TagsPanel->geometry().bottom() + 4));
}

void TFrameAdvancedSettings::UpdateConstraints() {
    ApplyMinimumHeight();
}
