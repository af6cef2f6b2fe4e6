/*
 * Computes from left to right, with no precedence, and logs the steps on a tape. Keys and buttons
 * end in the same step methods, which share one state: Accumulator holds the result so far,
 * Operand the number being typed, Operation the step waiting for it, and EntryState says what the
 * tape's last line is. Run sets this state up before the first key. Run on 10 with '*', then 3 and
 * Enter, puts 10, *, 3, = and 30 on the tape; a second Enter accepts 30 unless standalone.
 */
#include "ui/treeview/CalculatorForm.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/Color.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "services/Localization.h"
#include "services/NumberText.h"
#include "ui/treeview/GeneralNumber.h"

double TFormCalculator::CalculatorMemory = 0;

namespace {

constexpr int kLineHeight = 18;
constexpr int kMargin = 6;

// The tape: the last line in the text colour, the others dimmed, "=" as a rule.
class TapeDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (!index.isValid())
            return;
        const QPalette& palette = option.palette;
        const QRect r = option.rect;
        painter->fillRect(r, kit::toQColor(Utils::WindowColor(), palette));
        const QString text = index.data().toString();
        if (text == "=") {
            painter->setPen(kit::toQColor(Utils::GridLineColor(), palette));
            const int y = r.top() + r.height() / 2;
            // The rule covers the right third of the line: with left 0 and right 240 it runs from
            // 160 to 234.
            painter->drawLine(r.left() + (r.right() - r.left()) * 2 / 3, y, r.right() - kMargin, y);
            return;
        }
        const bool last = index.row() == index.model()->rowCount() - 1;
        painter->setPen(kit::toQColor(last ? Utils::TextColor() : Utils::DimTextColor(), palette));
        painter->drawText(r.adjusted(0, 0, -kMargin, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kLineHeight};
    }
};

}  // namespace

TFormCalculator::TFormCalculator(QWidget* owner)
    : QDialog(owner), DecimalSeparator(QLocale().decimalPoint().at(0)) {
    setObjectName("FormCalculator");
    Build();
}

TFormCalculator::~TFormCalculator() = default;

void TFormCalculator::Build() {
    setWindowTitle(Localization::TranslateId(23, "Calculator"));
    setModal(true);
    resize(248, 298);
    auto* layout = new QVBoxLayout(this);
    History = new QListWidget(this);
    History->setObjectName("History");
    History->setFixedHeight(97);
    History->setFocusPolicy(Qt::NoFocus);
    History->setItemDelegate(new TapeDelegate(History));
    layout->addWidget(History);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    LbMemory = new QLabel(this);
    LbMemory->setObjectName("LbMemory");
    grid->addWidget(LbMemory, 0, 0, 1, 4);

    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor negative = kit::toQColor(Utils::NegativeColor(), palette());
    auto button = [&](const QString& caption, const QString& name, int row, int column,
                      std::function<void()> action, const QColor& color = QColor(), int rowSpan = 1,
                      bool flat = false) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setObjectName(name);
        // Neither tape nor buttons take the focus, so keys keep going to keyPressEvent after a
        // click.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(flat);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (color.isValid()) {
            QPalette p = b->palette();
            p.setColor(QPalette::ButtonText, color);
            b->setPalette(p);
        }
        connect(b, &QToolButton::clicked, this, std::move(action));
        grid->addWidget(b, row, column, rowSpan, 1);
    };
    button(
        "CE", "BtClear", 0, 4, [this] { ClearEntry(); }, negative);
    button(
        "C", "BtReset", 0, 5, [this] { Reset(); }, negative);
    button(
        "MC", "BtMClear", 1, 0, [this] { MemoryClear(); }, highlight);
    button(
        "MR", "BtMRestore", 2, 0, [this] { MemoryRestore(); }, highlight);
    button(
        "MS", "BtMSave", 3, 0, [this] { MemorySave(); }, highlight);
    button(
        "M+", "BtMAdd", 4, 0, [this] { MemoryAdd(); }, highlight);
    // Indexed by digit, as row and column in the grid: 0 sits at {4, 1}, 7 at {1, 1}.
    const int digitPlace[10][2] = {{4, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 1},
                                   {2, 2}, {2, 3}, {1, 1}, {1, 2}, {1, 3}};
    for (int d = 0; d < 10; ++d)
        button(
            QString::number(d), QString("Bt%1").arg(d), digitPlace[d][0], digitPlace[d][1],
            [this, d] { Digit(d); }, QColor(), 1, true);
    button(
        "+/-", "BtPlusMinus", 4, 2, [this] { Negate(); }, QColor(), 1, true);
    button(
        ".", "BtDot", 4, 3, [this] { DecimalPoint(); }, QColor(), 1, true);
    button(
        "/", "BtDiv", 1, 4, [this] { Operator(1, "/"); }, highlight);
    button(
        "*", "BtMult", 2, 4, [this] { Operator(2, "*"); }, highlight);
    button(
        "-", "BtMinus", 3, 4, [this] { Operator(3, "-"); }, highlight);
    button(
        "+", "BtAdd", 4, 4, [this] { Operator(4, "+"); }, highlight);
    button(
        ">", "BtBack", 1, 5, [this] { Back(); }, highlight);
    button(
        "1/x", "BtUnder", 2, 5, [this] { Reciprocal(); }, highlight);
    button(
        "=", "BtResult", 3, 5, [this] { Result(); }, highlight, 2);
}

