/*
 * Edits one user account in a modal dialog and stores it on OK. Execute loads the account, or
 * fills in defaults for id 0, and copies it to the widgets. The icon, favorite, rights and parent
 * handlers then write straight into the member user, while text fields and check boxes are read
 * only when OK is clicked. BtOkClick gathers those and calls Store, which works on a copy and
 * closes nothing if the save fails. The handlers rely on the document and user that Execute sets,
 * so the dialog is usable only through it.
 */
#include "ui/users/FormEditUser.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Currencies.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/Drawing.h"
#include "kit/IniFile.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WindowGeometry.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/UserChanges.h"
#include "ui/log/FormActionLog.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/translation/TranslationButton.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/UserSearchController.h"
#include "ui/pickers/TypedNames.h"

namespace {

const QString kContext = QStringLiteral("EditUser");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton* flatButton(QWidget* parent, const QString& name, const QString& image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    return button;
}

// The rights of a new user: view users; create, edit and delete everything else; no action log.
moxel::EntryAccessMap newUserRights() {
    // The bytes run view, create, edit, delete, change permissions, so the 0 in fifth place
    // withholds changing permissions in all three rows. The last three bytes are 1 throughout.
    const moxel::AccessRow users{1, 0, 0, 0, 0, 1, 1, 1};
    const moxel::AccessRow all{1, 1, 1, 1, 0, 1, 1, 1};
    const moxel::AccessRow log{0, 0, 0, 0, 0, 1, 1, 1};
    return {{moxel::Permission::kUsers, users},
            {moxel::Permission::kAll, all},
            {moxel::Permission::kActionLog, log}};
}

}  // namespace

