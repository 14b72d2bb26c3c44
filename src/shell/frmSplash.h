// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

class QLabel;
class QFrame;
class QProgressBar;

namespace kestrane {

// The start-up window: maker, product, version and a status line that says what the
// search for the instrument is doing. A display only: it takes no input.
class frmSplash final : public QWidget {
    Q_OBJECT
public:
    frmSplash();

    // Shows the message in the status line and paints it at once.
    void SetSplashStatus(const QString& message);
    // Shows the window and makes sure it is on screen before returning.
    void ShowNow();

    // The search's progress under the status line: a thin bar of the 64 port-and-address
    // attempts, filled up to the one being tried (port 1..16, address 0..3), which also
    // gives the bar its accessible text, "COM 5, address 2".
    void ShowAttempt(int port, int address);
    // No search running: the bar is hidden.
    void ClearAttempt();

    // Processes pending paint and window-system events (never user input) and paints
    // the window at once; for callers that block the event loop.
    void RepaintNow();

    QFrame* fraMainFrame;
    QLabel* picLogo;
    QLabel* lblCompanyProduct;
    QFrame* Line2;
    QLabel* lblProductName;
    QFrame* Line1;
    QLabel* lblVersion;
    QFrame* fraStatus;
    QLabel* lblStatus;
    QProgressBar* barSearch;
};

}  // namespace kestrane
