#pragma once

// The set-up of the tests that type through an X server (UnderX.sh runs them under Xvfb and a
// window manager).

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "ShellFixture.h"
#include "kit/KeysForModal.h"

// The program's set-up, keys typed ahead held for dialogs as the program holds them; false when
// the test does not run on an X server, and is to be skipped.
inline bool initProgramUnderX() {
    if (QGuiApplication::platformName() != "xcb")
        return false;
    ShellFixture::initProgram();
    kit::keysTypedAheadGoToModals(*qApp);
    return true;
}

// `window` holding one field, shown and asked to be the active window.
inline QLineEdit* showWithOneField(QWidget& window) {
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    window.activateWindow();
    return field;
}

// `window` holding one field, active, with the focus in the field; null when the window manager
// did not make it so in time.
inline QLineEdit* focusedOneField(QWidget& window) {
    QLineEdit* field = showWithOneField(window);
    if (!QTest::qWaitForWindowActive(&window))
        return nullptr;
    field->setFocus();
    return QTest::qWaitFor([&] { return field->hasFocus(); }, 5000) ? field : nullptr;
}

// `dialog` holding one field, which it returns.
inline QLineEdit* withOneField(QDialog& dialog) {
    auto* field = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(field);
    return field;
}