TFormEditUser::TFormEditUser(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormEditUser"));
    setMinimumSize(350, 420);
    // Created without an image because the picture depends on the user; ShowIcon paints it once
    // Execute has loaded one.
    BtIcon = flatButton(this, QStringLiteral("BtIcon"), QString());
    BtIcon->setFixedSize(32, 32);
    BtIcon->setIconSize(QSize(24, 24));
    EdName = new QLineEdit(this);
    EdName->setObjectName(QStringLiteral("EdName"));
    EdName->setFrame(false);
    QFont large = EdName->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    EdName->setFont(large);
    BtFavorites = flatButton(this, QStringLiteral("BtFavorites"), QStringLiteral("star"));
    LbParent = new QLabel(this);
    LbParent->setObjectName(QStringLiteral("LbParent"));
    EdParent = new kit::ButtonedEdit(this);
    EdParent->setObjectName(QStringLiteral("EdParent"));
    EdParent->setRightButton(QStringLiteral("drop-down"), true);
    EdParent->setLeftButton(QString(), true);
    BtClearParent = flatButton(this, QStringLiteral("BtClearParent"), QStringLiteral("cancel"));
    LbPassword = new QLabel(this);
    LbPassword->setObjectName(QStringLiteral("LbPassword"));
    EdPassword = FormParts::NewPasswordEdit(this);
    CBNoPassword = new QCheckBox(this);
    CBNoPassword->setObjectName(QStringLiteral("CBNoPassword"));
    LbHint = new QLabel(this);
    LbHint->setObjectName(QStringLiteral("LbHint"));
    EdHint = new QLineEdit(this);
    EdHint->setObjectName(QStringLiteral("EdHint"));
    CBDisabled = new QCheckBox(this);
    CBDisabled->setObjectName(QStringLiteral("CBDisabled"));
    CBReadOnly = new QCheckBox(this);
    CBReadOnly->setObjectName(QStringLiteral("CBReadOnly"));
    EdComment = new QPlainTextEdit(this);
    EdComment->setObjectName(QStringLiteral("EdComment"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave this field.
    EdComment->setTabChangesFocus(true);
    BtLock = flatButton(this, QStringLiteral("BtLock"), QStringLiteral("lock"));
    BtActionLog = flatButton(this, QStringLiteral("BtActionLog"), QStringLiteral("journal"));
    // The second callback reads the document when it is called, since the member is still null
    // while the constructor runs.
    BtTranslation = TranslationButton::New(
        this, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtOk = FormParts::NewButton(this, QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = FormParts::NewButton(this, QStringLiteral("BtCancel"));
    LbParent->setBuddy(EdParent);
    LbPassword->setBuddy(EdPassword);
    LbHint->setBuddy(EdHint);

    connect(BtOk, &QPushButton::clicked, this, &TFormEditUser::BtOkClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtIcon, &QToolButton::clicked, this, &TFormEditUser::BtIconClick);
    connect(BtFavorites, &QToolButton::clicked, this, &TFormEditUser::BtFavoritesClick);
    connect(BtLock, &QToolButton::clicked, this, &TFormEditUser::BtLockClick);
    connect(BtActionLog, &QToolButton::clicked, this, &TFormEditUser::BtActionLogClick);
    // Removing the password and typing a new one exclude each other: ticking the box clears and
    // disables the field. Unticking enables it again but does not bring back what was typed.
    connect(CBNoPassword, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            EdPassword->clear();
        EdPassword->setEnabled(!on);
    });

    auto* top = new QHBoxLayout;
    top->addWidget(BtIcon);
    top->addWidget(EdName, 1);
    top->addWidget(BtFavorites);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->addWidget(LbParent, 0, 0);
    grid->addWidget(EdParent, 0, 1);
    grid->addWidget(BtClearParent, 0, 2);
    grid->addWidget(separator(this), 1, 0, 1, 3);
    grid->addWidget(LbPassword, 2, 0);
    grid->addWidget(EdPassword, 2, 1);
    grid->addWidget(CBNoPassword, 3, 1);
    grid->addWidget(LbHint, 4, 0);
    grid->addWidget(EdHint, 4, 1);
    grid->addWidget(separator(this), 5, 0, 1, 3);
    grid->addWidget(CBDisabled, 6, 1);
    grid->addWidget(CBReadOnly, 7, 1);
    auto* stack = new QVBoxLayout;
    stack->setObjectName(QStringLiteral("StackPanel1"));
    stack->setSpacing(10);
    stack->setContentsMargins(12, 12, 12, 0);
    stack->addLayout(top);
    stack->addWidget(separator(this));
    stack->addLayout(grid);
    stack->addWidget(EdComment, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setContentsMargins(12, 12, 12, 12);
    bottom->addWidget(BtLock);
    bottom->addWidget(BtActionLog);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtOk);
    bottom->addWidget(BtCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(stack, 1);
    layout->addLayout(bottom);
    // The pairs form one chain, each starting with the widget the previous one ended on. A new
    // field has to be linked in at both sides.
    setTabOrder(EdName, EdParent);
    setTabOrder(EdParent, EdPassword);
    setTabOrder(EdPassword, CBNoPassword);
    setTabOrder(CBNoPassword, EdHint);
    setTabOrder(EdHint, CBDisabled);
    setTabOrder(CBDisabled, CBReadOnly);
    setTabOrder(CBReadOnly, EdComment);

    kit::WindowGeometry::restore(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection),
                                 {450, 350});
    FormParts::ApplyFontSize(*this);
}

TFormEditUser::~TFormEditUser() {
    // The picker goes before the edit it works on.
    parentPicker.reset();
}

// Runs from Execute before the dialog is shown and again as the translation button's callback. It
// touches only captions and tooltips, so repeating it while the user is typing loses no input.
void TFormEditUser::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtOk->setText(translated(1, QStringLiteral("OK")));
    BtCancel->setText(translated(2, QStringLiteral("Cancel")));
    setWindowTitle(translated(45, QStringLiteral("User account")));
    BtIcon->setToolTip(translated(6007, QStringLiteral("Icon")));
    EdName->setPlaceholderText(translated(46, QStringLiteral("User name")));
    EdName->setAccessibleName(EdName->placeholderText());
    LbPassword->setText(translated(15001, QStringLiteral("Password")));
    CBNoPassword->setText(translated(24003, QStringLiteral("Remove the password")));
    LbHint->setText(translated(15002, QStringLiteral("Hint")));
    CBDisabled->setText(translated(643, QStringLiteral("User is blocked")));
    EdComment->setPlaceholderText(translated(405, QStringLiteral("Comment")));
    EdComment->setAccessibleName(EdComment->placeholderText());
    BtLock->setToolTip(translated(25, QStringLiteral("Access restrictions")));
    BtFavorites->setToolTip(translated(98, QStringLiteral("Favorites")));
    BtActionLog->setToolTip(translated(630, QStringLiteral("Activity log")));
    CBReadOnly->setText(translated(28, QStringLiteral("Read only")));
    LbParent->setText(translated(1205, QStringLiteral("Parent")));
    BtClearParent->setToolTip(translated(17, QStringLiteral("Clear")));
    // These buttons show only an icon, so the tooltip doubles as the name for screen readers. The
    // loop has to follow the setToolTip calls above.
    for (QToolButton* b : {BtIcon, BtLock, BtFavorites, BtActionLog, BtClearParent})
        b->setAccessibleName(b->toolTip());
    translated(640, QString());
    translated(24001, QString());
}

// Edits the user with the given id, or a new one for 0. It returns no result: saving happens
// inside the modal run, through BtOkClick.
void TFormEditUser::Execute(const std::shared_ptr<TDocument>& doc, int64_t userId) {
    ApplyTexts();
    document = doc;
    user = document->users->get(userId);
    // Kept apart because user.parentId() changes as soon as a parent is picked. Store compares the
    // two to recognize a move in the tree.
    storedParent = user.parentId();
    const bool isNew = userId == 0;
    const bool builtIn = userId == moxel::FixedId::kAdministrator;
    if (isNew) {
        user.periodStart = document->interval.startDay();
        user.periodEnd = document->interval.endDay();
        user.defaultCurrency = document->currencies->defaultCurrency();
        // Both -1 and 0 mean that no parent was preset for the new user.
        if (NewUserParentId != -1 && NewUserParentId != 0) {
            const moxel::User parent = document->users->get(NewUserParentId);
            user.setParentId(parent.id());
        }
        user.setAccess(newUserRights());
        BtOk->setEnabled(document->canCreate(moxel::Permission::kUsers));
    } else {
        BtOk->setEnabled(!document->isSaveDenied(user));
    }
    // The built-in administrator cannot be restricted, blocked, made read-only or put under a
    // parent, so those controls are off for it. BtOkClick also forces its two flags to 0.
    BtLock->setEnabled(!builtIn && !document->isPermissionsDenied(moxel::Permission::kUsers));
    // An account that has not been stored yet has no id whose log could be shown.
    BtActionLog->setEnabled(!isNew && !document->isAccessDenied(moxel::Permission::kActionLog));
    CBDisabled->setEnabled(!builtIn);
    CBReadOnly->setEnabled(!builtIn);
    // A stored user's place in the tree is changed only by those who may place users.
    const bool mayMove = isNew || document->users->mayMoveUsers();
    EdParent->setEnabled(mayMove && !builtIn);
    // Built only after the branch above has settled a new user's parent, because the picker starts
    // from user.parentId().
    parentPicker =
        std::make_shared<TUserSearchController>(EdParent, BtClearParent, document, user.parentId());
    parentPicker->OnSelect = [this](int64_t id) { ParentChosen(id); };
    // Set after the picker is built, since the picker is handed this button too; the right to move
    // users thus has the last word on its state.
    BtClearParent->setEnabled(mayMove && !builtIn);

    EdName->setText(QString::fromStdString(user.userName));
    EdComment->setPlainText(QString::fromStdString(user.comment));
    // The field starts empty even if the user has a password. Store reads an empty field as "leave
    // the password as it is".
    EdPassword->clear();
    CBNoPassword->setChecked(false);
    // Removal is offered only when there is a password to remove.
    CBNoPassword->setEnabled(user.hasPassword());
    EdHint->setText(QString::fromStdString(user.passwordHint));
    CBDisabled->setChecked(user.blocked != 0);
    CBReadOnly->setChecked(user.readOnly != 0);
    ShowFavorite();
    ShowIcon();
    (FocusPassword ? static_cast<QWidget*>(EdPassword) : EdName)->setFocus();
    kit::runModal(*this);
    // The size is saved after OK and Cancel alike, but not while the window is maximized or
    // minimized, which would overwrite the normal size.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, AppSettings::GetIniFile(), QString::fromLatin1(kSection));
}

// Blocks until the editor closes, which is what lets it work with a plain reference. The caller is
// not told whether the user was stored or the dialog cancelled.
void TFormEditUser::Open(QWidget* owner, TDocument& document, int64_t id) {
    // The caller owns the document for the editor's whole run: a share that owns nothing.
    const std::shared_ptr<TDocument> shared(std::shared_ptr<TDocument>(), &document);
    TFormEditUser editor(owner);
    editor.Execute(shared, id);
}

// Accepts the picked parent unless it is the administrator or lies below the edited user, which
// would make a loop. If user 5 is the parent of 7, picking 7 while editing 5 is refused. Id 0 and
// a user not yet stored skip the ancestor test, as neither can close a loop.
void TFormEditUser::ParentChosen(int64_t id) {
    const int64_t self = user.id();
    const bool refused = id == moxel::FixedId::kAdministrator ||
                         (self != 0 && id != 0 && document->users->isAncestor(self, id));
    if (refused) {
        // A refused choice leaves the user with no parent; the earlier parent is not restored. The
        // picker's id and text are reset as well, so the edit shows what the model holds.
        user.setParentId(0);
        parentPicker->SelectedUser.setId(0);
        parentPicker->UpdateText();
        return;
    }
    user.setParentId(id);
}

void TFormEditUser::BtOkClick() {
    // With Enter the focus would stay in the field being edited. Moving it first lets the parent
    // edit finish its focus-loss work before Confirm checks the typed name, and only then are the
    // fields read.
    BtOk->setFocus();
    if (!TypedNames::Confirm(this, {{parentPicker.get(), LbParent->text()}}))
        return;
    user.userName = EdName->text().toStdString();
    user.comment = EdComment->toPlainText().toStdString();
    user.passwordHint = EdHint->text().toStdString();
    const bool builtIn = user.id() == moxel::FixedId::kAdministrator;
    // The condition groups as (checked && !builtIn) ? 1 : 0, so the administrator gets 0 whatever
    // the box shows.
    user.blocked = CBDisabled->isChecked() && !builtIn ? 1 : 0;
    user.readOnly = CBReadOnly->isChecked() && !builtIn ? 1 : 0;
    // On failure the dialog stays open with everything the user typed, ready for another try.
    if (!Store())
        return;
    accept();
}

bool TFormEditUser::Store() {
    // setPassword changes this copy only. If the save fails, user still has its earlier password
    // data, and the next OK starts from there.
    moxel::User stored = user;
    // The typed password goes to the model as a hash, with the user's signing key sealed under
    // it; an untouched field keeps the stored ones.
    if (CBNoPassword->isChecked()) {
        // Here an empty password means removal, unlike the empty text field below, which means no
        // change. The ticked box is tested first and so decides.
        if (!document->setPassword(stored, {}))
            return false;
    } else if (!EdPassword->text().isEmpty() &&
               !document->setPassword(stored, EdPassword->text().toStdString())) {
        return false;
    }
    QString reason = UserChanges::DeniedText();
    // Tested after the password step, on the very copy that would be written, so a denied save is
    // reported before any write is tried.
    if (document->isSaveDenied(stored)) {
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(), UserChanges::Reason(*document, reason), QString()});
        return false;
    }
    const bool isNew = stored.id() == 0;
    // This only picks a more fitting message for a refused move; the update is still attempted
    // below. A new user is left out because placing it is not a move.
    if (!isNew && stored.parentId() != storedParent && !document->users->mayMoveUsers())
        reason = UserChanges::MoveDeniedText();
    // The write is passed as a callback that picks add or update by whether the copy has an id.
    // Comparing add's result with 0 turns it into the same success flag that update gives. The
    // callback refers to local variables, so it must not be kept beyond this call.
    return UserChanges::Run(
        this, *document, isNew ? moxel::kActionAdd : moxel::kActionEdit,
        [&] { return isNew ? document->users->add(stored) != 0 : document->users->update(stored); },
        reason);
}

