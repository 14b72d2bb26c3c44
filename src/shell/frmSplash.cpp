// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmSplash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>

#include <cmath>

#include "common/Version.h"
#include "ui/Twips.h"

namespace kestrane {

namespace {

QPixmap Logo(int size) {
    // A sine wave over a dark rounded square: the generator's output.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x3a, 0x5f));
    painter.setPen(Qt::NoPen);
    // The corners are rounded with a radius of a sixth of the side.
    painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    QPainterPath wave;
    for (int x = 0; x <= size - 8; ++x) {
        // The wave runs over size - 8 pixels, shifted right by 4 to leave a margin on each side;
        // the phase x * 2π / (size - 8) * 2 makes two full periods across it, with an amplitude of
        // a quarter of the side around the middle. For size 72, x runs 0..64 and the phase is x *
        // π / 16, so at x = 8 the phase is π/2 and y = 36 - 18 = 18; the minus sign puts positive
        // sine upward, because y grows downward.
        double y = size / 2.0 - std::sin(x * 2 * M_PI / (size - 8) * 2) * size / 4.0;
        if (x == 0)
            wave.moveTo(4 + x, y);
        else
            wave.lineTo(4 + x, y);
    }
    // The stroke width grows with the logo, one fourteenth of its side.
    painter.setPen(QPen(QColor(0xff, 0xc8, 0x3c), size / 14.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    return pixmap;
}

QFrame* HorizontalLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

frmSplash::frmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    // Showing the splash does not take the keyboard focus from another window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    const Twips tw(this);
    setFixedSize(tw.X(4884), tw.Y(3708));
    setAutoFillBackground(true);

    // The window's own fixed dialog border.
    auto* border = new QFrame(this);
    border->setFrameStyle(QFrame::Panel | QFrame::Raised);
    border->setLineWidth(2);
    // The border takes its geometry from rect(), so it must follow setFixedSize.
    border->setGeometry(rect());

    fraMainFrame = new QFrame(this);
    fraMainFrame->setObjectName("fraMainFrame");
    fraMainFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    fraMainFrame->setGeometry(tw.X(120), tw.Y(60), tw.X(4644), tw.Y(2880));

    picLogo = new QLabel(fraMainFrame);
    picLogo->setObjectName("picLogo");
    picLogo->setPixmap(Logo(tw.X(720)));
    picLogo->adjustSize();
    picLogo->move(tw.X(180), tw.Y(180));

    lblCompanyProduct = new QLabel("Morvane", fraMainFrame);
    lblCompanyProduct->setObjectName("lblCompanyProduct");
    lblCompanyProduct->setFont(Font("Arial", 18, true, true));
    lblCompanyProduct->adjustSize();
    lblCompanyProduct->move(tw.X(1080), tw.Y(300));

    Line2 = HorizontalLine(fraMainFrame);
    Line2->setObjectName("Line2");
    Line2->setGeometry(tw.X(1080), tw.Y(960), tw.X(3360), 2);

    lblProductName = new QLabel("Kestrane", fraMainFrame);
    lblProductName->setObjectName("lblProductName");
    lblProductName->setFont(Font("Arial", 21.6, true, false));
    lblProductName->setAlignment(Qt::AlignCenter);
    lblProductName->setWordWrap(true);
    // The label has a fixed geometry with word wrap, so a longer name wraps inside it instead of
    // widening it.
    lblProductName->setGeometry(tw.X(120), tw.Y(1140), tw.X(4404), tw.Y(720));

    Line1 = HorizontalLine(fraMainFrame);
    Line1->setObjectName("Line1");
    Line1->setGeometry(tw.X(240), tw.Y(2040), tw.X(4164), 2);

    lblVersion = new QLabel("Version", fraMainFrame);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setFont(Font("Arial", 12, true, false));

    fraStatus = new QFrame(this);
    fraStatus->setObjectName("fraStatus");
    fraStatus->setFrameStyle(QFrame::Box | QFrame::Sunken);
    fraStatus->setGeometry(tw.X(120), tw.Y(3000), tw.X(4644), tw.Y(600));

    lblStatus = new QLabel("lblStatus", fraStatus);
    lblStatus->setObjectName("lblStatus");
    lblStatus->move(tw.X(120), tw.Y(180));
    lblStatus->adjustSize();

    // A thin bar along the bottom of the status strip, under the status text.
    barSearch = new QProgressBar(fraStatus);
    barSearch->setObjectName("barSearch");
    // The range matches ShowAttempt's values: (port - 1) * 4 + address + 1 gives 1..64 for ports
    // 1..16 and addresses 0..3, so COM 5, address 2 gives 4 * 4 + 2 + 1 = 19. The value 0 that
    // ClearAttempt sets is an empty bar.
    barSearch->setRange(0, 64);
    barSearch->setTextVisible(false);
    // The bar is placed from fraStatus's width and height, so it must follow that frame's
    // setGeometry.
    barSearch->setGeometry(tw.X(120), fraStatus->height() - tw.Y(120), fraStatus->width() - tw.X(240), tw.Y(60));
    barSearch->hide();

    // Load: the version text, then centre the version label under the product name.
    lblVersion->setText(QString("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision));
    lblVersion->adjustSize();
    // The label is sized to its text before it is centred, so its width is final: x = (frame width
    // - label width) / 2.
    lblVersion->move((fraMainFrame->width() - lblVersion->width()) / 2, tw.Y(2220));

    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void frmSplash::SetSplashStatus(const QString& message) {
    lblStatus->setText(message);
    // The label is resized to the new text so that a longer message is not clipped.
    lblStatus->adjustSize();
    RepaintNow();
}

void frmSplash::ShowNow() {
    show();
    raise();
    RepaintNow();
}

void frmSplash::ShowAttempt(int port, int address) {
    const QString text = QString("COM %1, address %2").arg(port).arg(address);
    // The bar is filled up to the attempt being tried, with the same formula as the range above.
    barSearch->setValue((port - 1) * 4 + address + 1);
    barSearch->setAccessibleName(text);
    barSearch->setToolTip(text);
    barSearch->show();
    RepaintNow();
}

void frmSplash::ClearAttempt() {
    barSearch->hide();
    barSearch->setValue(0);
}

void frmSplash::RepaintNow() {
    // The caller goes on to block in waits and port searches; let the window system map
    // and expose the window first, then paint it synchronously. Input events are left
    // queued, and so are the descriptors' notifications: the splash reacts to nothing.
    constexpr auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
    QCoreApplication::processEvents(flags);
    // repaint() paints synchronously, unlike update(), which would wait for an event loop that the
    // caller is about to block.
    repaint();
    QCoreApplication::processEvents(flags);
}

}  // namespace kestrane