// A cancelled run leaves value untouched. The amount counts as a finished result (EntryState 2),
// so an operator continues from it while a digit clears it away.
bool TFormCalculator::Run(double& value, QChar firstKey, bool standalone) {
    History->clear();
    AddLine(Formatted(value));
    Operand = 0;
    Accumulator = value;
    Operation = 0;
    DecimalPending = false;
    EntryState = 2;
    Standalone = standalone;
    ShowMemory();
    // '=' matches no case in HandleKey, so with that key the calculator just opens on the value.
    if (!firstKey.isNull())
        HandleKey(QChar(firstKey.unicode() & 0xFF));
    if (kit::runModal(*this) != QDialog::Accepted)
        return false;
    // A number typed without an operator is still in Operand; this moves it to Accumulator. On a
    // shown result it changes no number.
    Evaluate();
    value = Accumulator;
    return true;
}

void TFormCalculator::HandleKey(QChar key) {
    switch (key.unicode()) {
        case 8:
            Back();
            return;
        case 13:
            Result();
            return;
        case 27:
            reject();
            return;
        case '/':
            Operator(1, "/");
            return;
        case '*':
            Operator(2, "*");
            return;
        case '-':
            Operator(3, "-");
            return;
        case '+':
            Operator(4, "+");
            return;
        case ',':
        case '.':
            DecimalPoint();
            return;
        default:
            if (key >= '0' && key <= '9')
                Digit(key.unicode() - '0');
    }
}

void TFormCalculator::keyPressEvent(QKeyEvent* event) {
    // Every key is the calculator's: Enter computes, Escape cancels, as HandleKey says.
    switch (event->key()) {
        case Qt::Key_Backspace:
            HandleKey(QChar(8));
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            HandleKey(QChar(13));
            return;
        case Qt::Key_Escape:
            HandleKey(QChar(27));
            return;
        default:
            if (!event->text().isEmpty())
                HandleKey(event->text().at(0));
    }
}

QStringList TFormCalculator::Lines() const {
    QStringList lines;
    for (int i = 0; i < History->count(); ++i) lines << History->item(i)->text();
    return lines;
}

QString TFormCalculator::Formatted(double value) const {
    return FloatToStr(value, DecimalSeparator);
}

void TFormCalculator::AddLine(const QString& text) {
    History->addItem(text);
    History->scrollToBottom();
}

void TFormCalculator::SetLastLine(const QString& text) {
    if (History->count() == 0)
        AddLine(text);
    else
        History->item(History->count() - 1)->setText(text);
}

