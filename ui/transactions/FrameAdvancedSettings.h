#pragma once

// The transaction editor's side panel: project, the two custom fields, tax, amortisation,
// alternative date, links and tags of the edited transaction. It reads the transaction when the
// editor opens and writes its fields back into the editor's copy on OK; it stores nothing of the
// transaction itself (only new tags and the custom field names, each through its own dialog).
// Main thread only.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <set>

#include "accounts/Category.h"
#include "transactions/Transaction.h"

class QLabel;
class QToolButton;
class QVBoxLayout;
class TCategorySearchController;
class TDocument;
class TFrameLink;
class TFrameTag;
namespace kit {
class ButtonedEdit;
class FlowLayout;
class NullableDateEdit;
}  // namespace kit

class TFrameAdvancedSettings : public QWidget {
    Q_OBJECT

  public:
    explicit TFrameAdvancedSettings(QWidget* owner);
    ~TFrameAdvancedSettings() override;

    void ApplyTexts();
    void SetTransaction(std::shared_ptr<TDocument> document, const moxel::Transaction& transaction);
    // Writes the panel's fields into `transaction`; new tags (chips of id 1) are created first.
    void GetTransaction(moxel::Transaction& transaction);
    // Fills the panel's empty fields from a suggested transaction.
    void MergeFromTransaction(const moxel::Transaction& other);
    void UpdateConstraints();

    void AddLink(const QString& text);
    void AddTag(const moxel::Category& category);

    void BtAddLinkClick();
    void EdLinkRightButtonClick();
    void BtAddTagClick();
    void BtCustomFieldsClick();
    void BtClearDateClick();
    void EdAmortizationLeftButtonClick();
    void EdAmortizationRightButtonClick();

    // The link rows and the tag chips, in order.
    QList<TFrameLink*> Links() const;
    QList<TFrameTag*> Tags() const;

    QLabel* LbProject;
    kit::ButtonedEdit* EdProject;
    QToolButton* BtClearProject;
    QLabel* LbCustom1;
    QLabel* LbCustom2;
    kit::ButtonedEdit* EdCustom1;
    kit::ButtonedEdit* EdCustom2;
    QToolButton* BtCustomFields;
    QToolButton* BtCustomFields2;
    QLabel* LbTax;
    kit::ButtonedEdit* EdTax;
    QLabel* LbAmortization;
    kit::ButtonedEdit* EdAmortization;
    QLabel* LbMonths;
    QLabel* LbDate;
    kit::NullableDateEdit* EdDate;
    QLabel* LbLinks;
    kit::ButtonedEdit* EdLink;
    QToolButton* BtAddLink;
    QWidget* LinksPanel;
    QLabel* LbTags;
    kit::ButtonedEdit* EdTag;
    QToolButton* BtAddTag;
    QWidget* TagsPanel;

    std::set<int64_t> ShownTagIds;
    std::unique_ptr<TCategorySearchController> ProjectPicker;
    std::unique_ptr<TCategorySearchController> TagPicker;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void TagPicked();
    void LinkDeleted(TFrameLink* row);
    void TagDeleted(TFrameTag* chip);
    void ApplyMinimumHeight();
    void TaxLeft();
    void ShowTax(double tax);
    void ShowCustomCaptions();

    std::shared_ptr<TDocument> document_;
    QVBoxLayout* links_;
    kit::FlowLayout* tags_;
    double tax_ = 0.0;
    bool setUp_ = false;
};
