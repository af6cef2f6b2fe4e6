/*
 * Applies one set of edits to many transactions through a modal dialog. The constructor builds the
 * widgets without a document; Execute then attaches the pickers, collects the target ids from the
 * selected rows and runs the dialog. Picks land in Choices, TagIds and PermissionRows as they are
 * made, while the plain fields are read from their widgets at OK. BtOkClick lets Store run once
 * typed names and reconciled targets have been dealt with. Store edits copies, asks for refusals
 * on all of them, and then writes inside one RegisterChange.
 */
#include "ui/register/BatchEditForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Categories.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NullableDateEdit.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/register/RegisterChange.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/transactions/FramePermissions.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/UserSearchController.h"
#include "ui/pickers/TypedNames.h"

using namespace RegisterRows;

namespace {
const QString kContext = "BatchEdit";
const QString kSection = "BatchEditWindow";
// Row labels: object name, text id, English text.
struct LabelText {
    // Must equal the name given to AddRow, which is how a caption finds its label; a label without
    // a match stays blank.
    const char* name;
    int id;
    const char* text;
};
constexpr LabelText kLabels[] = {
    {"LbAccount", 409, "Account"},         {"LbCategory", 406, "Category"},
    {"LbPayee", 419, "Payee"},             {"LbFamily", 407, "Family member"},
    {"LbProject", 427, "Project"},         {"LbDate", 2010, "Date"},
    {"LbStatus", 2065, "Transaction status"}, {"LbFavorites", 98, "Favorites"},
    {"LbName", 2014, "Description"},       {"LbComment", 6002, "Comment"},
    {"LbCustom1", 0, "Custom1"},           {"LbCustom2", 0, "Custom2"},
    {"LbTax", 425, "Tax"},                 {"LbAmortization", 625, "Amortization"},
    {"LbAltDate", 629, "Alternative date"}, {"LbLinks", 2059, "Links"},
    {"LbTags", 408, "Tags"},               {"LbPermissions", 25, "Permissions"},
};
// The amortization buttons stop at this count.
constexpr int kMostMonths = 1000;

// Days since 1 January 1970: 2 January 1970 gives 1 and 31 December 1969 gives -1. Callers check
// for a null date first.
int32_t dayOf(const QDate& date) {
    return static_cast<int32_t>(QDate(1970, 1, 1).daysTo(date));
}
}  // namespace

