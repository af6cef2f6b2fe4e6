#pragma once

// The translation editor: the texts a window asked for under its context, each with the user's
// translation into the current language, edited in place, searched and sorted. OK saves them in
// the user's language file and, when "Share with developers" is ticked, sends the texts that
// differ from the shipped translation to the cloud in the background. Opened for the empty
// context it lists the English texts the shipped language file lacks and can export them as a
// ".strings" file for a translator. Main thread only.

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/translation/TranslationModel.h"

class QCheckBox;
class QPushButton;
class QTableView;
class QToolButton;
class TDocument;
namespace kit {
class ButtonedEdit;
}

class TFormLocalization : public QDialog {
    Q_OBJECT

  public:
    explicit TFormLocalization(QWidget* owner);
    ~TFormLocalization() override;

    // True when the editor closed with OK (the translations are then saved).
    bool Execute(const QString& context, const std::shared_ptr<TDocument>& document);
    void ApplyTexts();
    // `filter` is the search text, upper-cased.
    void FillGrid(const QString& filter);

    // The ".strings" lines of the rows, ascending id: "id" = "text"; with backslashes, double
    // quotes and line breaks escaped, so that every line reads back; UTF-8 with a byte-order
    // mark, CR LF after every line.
    static QByteArray StringsFile(const std::vector<TranslationRow>& rows);

    // Starts the upload of shared texts (id, language, window, texts); tests replace it.
    using Uploader = std::function<void(int64_t, const QString&, const QString&,
                                        std::map<uint32_t, std::string>)>;
    static void SetUploader(Uploader uploader);

    static constexpr const char* kSection = "LocalizationWindow";

    QToolButton* BtTranslation;
    QToolButton* BtExport;
    kit::ButtonedEdit* EdSearch;
    QCheckBox* CBShare;
    QPushButton* BtOk;
    QPushButton* BtCancel;
    QTableView* StringGrid;
    TranslationModel* Model;

  private:
    void StringGridFixedCellClick(int column);
    void EdSearchChange();
    void BtTranslationClick();
    void BtExportClick();
    void FitColumns();
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::shared_ptr<TDocument> document;
    QString context_;
    int sortColumn = 1;
    bool sortAscending = true;
};
