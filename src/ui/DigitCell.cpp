// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DigitCell.h"

#include <QEvent>
#include <QPainter>

namespace kestrane {

// StrongFocus lets both a click and Tab give the cell the focus; DigitRow narrows this per cell
// afterwards, so it is only the starting policy.
DigitCell::DigitCell(DigitRow& owner, int index, QWidget* parent) : QWidget(parent), owner_(owner), index_(index) {
    setFocusPolicy(Qt::StrongFocus);
    // Without WA_Hover no HoverEnter or HoverLeave would arrive, and the tint drawn under the
    // mouse would never appear or clear.
    setAttribute(Qt::WA_Hover);
    // Nothing of the label beneath is painted over, except the marks below.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void DigitCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor highlight = palette().color(QPalette::Highlight);
    if (underMouse()) {
        QColor tint = highlight;
        tint.setAlpha(48);
        painter.fillRect(rect(), tint);
    }
    if (hasFocus()) {
        // The underline grows with the cell but is never thinner than 2 px: a 54 px tall cell gets
        // 54 / 18 = 3 px.
        const int thickness = std::max(2, height() / 18);
        painter.fillRect(QRect(1, height() - thickness, width() - 2, thickness), highlight);
    }
}

bool DigitCell::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Painting depends on underMouse() and hasFocus(), so each change of either repaints the
        // cell; the event still goes on to QWidget.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

}  // namespace kestrane
