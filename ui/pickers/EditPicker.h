#pragma once

// What the account, category and loan pickers share: an edit box whose right button and Down
// key drop the whole tree down, whose typing pops up the list of matches (names that begin
// with the text, then a later word, then the rest; each group greatest UTF-8 name first), an
// icon of the choice at the edit's left, and the owner-drawn rows.
//
// Typed text is never dropped: leaving the edit picks the one entry the text names in full
// (case aside); text that names nothing stays as typed, and the owner's OK asks about it
// (TypedNames.h). Only an emptied edit shows the choice again. Main thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/ButtonedEdit.h"
#include "kit/SearchController.h"

class TDocument;

class TEditPicker : public kit::SearchController {
  public:
    // Called after each pick or clear with the chosen id (0 = none), when set.
    std::function<void(int64_t)> OnSelect;

    // Shows the choice again (name, hint, icon), dropping typed text.
    virtual void UpdateText() = 0;
    // Whether the edit shows the choice: its text is empty or the chosen entry's name.
    bool ShowsChoice() const;
    // Picks the one entry whose name is the edit's text (case and outer blanks aside), loading
    // the rows first when needed; false, changing nothing, when none or several are so named.
    bool PickTyped();
    // Clears the choice and the edit, and tells the owner (OnSelect with 0).
    virtual void ClearChoice() = 0;
    // Whether the field can make a new entry (its add button), and making one named `name`
    // through the entry's editor, which then becomes the choice; false when cancelled.
    virtual bool CanCreate() const { return false; }
    virtual bool CreateNamed(QWidget* owner, const QString& name);
    void DropDown() { dropDown(); }
    void ResetData() { resetData(); }
    kit::ButtonedEdit* Edit() const { return Edit_; }
    // Leaves the edit's key releases to an owner with key handling of its own (an in-place
    // editor, which drops down on Down itself).
    void DetachKeyUp() { disconnect(keyUp_); }

  protected:
    TEditPicker(kit::ButtonedEdit* edit, std::shared_ptr<TDocument> document, int64_t ownKind);

    virtual int64_t ChosenId() const = 0;
    virtual int64_t ChosenIcon() const = 0;
    virtual QString ChosenName() const = 0;
    // The right-aligned second text of a row, or empty.
    virtual QString RowNote(const moxel::Node&) const { return {}; }
    // The measured text after the name: " " + the note, or what the rows reserve.
    virtual QString MeasureSuffix(const moxel::Node&) const { return {}; }

    // The edit's text changed by typing: filter, loading first when needed.
    void OnEditChange();
    // Sets the edit's text without starting a search.
    void SetTextQuietly(const QString& text);
    // The focus left the edit for good: see the class comment.
    void LeaveEdit();
    // Rebuilds the tree menu from the loaded rows, then drops down or filters as asked.
    void loaded(int mode) override;
    virtual void FillTreeMenu();

    std::shared_ptr<TDocument> Document;
    kit::ButtonedEdit* Edit_;
    int64_t OwnKind;

  private:
    void DrawItem(QPainter& painter, const QAction& item, QRect rect, bool selected) const;
    QSize MeasureItem(const QAction& item) const;
    void PaintIcon(QPainter& painter, QRect box) const;

    bool quiet_ = false;
    QMetaObject::Connection keyUp_;
};