TFormBatchEdit::TFormBatchEdit(QWidget* owner) : QDialog(owner) {
    setObjectName("TFormBatchEdit");
    setMinimumSize(400, 400);
    auto* layout = new QVBoxLayout(this);
    LbTransactions = new QLabel(this);
    LbTransactions->setObjectName("LbTransactions");
    layout->addWidget(LbTransactions);
    auto* halves = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    halves->addLayout(left, 1);
    halves->addLayout(right, 1);
    layout->addLayout(halves, 1);
    auto picker = [this](const char* name) {
        auto* edit = new kit::ButtonedEdit(this);
        edit->setObjectName(name);
        return edit;
    };
    auto line = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setClearButtonEnabled(true);
        return edit;
    };
    EdAccount = picker("EdAccount");
    EdCategory = picker("EdCategory");
    EdPayee = picker("EdPayee");
    EdFamilyMember = picker("EdFamilyMember");
    EdProject = picker("EdProject");
    EdDate = new kit::NullableDateEdit(kit::NullableDateEdit::ClearButton, this);
    EdDate->setObjectName("EdDate");
    EdDate->setNull(true);
    CBStatus = new QComboBox(this);
    CBStatus->setObjectName("CBStatus");
    // Store and Execute go by position: 0 is uncleared, 1 cleared, 2 reconciled. Reordering the
    // items changes what gets written.
    CBStatus->addItems({"Uncleared", "Cleared", "Reconciled"});
    // A combo box selects its first item when items are added to an empty one. Without this reset,
    // an untouched field would set the targets to uncleared.
    CBStatus->setCurrentIndex(-1);
    CBFavorites = new QComboBox(this);
    CBFavorites->setObjectName("CBFavorites");
    CBFavorites->addItems({"Check", "Uncheck"});
    CBFavorites->setCurrentIndex(-1);
    EdName = line("EdName");
    EdComment = line("EdComment");
    EdCustom1 = line("EdCustom1");
    EdCustom2 = line("EdCustom2");
    AddRow(left, "LbAccount", EdAccount);
    AddRow(left, "LbCategory", EdCategory);
    AddRow(left, "LbPayee", EdPayee);
    AddRow(left, "LbFamily", EdFamilyMember);
    AddRow(left, "LbProject", EdProject);
    AddRow(left, "LbDate", EdDate);
    AddRow(left, "LbStatus", CBStatus);
    AddRow(left, "LbFavorites", CBFavorites);
    AddRow(left, "LbName", EdName);
    AddRow(left, "LbComment", EdComment);
    AddRow(left, "LbCustom1", EdCustom1);
    AddRow(left, "LbCustom2", EdCustom2);
    EdTax = line("EdTax");
    EdAmortization = picker("EdAmortization");
    EdAmortization->setValidator(new QIntValidator(0, 1'000'000, EdAmortization));
    EdAmortization->setLeftButton(QStringLiteral("minus"), true);
    EdAmortization->setRightButton(QStringLiteral("plus"), true);
    connect(EdAmortization, &kit::ButtonedEdit::leftButtonClicked, this,
            &TFormBatchEdit::EdAmortizationLeftButtonClick);
    connect(EdAmortization, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormBatchEdit::EdAmortizationRightButtonClick);
    EdAltDate = new kit::NullableDateEdit(kit::NullableDateEdit::ClearButton, this);
    EdAltDate->setObjectName("EdAltDate");
    EdAltDate->setNull(true);
    EdLink = picker("EdLink");
    EdLink->setRightButton(QStringLiteral("open-folder"), true);
    connect(EdLink, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFormBatchEdit::EdLinkRightButtonClick);
    BtAddLink = new QPushButton("Add", this);
    BtAddLink->setObjectName("BtAddLink");
    LinksPanel = new QListWidget(this);
    LinksPanel->setObjectName("LinksPanel");
    CBClearLinks = new QCheckBox("Clear", this);
    CBClearLinks->setObjectName("CBClearLinks");
    EdTag = picker("EdTag");
    TagsPanel = new QListWidget(this);
    TagsPanel->setObjectName("TagsPanel");
    CBClearTags = new QCheckBox("Clear", this);
    CBClearTags->setObjectName("CBClearTags");
    CBClearPermissions = new QCheckBox("Clear", this);
    CBClearPermissions->setObjectName("CBClearPermissions");
    BtAddTag = new QToolButton(this);
    BtAddTag->setObjectName("BtAddTag");
    BtAddTag->setText("+");
    connect(BtAddTag, &QToolButton::clicked, this, &TFormBatchEdit::BtAddTagClick);
    EdUser = picker("EdUser");
    UsersPanel = new QWidget(this);
    UsersPanel->setObjectName("UsersPanel");
    usersLayout_ = new QVBoxLayout(UsersPanel);
    usersLayout_->setContentsMargins(0, 0, 0, 0);
    AddRow(right, "LbTax", EdTax);
    AddRow(right, "LbAmortization", EdAmortization);
    AddRow(right, "LbAltDate", EdAltDate);
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(EdLink, 1);
    linkRow->addWidget(BtAddLink);
    {
        auto* links = new QWidget(this);
        links->setLayout(linkRow);
        linkRow->setContentsMargins(0, 0, 0, 0);
        AddRow(right, "LbLinks", links);
    }
    right->addRow(LinksPanel);
    right->addRow(CBClearLinks);
    {
        auto* tags = new QWidget(this);
        auto* tagRow = new QHBoxLayout(tags);
        tagRow->setContentsMargins(0, 0, 0, 0);
        tagRow->addWidget(EdTag, 1);
        tagRow->addWidget(BtAddTag);
        AddRow(right, "LbTags", tags);
    }
    right->addRow(TagsPanel);
    right->addRow(CBClearTags);
    AddRow(right, "LbPermissions", EdUser);
    right->addRow(UsersPanel);
    right->addRow(CBClearPermissions);
    auto* buttons = new QHBoxLayout;
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    buttons->addWidget(BtTranslation);
    buttons->addStretch(1);
    BtOk = new QPushButton("OK", this);
    BtOk->setObjectName("BtOk");
    BtOk->setDefault(true);
    BtCancel = new QPushButton("Cancel", this);
    BtCancel->setObjectName("BtCancel");
    buttons->addWidget(BtOk);
    buttons->addWidget(BtCancel);
    layout->addLayout(buttons);
    connect(BtOk, &QPushButton::clicked, this, &TFormBatchEdit::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Store reads LinksPanel and not EdLink, so a typed link counts once it has been moved into
    // the list.
    connect(BtAddLink, &QPushButton::clicked, this, [this] {
        AddLink(EdLink->text());
        EdLink->clear();
    });
    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), kSection, {450, 400});
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

