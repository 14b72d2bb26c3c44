// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A spin button: an upper and a lower arrow stacked in one control. Pressing an arrow
// raises SpinUp or SpinDown with the control's index within its group at once, and
// again and again while the arrow is held. The mouse wheel over the control steps it
// the same way, one step per notch.
//
// A step may take long (a slow or vanished instrument). The repeat is timed from the end
// of the step before and happens only while the arrow is still down, so a press and
// release is one step whatever a step costs, and a held arrow never steps faster than
// the steps complete.
#include <QWidget>

class QTimer;
class QToolButton;
class QWheelEvent;

namespace kestrane {

class SpinButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRepeatDelayMs = 400;     // held arrow: first repeat after this
    static constexpr int kRepeatIntervalMs = 100;  // then one step per interval
    static constexpr int kWheelNotch = 120;        // angle units of one wheel notch

    explicit SpinButton(int index, QWidget* parent = nullptr);

    int Index() const { return index_; }
    // True while the step being raised is the repeat of a held arrow, not a press.
    bool Repeating() const { return repeatStep_; }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

    // Adds a wheel turn (in angle units, positive away from the user). Every whole notch
    // gathered raises one SpinUp (positive) or SpinDown (negative); a partial turn is
    // kept until the next one completes it. Digit labels forward their wheel turns here
    // so that a label and its spin button share one count.
    void Wheel(int angleDelta);

signals:
    void SpinUp(int index);
    void SpinDown(int index);

protected:
    void wheelEvent(QWheelEvent* event) override;
    // The arrows cover the whole control: their wheel turns are taken here.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Raises the arrow's step; then, if the arrow is still down, times its next repeat.
    void Step(QToolButton* arrow, int nextRepeatMs);

    int index_;
    int wheelRemainder_ = 0;
    QToolButton* up_;
    QToolButton* down_;
    QTimer* repeat_;
    QToolButton* repeating_ = nullptr;  // the arrow the repeat timer steps
    bool repeatStep_ = false;
};

}  // namespace kestrane
