// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DigitRow.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include "ui/Accessibility.h"
#include "ui/DigitCell.h"
#include "ui/Placement.h"
#include "ui/SpinButton.h"

namespace kestrane {

// Spin buttons and cells are built by index, so index i in spins_, cells_ and the Shape's
// rectangles always names the same digit. The row is a child of `frame` and is deleted with it.
DigitRow::DigitRow(const Shape& shape, QWidget* frame, QWidget* cellParent, Queue queue)
    : QObject(frame), frame_(frame), queue_(std::move(queue)), sharedLabel_(shape.sharedLabel) {
    const QByteArray spinName = shape.spinName.toLatin1();
    for (int index = 0; index < static_cast<int>(shape.spins.size()); ++index) {
        auto* spin = new SpinButton(index, frame);
        spin->setObjectName(IndexedName(spinName.constData(), index));
        spin->setGeometry(shape.spins[index]);
        // A step that comes while a change runs (a press or wheel turn handled in the
        // events a display procedure processes, or a held arrow's repeat) waits for it.
        connect(spin, &SpinButton::SpinUp, this, [this, spin](int i) {
            // Step_Digit is emitted only when the queued job runs, not when the button fires;
            // Repeating() is passed on as the queue's held flag.
            queue_([this, i] { emit Step_Digit(i, +1); }, spin->Repeating());
        });
        connect(spin, &SpinButton::SpinDown, this, [this, spin](int i) {
            queue_([this, i] { emit Step_Digit(i, -1); }, spin->Repeating());
        });
        spins_.push_back(spin);
    }
    const QByteArray cellName = shape.cellName.toLatin1();
    for (int index = 0; index < static_cast<int>(shape.cells.size()); ++index) {
        auto* cell = new DigitCell(*this, index, cellParent);
        cell->setObjectName(IndexedName(cellName.constData(), index));
        cell->setGeometry(shape.cells[index]);
        cell->setToolTip(shape.tip);
        // With the row filtering each cell's events, keys, double-clicks and wheel turns on a cell
        // reach eventFilter before the cell itself.
        cell->installEventFilter(this);
        cells_.push_back(cell);
    }
    // Tab stops at the most significant digit only; a click gives any digit the focus.
    for (DigitCell* cell : cells_) cell->setFocusPolicy(Qt::ClickFocus);
    // back() is the highest index, the most significant digit; with no cells at all, the row has
    // no Tab stop.
    if (!cells_.empty()) cells_.back()->setFocusPolicy(Qt::StrongFocus);
}

DigitCell* DigitRow::Cell(int index) const {
    // Out-of-range indexes give null, which Run_Key relies on to stop at the row's ends.
    return index >= 0 && index < Count() ? cells_[index] : nullptr;
}

SpinButton* DigitRow::Spin(int index) const {
    return index >= 0 && index < static_cast<int>(spins_.size()) ? spins_[index] : nullptr;
}

QList<QWidget*> DigitRow::Cells_In_Reading_Order() const {
    // Index 0 is the least significant digit, so reversing gives reading order: the frequency's
    // nine cells come out as index 8 down to 0.
    return QList<QWidget*>(cells_.rbegin(), cells_.rend());
}

QList<QWidget*> DigitRow::Spins_In_Reading_Order() const {
    return QList<QWidget*>(spins_.rbegin(), spins_.rend());
}

void DigitRow::Watch_Wheel(QWidget* label, int index) {
    label->installEventFilter(this);
    // The index stays with the label; -1 marks a shared label, which Spin_For_Wheel resolves by
    // the pointer's position instead.
    labels_.emplace_back(label, index);
}

void DigitRow::Describe_Digits(const std::function<QString(int)>& name, const std::function<QString(int)>& figure) {
    for (int index = 0; index < Count(); ++index) {
        // The index is captured by value, so each cell asks `figure` for its own digit each time
        // an assistive tool reads it.
        const std::function<QString()> digit = [figure, index] { return figure(index); };
        AccessibleValue value;
        value.role = QAccessible::SpinBox;
        value.text = digit;
        // Text that is not a number reads as 0 through toInt().
        value.number = [digit] { return static_cast<double>(digit().toInt()); };
        value.minimum = 0;
        value.maximum = 9;
        value.step = 1;
        value.set = [this, index](double wanted) {
            // A figure outside 0..9 is ignored; a fractional one is cut down by the cast, so 4.7
            // sets 4. The job is queued as not held.
            if (wanted >= 0 && wanted <= 9)
                queue_([this, index, wanted] { emit Set_Digit(index, static_cast<int>(wanted)); }, false);
        };
        Describe(cells_[index], name(index), value);
        AccessibleValue stepped;
        stepped.role = QAccessible::Grouping;
        stepped.text = digit;
        SpinButton* spin = spins_[index];
        // The spin button carries the digit's text but has no `set`, so a value can be set only on
        // the cell.
        Describe(spin, name(index) + QStringLiteral(", spin button"), stepped);
        spin->UpButton()->setAccessibleName(name(index) + QStringLiteral(", up"));
        spin->DownButton()->setAccessibleName(name(index) + QStringLiteral(", down"));
    }
}

void DigitRow::Lock(bool locked) {
    // Only the spin buttons are disabled; the cells still take the focus and their keys.
    for (SpinButton* spin : spins_) spin->setEnabled(!locked);
}

SpinButton* DigitRow::Spin_For_Wheel(QWidget* watched, QPoint at, int index) const {
    // With a label per digit, the label's own index picks the spin button directly.
    if (!sharedLabel_) return Spin(index);
    // One label holds all the digits: the digit under the pointer is the one whose spin
    // button lies nearest below it.
    const int frameX = watched->mapTo(frame_, at).x();
    // front() needs the row to have at least one spin button.
    SpinButton* nearest = spins_.front();
    int bestDistance = -1;
    for (SpinButton* spin : spins_) {
        const int distance = std::abs(spin->geometry().center().x() - frameX);
        // The strict < keeps the first of equal distances: with centres at x = 10 and 30 and the
        // pointer at 20, both are 10 away and the earlier button in spins_ wins.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            nearest = spin;
        }
    }
    return nearest;
}

