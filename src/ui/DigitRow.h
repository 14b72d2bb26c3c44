// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One row of digits of the main window, the frequency's nine or the level's three, as the
// hand meets it: a spin button under each digit, a cell over each digit that takes the
// keyboard focus, and the mouse wheel over the digits and the buttons. The row shows
// nothing of the value (the window's labels do) and changes nothing itself: a step, a
// figure typed on a digit and a jump to a limit each become a request (Step_Digit,
// Set_Digit, Go_To_Limit), raised from inside a job of the change queue that the window
// gives it, which the window hands to the control core.
//
// Keys of a focused cell: Up/Down step its digit (as its spin button does), Page Up/Page
// Down ten steps as one change, 0 to 9 set it and move to the next digit to the right,
// Home/End go to the row's limits, Left/Right move along the row, Tab/Shift+Tab leave
// it. A key acts on the digit that has the focus when its turn in the queue comes, in
// whichever row that is, so keys typed ahead of a slow change keep their meaning.
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;

namespace kestrane {

class DigitCell;
class SpinButton;

class DigitRow : public QObject {
    Q_OBJECT
public:
    // Queues a change made by hand: it runs now, or after the change that is running.
    // `held` marks the repeat of a held key or arrow.
    using Queue = std::function<void(std::function<void()> change, bool held)>;

    struct Shape {
        QString cellName;             // the cells' names: "digFrequency" gives "digFrequency(0)" ..
        QString spinName;             // the spin buttons' names: "spnManualDigit"
        QString tip;                  // the cells' tool tip
        std::vector<QRect> spins;     // each spin button's place in the frame, by index
        std::vector<QRect> cells;     // each cell's place in its parent, by index
        // Whether the digits share one label (the level's): then the wheel steps the digit
        // whose spin button lies nearest below the pointer; otherwise the digit it is over.
        bool sharedLabel = false;
    };

    // Builds the spin buttons in `frame` and the cells in `cellParent`, index 0 (the least
    // significant digit) first. Tab enters the row at its most significant digit.
    DigitRow(const Shape& shape, QWidget* frame, QWidget* cellParent, Queue queue);

    int Count() const { return static_cast<int>(cells_.size()); }
    // Null outside the row.
    DigitCell* Cell(int index) const;
    SpinButton* Spin(int index) const;
    // Most significant first, as they are read.
    QList<QWidget*> Cells_In_Reading_Order() const;
    QList<QWidget*> Spins_In_Reading_Order() const;

    // Wheel turns over a label that shows the digit of `index`, or, with -1, the shared
    // label of all the row's digits, step the digit as over its spin button.
    void Watch_Wheel(QWidget* label, int index = -1);

    // Names each digit, its spin button and the button's arrows for assistive tools, with
    // the digit's figure as its value; an assistive tool may set the figure.
    void Describe_Digits(const std::function<QString(int index)>& name, const std::function<QString(int index)>& figure);

    // Refuses steps by the spin buttons while a remote client holds the lockout.
    void Lock(bool locked);

signals:
    // Step the digit of `index` by `steps` (one for a press, ten for Page Up/Page Down).
    void Step_Digit(int index, int steps);
    // Set the digit of `index` to `figure` (0..9).
    void Set_Digit(int index, int figure);
    // Go to the row's highest value (End) or lowest (Home).
    void Go_To_Limit(bool highest);
    // A double-click on a digit: the box for typing a value is wanted.
    void Entry_Wanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The spin button under the wheel turn at `at` in the coordinates of `watched`.
    SpinButton* Spin_For_Wheel(QWidget* watched, QPoint at, int index) const;
    bool Digit_Key(const QKeyEvent& key);
    static void Run_Digit_Key(QWidget* window, int key);
    void Run_Key(DigitCell& cell, int key);
    void Leave_Row(bool forward);

    QWidget* frame_;
    Queue queue_;
    bool sharedLabel_;
    std::vector<SpinButton*> spins_;
    std::vector<DigitCell*> cells_;
    std::vector<std::pair<QWidget*, int>> labels_;  // watched labels and their digit's index
};

}  // namespace kestrane
