#pragma once

// The window of the files that wait for an administrator: what they hold and who wrote them, in a
// list that scrolls however many there are, and below it the buttons that take them in, discard
// them or close the window, always in reach: the window is never taller than its screen leaves
// room for, whatever the list holds.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "kit/MessageBox.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TFormWaitingParts : public QDialog {
  public:
    // A caption in the list and its lines below it.
    struct Section {
        QString caption;
        QStringList lines;
    };
    // The lines a section lists at most; the rest it counts on one line more.
    static constexpr int kShownLines = 100;

    explicit TFormWaitingParts(QWidget* owner);

    // Shows `text` above the list of `sections`, `details` below it. An administrator's window
    // offers Take in (kit::Yes), Discard… (kit::Abort) and No; anyone else's Close. The button
    // pressed; closing the window answers No, or Close.
    kit::Button Execute(const QString& text, const std::vector<Section>& sections,
                        const QString& details, bool administrator);

    QLabel* Picture;
    QLabel* LbText;
    QTreeWidget* TvWaiting;
    QLabel* LbDetails;
    QPushButton* BtTakeIn;
    QPushButton* BtDiscard;
    QPushButton* BtNo;
    QPushButton* BtClose;
};