bool DigitRow::eventFilter(QObject* watched, QEvent* event) {
    auto* cell = qobject_cast<DigitCell*>(watched);
    // -1 until a watched label supplies the index.
    int index = cell ? cell->Index() : -1;
    if (!cell) {
        const auto label = std::find_if(labels_.begin(), labels_.end(), [watched](const auto& l) { return l.first == watched; });
        // A watched label gives up only its wheel turns; every other event on it passes through
        // untouched.
        if (label == labels_.end() || event->type() != QEvent::Wheel) return QObject::eventFilter(watched, event);
        index = label->second;
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // A key Digit_Key does not take returns false and goes on to the cell and the window.
        return Digit_Key(*static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonDblClick:
        // The double-click is consumed, so the cell never sees it.
        emit Entry_Wanted();
        return true;
    case QEvent::Wheel: {
        // The same steps as a wheel turn over the digit's spin button.
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A purely horizontal turn has no vertical delta and is left unhandled, so it propagates.
        if (delta == 0) return false;
        Spin_For_Wheel(static_cast<QWidget*>(watched), wheel->position().toPoint(), index)->Wheel(delta);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool DigitRow::Digit_Key(const QKeyEvent& key) {
    const int code = key.key();
    // Shift and the keypad modifier do not count against `plain`; Tab and Backtab skip this check
    // altogether.
    const bool plain = !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (code) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // With Ctrl, Alt or Meta held, an arrow or paging key is not taken, leaving it free for
        // shortcuts such as Ctrl+Up.
        if (!plain) return false;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        break;
    default:
        // Apart from the keys above, only a plain 0 to 9 is taken.
        if (!plain || code < Qt::Key_0 || code > Qt::Key_9) return false;
    }
    // The key acts on the digit that has the focus when its turn comes.
    QWidget* window = cells_.front()->window();
    // Only the window is captured, not this row or the cell, so the job finds whichever cell holds
    // the focus when it runs; an auto-repeated key is queued as held.
    queue_([window, code] { Run_Digit_Key(window, code); }, key.isAutoRepeat());
    return true;
}

void DigitRow::Run_Digit_Key(QWidget* window, int key) {
    // Static because the focus may by then be in another row: the focused cell's own Owner runs
    // the key. With no cell in focus, the key is dropped.
    if (auto* cell = qobject_cast<DigitCell*>(window->focusWidget())) cell->Owner().Run_Key(*cell, key);
}

void DigitRow::Run_Key(DigitCell& cell, int key) {
    const int index = cell.Index();
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // One step, exactly as the spin button's arrow.
        emit Step_Digit(index, key == Qt::Key_Up ? +1 : -1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Ten steps of the digit as one change: one programming, clamped once.
        emit Step_Digit(index, key == Qt::Key_PageUp ? 10 : -10);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // End asks for the highest value, Home for the lowest.
        emit Go_To_Limit(key == Qt::Key_End);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Left is the more significant neighbour; the row's ends stay where they are.
        if (DigitCell* next = Cell(index + (key == Qt::Key_Left ? 1 : -1))) next->setFocus(Qt::OtherFocusReason);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        Leave_Row(key == Qt::Key_Tab);
        break;
    default:
        // Key_0..Key_9 are consecutive, so Key_7 - Key_0 = 7. The focus then moves one place right
        // to index - 1, and stays on index 0 at the row's end.
        emit Set_Digit(index, key - Qt::Key_0);
        if (DigitCell* next = Cell(index - 1)) next->setFocus(Qt::OtherFocusReason);
        break;
    }
}

void DigitRow::Leave_Row(bool forward) {
    // From the row's far end, the next control in the window's focus order that Tab stops at.
    QWidget* from = forward ? cells_.front() : cells_.back();
    QWidget* window = from->window();
    // The walk ends on coming back round to `from`, so in a chain with no other stop the focus
    // does not move.
    for (QWidget* next = forward ? from->nextInFocusChain() : from->previousInFocusChain(); next && next != from;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
        // Only a control Tab can stop at, shown within the window, enabled and in the same window
        // is chosen.
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window) && next->isEnabled() &&
            next->window() == window) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

}  // namespace kestrane
