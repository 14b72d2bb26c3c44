#include "ui/SpinButton.h"

#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

namespace kestrane {

namespace {

QToolButton* MakeArrow(Qt::ArrowType arrow, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(SpinButton::kRepeatDelayMs);
    button->setAutoRepeatInterval(SpinButton::kRepeatIntervalMs);
    return button;
}

}  // namespace

SpinButton::SpinButton(int index, QWidget* parent)
    : QWidget(parent),
      index_(index),
      up_(MakeArrow(Qt::UpArrow, "up", this)),
      down_(MakeArrow(Qt::DownArrow, "down", this)) {
    // `pressed` comes at the press and again at every auto-repeat, so a step happens
    // as soon as the arrow goes down, not when it is let go.
    up_->installEventFilter(this);
    down_->installEventFilter(this);
    connect(up_, &QToolButton::pressed, this, [this] { emit SpinUp(index_); });
    connect(down_, &QToolButton::pressed, this, [this] { emit SpinDown(index_); });
}

void SpinButton::Wheel(int angleDelta) {
    wheelRemainder_ += angleDelta;
    const int steps = wheelRemainder_ / kWheelNotch;  // truncates toward zero
    wheelRemainder_ -= steps * kWheelNotch;
    // The handlers process window events, which may deliver the next wheel turn into
    // this function again; the count is settled before any step is raised.
    QPointer<SpinButton> self(this);
    for (int i = 0; i < steps && self; ++i) emit SpinUp(index_);
    for (int i = 0; i < -steps && self; ++i) emit SpinDown(index_);
}

void SpinButton::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    Wheel(delta);
}

bool SpinButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && (watched == up_ || watched == down_)) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return event->isAccepted();
    }
    return QWidget::eventFilter(watched, event);
}

void SpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int upperHeight = height() / 2;
    up_->setGeometry(0, 0, width(), upperHeight);
    down_->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

}  // namespace kestrane
