#pragma once
// A spin button: an upper and a lower arrow stacked in one control. Pressing an arrow
// raises SpinUp or SpinDown with the control's index within its group at once, and
// again and again while the arrow is held. The mouse wheel over the control steps it
// the same way, one step per notch.
#include <QWidget>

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
    int index_;
    int wheelRemainder_ = 0;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace kestrane
