#pragma once

// The About box: product title, version, copyright, the makers' home page, the icons' credit and,
// when the language file supplies them, its translator.

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class TDocument;

class TFormAbout : public QDialog {
  public:
    // Sets the texts that stay while the box is open; the copyright year is read now.
    explicit TFormAbout(QWidget* owner);
    ~TFormAbout() override;

    // Shows the box modally; the document (possibly empty) goes to the translation editor.
    void Execute(std::shared_ptr<TDocument> document);
    void ApplyTexts();

    void CompanyURLClick();
    void lbIconsClick();

    static QString HomePageAddress();
    static QString IconsAddress();

    QLabel* Image;
    QLabel* ProductName;
    QLabel* LbVersion;
    QLabel* Copyright;
    QLabel* CompanyURL;
    QLabel* LbRightsReserved;
    QLabel* lbIcons;
    QLabel* LbTranslation;
    QLabel* LbTranslatorName;
    QToolButton* BtTranslation;
    QPushButton* BtClose;

  private:
    std::shared_ptr<TDocument> document;
};
