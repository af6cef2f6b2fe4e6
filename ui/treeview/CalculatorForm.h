#pragma once

// The four-function calculator with a history tape and one memory, opened on an amount by the
// amount editors (with the operator key the user typed) and by the main window (standalone).

#include <QDialog>

class QLabel;
class QListWidget;
class QToolButton;

class TFormCalculator : public QDialog {
    Q_OBJECT

  public:
    explicit TFormCalculator(QWidget* owner);
    ~TFormCalculator() override;

    // Starts on `value`, hands `firstKey` (0 for none) to HandleKey and runs modally. On OK the
    // pending step is evaluated, the result stored in `value` and true returned.
    bool Run(double& value, QChar firstKey, bool standalone);
    void HandleKey(QChar key);

    // The tape, oldest line first, as shown.
    QStringList Lines() const;
    // The one memory of the whole program; never stored.
    static double CalculatorMemory;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Build();
    void StartNumber();
    void Operator(int operation, const QString& symbol);
    void Evaluate();
    void Result();
    void Digit(int digit);
    void DecimalPoint();
    void Negate();
    void Reciprocal();
    void ClearEntry();
    void Reset();
    void Back();
    void MemoryClear();
    void MemoryRestore();
    void MemorySave();
    void MemoryAdd();
    void ShowMemory();
    QString Formatted(double value) const;
    void AddLine(const QString& text);
    void SetLastLine(const QString& text);

    QListWidget* History;
    QLabel* LbMemory;
    double Operand = 0;
    double Accumulator = 0;
    int Operation = 0;   // 0 none, 1 divide, 2 multiply, 3 subtract, 4 add
    int EntryState = 2;  // 0 after an operator, 1 entering a number, 2 showing a result
    bool DecimalPending = false;
    int TrailingZeros = 0;
    QChar DecimalSeparator;
    bool Standalone = false;
};
