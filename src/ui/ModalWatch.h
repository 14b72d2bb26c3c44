// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Remote control waits while a modal window of the program is open: the calibration
// dialog, the About dialog, a message box. Such a window is modal for the hand, and the
// calibration dialog has taken its snapshot of the values it corrects, so nothing may
// change them under it. The remote jobs of the control core's queue are held from the
// moment a modal window shows until the turn of the event loop after the last one has
// closed and the code that showed it has carried on: the calibration dialog's own
// re-programming runs first, then the lines that waited, in order, and a waiting
// *OPC? is answered then. Changes made by hand are never held.
//
// It watches every window of the application through an event filter, so message boxes
// and dialogs are seen however they are shown.
#include <QObject>
#include <QTimer>

namespace kestrane {

class ChangeQueue;

class ModalWatch final : public QObject {
public:
    // Watches the application's windows from now on; it must exist.
    explicit ModalWatch(ChangeQueue& queue);
    // Stops watching and lets the held jobs go.
    ~ModalWatch() override;

    // Whether remote jobs are held now.
    bool Holding() const { return holding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Hold(bool hold);
    // Ends the hold once no modal window is open and the event loop is back at the depth
    // the first one was shown from (a dialog's own loop has returned); else looks again
    // on a later turn, or at the next window's hiding.
    void Review();

    ChangeQueue& queue_;
    QTimer review_;
    bool holding_ = false;
    // The depth of the event loop the first modal window was shown from.
    int showLevel_ = 0;
};

}  // namespace kestrane
