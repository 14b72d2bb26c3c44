// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SpinButton.h"

#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace kestrane {

namespace {

QToolButton* MakeArrow(Qt::ArrowType arrow, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    // The button's own repeat runs on a fixed beat, also inside a step that processes
    // events; the control repeats by itself instead.
    button->setAutoRepeat(false);
    return button;
}

}  // namespace

SpinButton::SpinButton(int index, QWidget* parent)
    : QWidget(parent),
      index_(index),
      up_(MakeArrow(Qt::UpArrow, "up", this)),
      down_(MakeArrow(Qt::DownArrow, "down", this)),
      repeat_(new QTimer(this)) {
    // A step happens as soon as the arrow goes down, not when it is let go.
    up_->installEventFilter(this);
    down_->installEventFilter(this);
    repeat_->setSingleShot(true);
    connect(up_, &QToolButton::pressed, this, [this] { Step(up_, kRepeatDelayMs); });
    connect(down_, &QToolButton::pressed, this, [this] { Step(down_, kRepeatDelayMs); });
    connect(up_, &QToolButton::released, repeat_, &QTimer::stop);
    connect(down_, &QToolButton::released, repeat_, &QTimer::stop);
    connect(repeat_, &QTimer::timeout, this, [this] {
        if (repeating_ && repeating_->isDown()) Step(repeating_, kRepeatIntervalMs);
    });
}

void SpinButton::Step(QToolButton* arrow, int nextRepeatMs) {
    repeat_->stop();
    repeating_ = arrow;
    repeatStep_ = nextRepeatMs == kRepeatIntervalMs;
    QPointer<SpinButton> self(this);
    if (arrow == up_)
        emit SpinUp(index_);
    else
        emit SpinDown(index_);
    if (self) repeatStep_ = false;
    // A release that came during the step has been handled by now, or is still waiting
    // behind it and stops the timer before it fires.
    if (self && arrow->isDown()) repeat_->start(nextRepeatMs);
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
