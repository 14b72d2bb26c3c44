#pragma once
#include <QWidget>

class QLabel;
class QFrame;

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

private:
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
};

}  // namespace kestrane
