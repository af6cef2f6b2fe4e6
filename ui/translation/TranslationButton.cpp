/*
 * Builds a flat tool button whose click runs the translation editor over the button's window and,
 * only when the editor reports success, refreshes that window's texts.
 */
#include "ui/translation/TranslationButton.h"

#include <QToolButton>

#include "services/Localization.h"
#include "ui/common/ResourcesForm.h"
#include "ui/translation/FormLocalization.h"

namespace TranslationButton {

QToolButton* New(QWidget* parent, const QString& context,
                 std::function<void()> applyTexts,
                 std::function<std::shared_ptr<TDocument>()> document) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("BtTranslation"));
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(QStringLiteral("translation")));
    button->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    button->setAccessibleName(button->toolTip());
    QObject::connect(
        button, &QToolButton::clicked, button,
        [button, context, applyTexts = std::move(applyTexts), document = std::move(document)] {
            // Window, property and document are looked up at each click, not at creation, so a
            // "translationContext" set later or a book opened since is still seen.
            QWidget* window = button->window();
            const QString name =
                context.isEmpty() ? window->property("translationContext").toString() : context;
            TFormLocalization editor(window);
            if (!editor.Execute(name, document ? document() : nullptr))
                return;
            // Without a callback the method is found by name at run time, so ApplyTexts must be
            // invokable through Qt's meta-object.
            if (applyTexts)
                applyTexts();
            else
                QMetaObject::invokeMethod(window, "ApplyTexts");
        });
    return button;
}

}  // namespace TranslationButton
