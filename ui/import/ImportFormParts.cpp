/*
 * Builds and fills the small controls of an import dialog's option rows. A box is made by NewBox,
 * filled by FillFieldBox or by the caller, and only then positioned by ReadIndex, whose clamping
 * needs the items to be there. Nothing is kept between calls: the state lives in the controls
 * themselves.
 */
#include "ui/import/ImportFormParts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "kit/IniFile.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/DBSettings.h"
#include "store/Settings.h"

namespace ImportFormParts {

QLabel* NewLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QComboBox* NewBox(QWidget* parent, const char* name, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

void FillFieldBox(QComboBox& box, TDocument& document, const QString& context, bool withPayee,
                  const QString& commentText) {
    QString custom1, custom2;
    if (auto settings = document.settings->getDBSettings()) {
        custom1 = QString::fromStdString(settings->customField1Caption);
        custom2 = QString::fromStdString(settings->customField2Caption);
    }
    // Read before clear(), which drops the selection, so that refilling with new captions keeps
    // the user's choice.
    const int index = box.currentIndex();
    box.clear();
    box.addItem(Localization::Translate(context, 19022, QStringLiteral("<none>")));
    box.addItem(custom1);
    box.addItem(custom2);
    box.addItem(Localization::Translate(context, 401, QStringLiteral("Description")));
    box.addItem(Localization::Translate(context, 405, commentText));
    if (withPayee)
        box.addItem(Localization::Translate(context, 419, QStringLiteral("Payee")));
    // Without the payee there are 5 items, so a former index of 5 fails this test and is not set
    // again.
    if (index >= 0 && index < box.count())
        box.setCurrentIndex(index);
}

void ReadIndex(QComboBox& box, kit::IniFile& ini, const QString& section, const QString& key,
               int def) {
    // A stored 9 in a box of 5 items selects 4, and a negative one selects 0.
    box.setCurrentIndex(std::clamp(ini.readInt(section, key, def), 0, box.count() - 1));
}

char DecimalSeparator(const QComboBox& box) {
    const QString text = box.currentText();
    // The result is a single char, so a character outside ASCII gives '.' just as an empty box
    // does.
    if (text.isEmpty() || text.front().unicode() >= 0x80)
        return '.';
    return static_cast<char>(text.front().unicode());
}

void NameControls(QWidget& dialog) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy())
            label->buddy()->setAccessibleName(label->text());
}

}  // namespace ImportFormParts