TFormBatchEdit::~TFormBatchEdit() = default;

// Creates the label with its English caption from kLabels and keeps it in labels_, where
// ApplyTexts and Execute find it by object name to replace the caption. BtOkClick looks up the
// same names through findChild.
void TFormBatchEdit::AddRow(QFormLayout* form, const char* name, QWidget* field) {
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    for (const LabelText& text : kLabels)
        if (label->objectName() == QLatin1String(text.name))
            label->setText(QLatin1String(text.text));
    label->setBuddy(field);
    labels_.push_back(label);
    form->addRow(label, field);
}

void TFormBatchEdit::AddLink(const QString& text) {
    if (text.isEmpty())
        return;
    LinksPanel->addItem(text);
}

// Keeps TagIds and the visible list in step. An id of 0 adds nothing, and a repeated id is
// dropped, except 1, which may be listed again; Store still adds it once, as it skips ids a
// transaction already has. Needs the document, which Execute sets.
void TFormBatchEdit::AddTag(int64_t id) {
    if (id == 0 || (id != 1 && std::find(TagIds.begin(), TagIds.end(), id) != TagIds.end()))
        return;
    TagIds.push_back(id);
    auto* item = new QListWidgetItem(
        QString::fromStdString(document->categories->get(id).categoryName), TagsPanel);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(id));
}

// CreateEntry is a hook that may be unset. The 5 it gets is the kind EdTag's own picker is built
// with in Execute.
void TFormBatchEdit::BtAddTagClick() {
    if (!document)
        return;
    // A new tag; the category editor stores it, and it stays even when this dialog is cancelled.
    if (TCategorySearchController::CreateEntry)
        AddTag(TCategorySearchController::CreateEntry(this, document, 5, QString()));
}

void TFormBatchEdit::EdLinkRightButtonClick() {
    kit::FileRequest request;
    request.mode = kit::FileRequest::Open;
    const QString file = kit::FileDialog::run(this, request);
    if (!file.isEmpty())
        AddLink(file);
}

// Counts down and stops at 0. The field then holds the text "0", which Store writes as 0 months,
// whereas an empty field leaves the transactions alone.
void TFormBatchEdit::EdAmortizationLeftButtonClick() {
    const int months = static_cast<int>(Utils::ParseNumber(EdAmortization->text(), 0));
    EdAmortization->setText(QString::number(months > 0 ? months - 1 : 0));
}

// Goes from 999 to 1000 and stays there. A larger typed number, say 5000, is kept and not cut down
// to the limit.
void TFormBatchEdit::EdAmortizationRightButtonClick() {
    const int months = static_cast<int>(Utils::ParseNumber(EdAmortization->text(), 0));
    EdAmortization->setText(QString::number(months < kMostMonths ? months + 1 : months));
}