void TFormEditUser::BtIconClick() {
    TFormImagePicker picker(this);
    // The result is taken over as it comes, and the button is repainted from it. Like the other
    // button handlers, this changes only user, so Cancel in this dialog discards it.
    user.iconValue = picker.Execute(user.iconValue);
    ShowIcon();
}

// Draws the icon from user, not from the widgets: a name being typed in EdName has no influence on
// the picture, because userName is updated only on OK.
void TFormEditUser::ShowIcon() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Utils::DrawEntryIcon(painter, QRect(0, 0, 24, 24), user.iconValue,
                         QString::fromStdString(user.userName), user.id());
    // Painting has to end before the pixmap is handed to the icon, as a pixmap should not be
    // shared while a painter is active on it.
    painter.end();
    BtIcon->setIcon(QIcon(pixmap));
}

void TFormEditUser::ShowFavorite() {
    BtFavorites->setIcon(TFormResources::Image(user.favorite ? QStringLiteral("star-filled")
                                                             : QStringLiteral("star")));
    // A checkable button flips itself when clicked, so its state is set again from user to keep
    // the two equal. With favorite 0, a click checks the button, BtFavoritesClick makes the value
    // 1, and setChecked(true) changes nothing. setChecked does not emit clicked, so the handler is
    // not entered again.
    BtFavorites->setCheckable(true);
    BtFavorites->setChecked(user.favorite != 0);
}

void TFormEditUser::BtFavoritesClick() {
    user.favorite = user.favorite ? 0 : 1;
    ShowFavorite();
}

// The rights dialog starts from the rights held in user, which for a new account are the defaults
// set by Execute. Accepted rights go back into user and reach the document only if this dialog is
// confirmed too.
void TFormEditUser::BtLockClick() {
    TFormUserPermissions dialog(this);
    if (dialog.Execute(document, user.access()))
        user.setAccess(dialog.GetPermissions());
}

void TFormEditUser::BtActionLogClick() {
    TFormActionLog log(this);
    // The name passed is the one held in user, so a name typed but not yet confirmed does not
    // appear in the log window.
    log.Execute(document, user.id(), 0, QString::fromStdString(user.userName));
}