// Digits, the decimal point and a memory recall come through here first. After a result the tape
// is wiped, since a new calculation begins; after an operator the number gets a line of its own,
// and during entry nothing happens.
void TFormCalculator::StartNumber() {
    if (EntryState == 1)
        return;
    if (EntryState == 2)
        History->clear();
    Operand = 0;
    AddLine("0");
    EntryState = 1;
}

// Settles the waiting step first, which is why 10 + 5 * 2 gives 30: at '*' the sum 15 is shown and
// becomes the left operand.
void TFormCalculator::Operator(int operation, const QString& symbol) {
    if (EntryState != 0) {
        Evaluate();
        EntryState = 0;
        AddLine(symbol);
    } else {
        SetLastLine(symbol);  // a second operator replaces the first
    }
    Operation = operation;
}

// Applies the waiting operation to Accumulator and Operand. With none waiting, the typed number
// merely becomes Accumulator and the entry stays open. After a real step the state turns to 2, so
// calling it again changes no number.
void TFormCalculator::Evaluate() {
    DecimalPending = false;
    TrailingZeros = 0;
    // Enter straight after an operator reuses the accumulator as second operand: 5 + Enter gives
    // 10.
    if (EntryState == 0) {
        Operand = Accumulator;
        AddLine(Formatted(Operand));
        EntryState = 1;
    }
    if (EntryState != 1)
        return;
    switch (Operation) {
        case 0:
            Accumulator = Operand;
            return;
        case 1:
            // Dividing by zero yields 0, not infinity.
            Accumulator = Operand == 0 ? 0 : Accumulator / Operand;
            break;
        case 2:
            Accumulator *= Operand;
            break;
        case 3:
            Accumulator -= Operand;
            break;
        case 4:
            Accumulator += Operand;
            break;
        default:
            return;
    }
    Operand = 0;
    AddLine("=");
    AddLine(Formatted(Accumulator));
    EntryState = 2;
    Operation = 0;
}

// Accepts only when nothing is left to compute; otherwise the key computes, so 10 * 3 needs Enter
// twice. A standalone calculator never accepts here.
void TFormCalculator::Result() {
    if (!Standalone && (EntryState == 2 || (EntryState == 1 && Operation == 0)))
        accept();
    else
        Evaluate();
}

// Appends to the text of Operand and parses it back. Formatted drops zeros at the end of the
// decimals, so TrailingZeros counts them and they are put back: for 1.05 the 0 gives "1.0",
// Operand 1 and count 1; the 5 rebuilds "1.0", makes it "1.05" and clears the count.
void TFormCalculator::Digit(int digit) {
    StartNumber();
    QString text;
    // A plain 0 is not kept as a prefix, so 0 then 7 shows 7; with the separator waiting it is,
    // giving 0.7.
    if (Operand != 0 || TrailingZeros != 0 || DecimalPending) {
        text = Formatted(Operand);
        if (TrailingZeros >= 1) {
            if (!text.contains(DecimalSeparator))
                text += DecimalSeparator;
            text += QString(TrailingZeros, '0');
        }
    }
    if (DecimalPending) {
        if (digit == 0)
            ++TrailingZeros;
        if (!text.contains(DecimalSeparator))
            text += DecimalSeparator;
        text += QString::number(digit);
        DecimalPending = false;
    } else {
        text += QString::number(digit);
        if (digit == 0 && text.contains(DecimalSeparator))
            ++TrailingZeros;
    }
    Operand = Utils::ParseNumber(text, 0, QLocale());
    SetLastLine(text);
    if (digit != 0)
        TrailingZeros = 0;
}

// Only announces the separator; Digit writes it for good with the next digit. When decimals are
// already there the text stays as it is, so a second press adds no second separator.
void TFormCalculator::DecimalPoint() {
    StartNumber();
    DecimalPending = true;
    const QString text = Formatted(Operand);
    if (!text.contains(DecimalSeparator) && TrailingZeros == 0)
        SetLastLine(text + DecimalSeparator);
}