// Adds one permissions row for each user, so a second pick of the same user adds nothing and Store
// finds a single Rights value per UserId. Ids of 0 or below add no row.
void TFormBatchEdit::UserPicked(int64_t id) {
    const bool known = std::any_of(PermissionRows.begin(), PermissionRows.end(),
                                   [id](const TFramePermissions* row) { return row->UserId == id; });
    if (id > 0 && !known) {
        const moxel::User user = document->users->get(id);
        // The row leaves PermissionRows first, so Store can't read a deleted one. deleteLater is
        // used because the row's own code may still be running during this call.
        auto* row = new TFramePermissions(UsersPanel, [this](TFramePermissions* gone) {
            PermissionRows.erase(std::remove(PermissionRows.begin(), PermissionRows.end(), gone),
                                 PermissionRows.end());
            gone->deleteLater();
        });
        row->Setup(QString::fromStdString(user.userName), id, user.iconValue);
        usersLayout_->addWidget(row);
        PermissionRows.push_back(row);
    }
    // The picker is ready for the next user.
    userPicker->SelectedUser = moxel::User();
    userPicker->UpdateText();
}

// Runs at the start of Execute and is also handed to the translation button, so it must be
// repeatable: it sets captions and touches no entered value.
void TFormBatchEdit::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 52, "Batch editing"));
    BtOk->setText(Localization::Translate(kContext, 1, "OK"));
    BtCancel->setText(Localization::Translate(kContext, 2, "Cancel"));
    for (QLabel* label : labels_)
        for (const LabelText& text : kLabels)
            if (label->objectName() == QLatin1String(text.name))
                if (text.id)  // the custom-field names come from the book in Execute
                    label->setText(Localization::Translate(kContext, text.id, text.text));
    CBClearLinks->setText(Localization::Translate(kContext, 17, "Clear"));
    CBClearTags->setText(Localization::Translate(kContext, 17, "Clear"));
    CBClearPermissions->setText(Localization::Translate(kContext, 17, "Clear"));
    BtAddLink->setText(Localization::Translate(kContext, 4, "Add"));
    EdTag->setPlaceholderText(Localization::Translate(kContext, 2061, "Click + to add a tag"));
    Localization::Translate(kContext, 2052, QString());
    Localization::Translate(kContext, 649, QString());
}

// Returns when the dialog has closed. It suits one call per dialog object, since TargetIds,
// TargetSplitIds, HasReconciled and the choices are added to and not reset.
void TFormBatchEdit::Execute(std::shared_ptr<TDocument> doc,
                             const std::vector<moxel::Node*>& rows) {
    ApplyTexts();
    document = std::move(doc);
    accountPicker = std::make_unique<TAccountSearchController>(EdAccount, nullptr, document, 0);
    accountPicker->OnSelect = [this](int64_t id) { Choices[0] = {true, id}; };
    // Slot 0 of Choices is the account, so these four are shifted by one: EdPayee is pickers[1]
    // but Choices[2]. edits and kinds are paired by index and must keep the same order.
    kit::ButtonedEdit* edits[] = {EdCategory, EdPayee, EdFamilyMember, EdProject};
    const int64_t kinds[] = {4, 7, 6, 11};
    for (int i = 0; i < 4; ++i) {
        pickers[i] = std::make_unique<TCategorySearchController>(edits[i], nullptr, document,
                                                                 kinds[i], 0, true);
        pickers[i]->OnSelect = [this, i](int64_t id) { Choices[i + 1] = {true, id}; };
    }
    // pickers[4] has no slot in Choices, where 4 is the project; its picks gather in TagIds
    // through AddTag.
    pickers[4] = std::make_unique<TCategorySearchController>(EdTag, nullptr, document, 5, 0, false);
    pickers[4]->OnSelect = [this](int64_t id) { AddTag(id); };
    userPicker = std::make_unique<TUserSearchController>(EdUser, nullptr, document, 0);
    userPicker->OnSelect = [this](int64_t id) { UserPicked(id); };
    if (auto settings = document->settings ? document->settings->getDBSettings() : nullptr) {
        for (QLabel* label : labels_) {
            if (label->objectName() == QLatin1String("LbCustom1"))
                label->setText(QString::fromStdString(settings->customField1Caption));
            if (label->objectName() == QLatin1String("LbCustom2"))
                label->setText(QString::fromStdString(settings->customField2Caption));
        }
    }
    // TargetIds is a set, so a transaction selected both by itself and through its split is edited
    // and counted once.
    for (const moxel::Node* row : rows) {
        if (auto t = TransactionOf(*row)) {
            TargetIds.insert(StoredIdOf(*row));
            HasReconciled = HasReconciled || t->state.status == moxel::kStatusReconciled;
        } else if (IsSplit(*row)) {
            // The split's own id is kept apart because Store changes the split's account too; the
            // other fields go to its members.
            TargetSplitIds.insert(row->id);
            for (const auto& child : row->children)
                if (auto m = TransactionOf(*child)) {
                    TargetIds.insert(child->id);
                    HasReconciled = HasReconciled || m->state.status == moxel::kStatusReconciled;
                }
        }
    }
    // Counts transactions, not rows: one selected split with three member transactions shows 3.
    LbTransactions->setText(Localization::Translate(kContext, 1011, "Transactions") + ": " +
                            QString::number(TargetIds.size()));
    // Access restrictions of the entries need the permissions right on transactions.
    const bool mayRestrict = !document->isPermissionsDenied(moxel::Permission::kTransactions);
    CBClearPermissions->setEnabled(mayRestrict);
    EdUser->setEnabled(mayRestrict);
    // Reconciling is reconciliation's own right.
    if (document->isAccessDenied(moxel::Permission::kReconciliation))
        if (auto* model = qobject_cast<QStandardItemModel*>(CBStatus->model()))
            model->item(2)->setEnabled(false);
    kit::runModal(*this);
    // A maximized or minimized window is not saved, so its size doesn't replace the normal one.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), kSection);
}

