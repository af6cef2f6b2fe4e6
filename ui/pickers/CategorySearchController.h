#pragma once

// The picker of one entry of one category directory (categories 4, tags 5, family members 6,
// payees 7, projects 11): the directory's tree in the user's alphabetical order, typing, an
// optional "none" item, and one button that adds a new entry while nothing is chosen and
// clears the choice otherwise. Main thread only.

#include <QAbstractButton>
#include <QPointer>

#include "accounts/Category.h"
#include "ui/pickers/EditPicker.h"

class TCategorySearchController : public TEditPicker {
  public:
    TCategorySearchController(kit::ButtonedEdit* edit, QAbstractButton* addClearButton,
                              std::shared_ptr<TDocument> document, int64_t kind, int64_t categoryId,
                              bool offerNone);

    void UpdateText() override;
    void ClearChoice() override;
    bool CanCreate() const override { return static_cast<bool>(CreateEntry); }
    bool CreateNamed(QWidget* owner, const QString& name) override;

    // The chosen entry, a full copy; id 0 = nothing chosen. Owners may replace it, then
    // UpdateText.
    moxel::Category Category;
    const int64_t Kind;
    const bool OfferNone;

    // The category editor that makes a new entry of a directory, named `name` to start with, and
    // returns its id (0 when cancelled); installed by the window that provides it. Unset, the add
    // button adds nothing.
    static inline std::function<int64_t(QWidget* owner, std::shared_ptr<TDocument>, int64_t kind,
                                        const QString& name)>
        CreateEntry;

  protected:
    int64_t ChosenId() const override { return Category.id(); }
    int64_t ChosenIcon() const override { return Category.iconValue; }
    QString ChosenName() const override { return QString::fromStdString(Category.categoryName); }
    void picked(const std::shared_ptr<moxel::Node>& row) override;
    void FillTreeMenu() override;

  private:
    void OnButtonClick();
    void OnNoneClick();
    void ShowClearButton();

    QPointer<QAbstractButton> AddClearButton;
    bool NoneChosen = false;
};
