// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One digit of the main window's frequency or level row as a control of its own: a
// transparent cell over the place where the digit is drawn. It takes the keyboard
// focus (by click or from the keyboard), marks the focus with an underline along its
// bottom edge and highlights itself under the mouse pointer; the digit's text stays
// with the label beneath it, so nothing that is shown moves. What its keys do is left
// to its row (DigitRow), which watches the cell's events.
#include <QWidget>

namespace kestrane {

class DigitRow;

class DigitCell : public QWidget {
    Q_OBJECT
public:
    // `index`: the power of ten of the digit's weight in its row's unit step: 0..8 for
    // the frequency (1 Hz .. 100 MHz), 0..2 for the level (0.1 dB, 1 dB, 10 dB).
    DigitCell(DigitRow& owner, int index, QWidget* parent = nullptr);

    DigitRow& Owner() const { return owner_; }
    int Index() const { return index_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    DigitRow& owner_;
    int index_;
};

}  // namespace kestrane
