// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ModalWatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include "control/ChangeQueue.h"

namespace kestrane {

namespace {

int LoopLevel() {
    return QThread::currentThread()->loopLevel();
}

}  // namespace

ModalWatch::ModalWatch(ChangeQueue& queue) : queue_(queue) {
    review_.setSingleShot(true);
    review_.setInterval(0);
    connect(&review_, &QTimer::timeout, this, &ModalWatch::Review);
    QCoreApplication::instance()->installEventFilter(this);
    // A modal window already open (none, in the program) counts from now.
    if (QGuiApplication::modalWindow()) Hold(true);
}

ModalWatch::~ModalWatch() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    Hold(false);
}

void ModalWatch::Hold(bool hold) {
    if (hold == holding_) return;
    holding_ = hold;
    if (hold) showLevel_ = LoopLevel();
    queue_.Hold(Client::Remote, hold);
}

bool ModalWatch::eventFilter(QObject* watched, QEvent* event) {
    // A window's own show and hide events, which every widget window and message box
    // has too. A modal window holds at once, before its event loop can read a line; a
    // hide is looked at on the next turn, once the window list has settled.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType()) {
        if (type == QEvent::Show && static_cast<QWindow*>(watched)->modality() != Qt::NonModal) {
            Hold(true);
        } else if (type == QEvent::Hide && holding_) {
            review_.start();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalWatch::Review() {
    if (!holding_ || QGuiApplication::modalWindow()) return;
    // Still inside the closed dialog's own event loop: the code that showed it has not
    // carried on yet.
    if (LoopLevel() > showLevel_) {
        review_.start();
        return;
    }
    Hold(false);
}

}  // namespace kestrane