void TFormBatchEdit::BtOkClick() {
    // Takes the focus out of the field being edited, so that the field handles the end of its
    // editing before anything is read.
    BtOk->setFocus();
    const auto label = [this](const char* name) {
        const auto* l = findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QString();
    };
    // The order here is the order of asking. The tag and user pickers are included, since a name
    // left typed there would otherwise go unstored without a word.
    if (!TypedNames::Confirm(this, {{accountPicker.get(), label("LbAccount")},
                                    {pickers[0].get(), label("LbCategory")},
                                    {pickers[1].get(), label("LbPayee")},
                                    {pickers[2].get(), label("LbFamily")},
                                    {pickers[3].get(), label("LbProject")},
                                    {pickers[4].get(), label("LbTags")},
                                    {userPicker.get(), label("LbPermissions")}}))
        return;
    // HasReconciled was set from the rows before any edit, so this applies whichever fields were
    // filled in. With protection on there is no way past; otherwise the user has to choose OK
    // against a default of Cancel.
    if (HasReconciled) {
        if (document->transactions->reconciledProtected()) {
            kit::MessageBox::show(
                this, {kit::Icon::Error,
                       QString(),
                       Localization::Translate(
                           kContext, 649, "It's not allowed to modify reconciled transactions."),
                       QString(),
                       {kit::Ok},
                       kit::Ok});
            return;
        }
        if (kit::MessageBox::show(
                this, {kit::Icon::Warning,
                       QString(),
                       Localization::Translate(kContext, 2052,
                                               "It's not recommended to modify reconciled "
                                               "transactions. Proceed anyway?"),
                       QString(),
                       {kit::Ok, kit::Cancel},
                       kit::Cancel}) != kit::Ok)
            return;
    }
    if (Store())
        accept();
}