// Flips the number on the last line: the result in state 2, the entry in state 1. After an
// operator there is none, so only the zero count is cleared.
void TFormCalculator::Negate() {
    TrailingZeros = 0;
    if (EntryState == 2) {
        Accumulator = -Accumulator;
        SetLastLine(Formatted(Accumulator));
    } else if (EntryState == 1) {
        Operand = -Operand;
        SetLastLine(Formatted(Operand));
    }
}

void TFormCalculator::Reciprocal() {
    TrailingZeros = 0;
    if (EntryState == 2 && Accumulator != 0) {
        Accumulator = 1 / Accumulator;
    } else if (EntryState == 1 && Operand != 0) {
        Operand = 1 / Operand;
        // State 2 shows and returns Accumulator, so the entry's reciprocal has to move there.
        Accumulator = Operand;
    }
    EntryState = 2;
    DecimalPending = false;
    SetLastLine(Formatted(Accumulator));
}

// Drops only the number being typed; the waiting operation stays, so 12 + 7, CE, 5, Enter gives
// 17.
void TFormCalculator::ClearEntry() {
    if (EntryState != 1)
        return;
    DecimalPending = false;
    Operand = 0;
    TrailingZeros = 0;
    SetLastLine("0");
}

// Unlike ClearEntry this also forgets the result and the waiting operation. The memory is kept.
void TFormCalculator::Reset() {
    DecimalPending = false;
    TrailingZeros = 0;
    Accumulator = 0;
    Operand = 0;
    EntryState = 2;
    Operation = 0;
    History->clear();
    AddLine("0");
}

// Works on an entry only; a result cannot be shortened. What goes is a waiting separator, a
// counted zero or a digit, tried in the order separator, digit, zero.
void TFormCalculator::Back() {
    if (EntryState != 1)
        return;
    if (DecimalPending) {
        DecimalPending = false;
        SetLastLine(Formatted(Operand));
    } else if (TrailingZeros == 0) {
        QString text = Formatted(Operand);
        if (text.isEmpty())
            return;
        text.chop(1);
        Operand = Utils::ParseNumber(text, 0, QLocale());
        SetLastLine(Formatted(Operand));
        // "1.5" loses its 5 and ends in the separator, so the entry goes back to waiting for its
        // first decimal.
        if (text.endsWith(DecimalSeparator))
            DecimalPoint();
    } else {
        --TrailingZeros;
        QString text = Formatted(Operand);
        if (TrailingZeros > 0) {
            if (!text.contains(DecimalSeparator))
                text += DecimalSeparator;
            text += QString(TrailingZeros, '0');
        }
        SetLastLine(text);
        if (TrailingZeros == 0)
            DecimalPoint();
    }
}

void TFormCalculator::MemoryClear() {
    CalculatorMemory = 0;
    LbMemory->clear();
}

void TFormCalculator::MemoryRestore() {
    StartNumber();
    DecimalPending = false;
    TrailingZeros = 0;
    Operand = CalculatorMemory;
    SetLastLine(Formatted(Operand));
}

// Right after an operator neither state matches, and the memory keeps its value.
void TFormCalculator::MemorySave() {
    if (EntryState == 1)
        CalculatorMemory = Operand;
    if (EntryState == 2)
        CalculatorMemory = Accumulator;
    LbMemory->setText(Formatted(CalculatorMemory));
}

void TFormCalculator::MemoryAdd() {
    if (EntryState == 1)
        CalculatorMemory += Operand;
    if (EntryState == 2)
        CalculatorMemory += Accumulator;
    LbMemory->setText(Formatted(CalculatorMemory));
}

// The memory is shared by all calculators, so a new window has to show what an earlier one left.
// Zero shows as blank.
void TFormCalculator::ShowMemory() {
    LbMemory->setText(CalculatorMemory == 0 ? QString() : Formatted(CalculatorMemory));
}