// Returns true also when no transaction needed a change. On false a message has been shown and the
// dialog's writes are not kept: either none was made yet or Abort took them back.
bool TFormBatchEdit::Store() {
    TDocument& doc = *document;
    const int status = CBStatus->currentIndex();
    // Unlike the other two states this one isn't written into the copy; markReconciled applies it
    // at the end.
    const bool reconcile = status == 2;
    struct Target {
        moxel::Transaction t;
        moxel::TemplateTransaction templ;
        bool isTemplate = false;
        bool changed = false;
    };
    std::vector<Target> targets;
    for (int64_t id : TargetIds) {
        Target target;
        // The id may belong to a transaction or a template, so both are looked up. An id() of 0
        // means nothing was found, and an id known to neither is skipped.
        target.t = doc.transactions->get(id);
        target.templ = doc.transactions->getTemplate(id);
        if (target.templ.id() != 0) {
            target.isTemplate = true;
            target.t = target.templ.transaction;
        } else if (target.t.id() == 0) {
            continue;
        }
        moxel::Transaction& t = target.t;
        bool changed = false;
        // Compares before assigning, so a field that already has the chosen value doesn't cause
        // the transaction to be stored.
        auto set = [&changed](auto& field, const auto& value) {
            if (!(field == value)) {
                field = value;
                changed = true;
            }
        };
        // A transfer keeps its accounts, and "none" is not accepted. Otherwise one side is
        // replaced: with source 0, destination 7 and choice 9, the destination becomes 9 and the
        // source stays 0.
        if (Choices[0].touched && Choices[0].id != 0 && !t.isTransfer()) {
            if (t.sourceAccountId != 0)
                set(t.sourceAccountId, Choices[0].id);
            else
                set(t.destinationAccountId, Choices[0].id);
        }
        // For the category and the three choices after it an id of 0 is written as well: picking
        // "none" clears the field.
        if (Choices[1].touched)
            set(t.categoryId, Choices[1].id);
        if (Choices[2].touched)
            set(t.payeeId, Choices[2].id);
        if (Choices[3].touched && t.familyMemberId() != Choices[3].id) {
            t.setFamilyMemberId(Choices[3].id);
            changed = true;
        }
        if (Choices[4].touched && t.projectId() != Choices[4].id) {
            t.setProjectId(Choices[4].id);
            changed = true;
        }
        if (!EdDate->isNull())
            set(t.date.days, dayOf(EdDate->date()));
        if (status == 0)
            set(t.state.status, uint8_t(moxel::kStatusUncleared));
        if (status == 1)
            set(t.state.status, uint8_t(moxel::kStatusCleared));
        if (CBFavorites->currentIndex() >= 0)
            set(t.state.favorite, uint8_t(CBFavorites->currentIndex() == 0 ? 1 : 0));
        // Emptiness is tested before trimming. A single space therefore counts as filled in and,
        // trimmed to nothing, clears the description; the text helper below works the same way.
        if (!EdName->text().isEmpty()) {
            const std::string text = EdName->text().trimmed().toStdString();
            if (t.description.str() != text) {
                t.description = text;
                changed = true;
            }
        }
        auto text = [&](QLineEdit* edit, const std::string& current, auto setter) {
            if (edit->text().isEmpty())
                return;
            const std::string value = edit->text().trimmed().toStdString();
            if (value != current) {
                setter(value);
                changed = true;
            }
        };
        text(EdComment, t.comment(), [&](const std::string& v) { t.setComment(v); });
        text(EdCustom1, t.customField1(), [&](const std::string& v) { t.setCustomField1(v); });
        text(EdCustom2, t.customField2(), [&](const std::string& v) { t.setCustomField2(v); });
        if (!EdTax->text().isEmpty()) {
            const double tax = Utils::ParseNumber(EdTax->text(), 0);
            if (t.tax() != tax) {
                t.setTax(tax);
                changed = true;
            }
        }
        if (!EdAmortization->text().isEmpty()) {
            // The clamp comes before the cast, since converting a negative double such as -3 to an
            // unsigned type is undefined.
            const auto months =
                static_cast<uint32_t>(std::max(0.0, Utils::ParseNumber(EdAmortization->text(), 0)));
            if (t.amortization() != months) {
                t.setAmortization(months);
                changed = true;
            }
        }
        if (!EdAltDate->isNull()) {
            // Starts from the stored value so that just the day changes and the rest of it is
            // kept.
            moxel::DayTime alt = t.alternativeDate();
            alt.days = dayOf(EdAltDate->date());
            if (!(alt == t.alternativeDate())) {
                t.setAlternativeDate(alt);
                changed = true;
            }
        }
        // New links go after the stored ones, or replace them when Clear is ticked: stored a with
        // listed b gives a, b, or just b. Clear with an empty list removes the links.
        if (LinksPanel->count() > 0 || CBClearLinks->isChecked()) {
            std::vector<std::string> links =
                CBClearLinks->isChecked() ? std::vector<std::string>{} : t.links();
            for (int i = 0; i < LinksPanel->count(); ++i)
                links.push_back(LinksPanel->item(i)->text().toStdString());
            if (links != t.links()) {
                t.setLinks(links);
                changed = true;
            }
        }
        // Works like the links, but skips tags already there: stored 5, 8 and picked 8, 9 give 5,
        // 8, 9.
        if (!TagIds.empty() || CBClearTags->isChecked()) {
            std::vector<int64_t> tags =
                CBClearTags->isChecked() ? std::vector<int64_t>{} : t.tags();
            for (int64_t id : TagIds)
                if (std::find(tags.begin(), tags.end(), id) == tags.end())
                    tags.push_back(id);
            if (tags != t.tags()) {
                t.setTags(tags);
                changed = true;
            }
        }
        // A disabled box means Execute found no right to restrict entries, so access stays
        // untouched.
        if (CBClearPermissions->isEnabled() &&
            (CBClearPermissions->isChecked() || !PermissionRows.empty())) {
            moxel::EntryAccessMap access =
                CBClearPermissions->isChecked() ? moxel::EntryAccessMap{} : t.access();
            // A user who already has an entry gets the new rights in place of the old; without
            // Clear, the other users' entries stay.
            for (const TFramePermissions* row : PermissionRows) access[row->UserId] = row->Rights;
            if (access != t.access()) {
                t.setAccess(std::move(access));
                changed = true;
            }
        }
        // Unchanged: stored again it would turn reconciled into cleared.
        if (!changed && !(reconcile && !target.isTemplate))
            continue;
        // Can be false here: such a target is kept to be marked reconciled without being updated.
        target.changed = changed;
        // storeTemplate takes the whole template, so the edited copy goes back into it before
        // target is moved away.
        target.templ.transaction = t;
        targets.push_back(std::move(target));
    }
    Refusals refusals;
    // The transactions and templates are checked before the first write, so the user sees their
    // refusals together and nothing has to be undone. They already hold the new values, so the
    // check is made on what would be stored.
    for (const Target& target : targets) {
        const moxel::Storage::Entry& entry =
            target.isTemplate ? static_cast<const moxel::Storage::Entry&>(target.templ) : target.t;
        if (QString why = RefusalOf(doc, entry, moxel::kAccessEdit); !why.isEmpty())
            refusals.Add(QString::fromStdString(target.t.description.str()), why);
    }
    if (!refusals.Empty()) {
        refusals.Show(this);
        return false;
    }
    // Opened after the checks so that a refusal leaves no action behind. From here an exit without
    // Commit ends in Abort, if need be from the destructor.
    RegisterChange change(doc, moxel::kActionEdit);
    bool ok = true;
    // Splits get just the account, and the && below keeps further updates from running after the
    // first failure.
    if (Choices[0].touched && Choices[0].id != 0)
        for (int64_t id : TargetSplitIds) {
            moxel::Split split = doc.splits->get(id);
            if (split.accountId != Choices[0].id) {
                split.accountId = Choices[0].id;
                ok = ok && doc.splits->update(split);
            }
        }
    for (Target& target : targets) {
        if (!ok)
            break;
        if (target.changed)
            ok = target.isTemplate ? doc.transactions->storeTemplate(target.templ)
                                   : doc.transactions->update(target.t);
        // Has to follow update, because storing a reconciled transaction turns it into cleared.
        // Templates are passed over.
        if (ok && reconcile && !target.isTemplate)
            doc.transactions->markReconciled(target.t.id());
    }
    if (!ok) {
        change.Abort();
        refusals.Add(QString(), Localization::TranslateId(49004, "The books refused the change."));
        refusals.Show(this);
        return false;
    }
    // The result, false when nothing was stored, is ignored: an edit without effect still closes
    // the dialog.
    change.Commit();
    return true;
}
