// SPDX-License-Identifier: GPL-3.0-or-later
// The windows on a machine without Liberation Sans (fontconfig sees DejaVu only): every
// number, unit and status text shows whole, with DejaVu Sans and with a much wider
// desktop font. What is judged is the ink on the screen: a label's text inside the label
// against the same text drawn where nothing can cut it off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include "tests/ui/UiRig.h"
#include "ui/PanelStatusBar.h"
#include "ui/frmAbout.h"

namespace kestrane {
namespace {

// The darkness of the pixels against the background, summed.
double Ink(const QImage& image, QRgb background) {
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += std::max(0, qGray(background) - qGray(image.pixel(x, y)));
    return ink;
}

void ExpectWhole(QLabel& label, const std::string& where) {
    const QString text = label.text();
    const QRgb background = label.palette().color(label.backgroundRole()).rgb();
    const QImage shown = label.grab(label.contentsRect()).toImage();

    const QFontMetrics metrics(label.font());
    const int margin = 2 * metrics.height();
    QImage free(metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2 * margin, QImage::Format_RGB32);
    free.fill(background);
    QPainter painter(&free);
    painter.setFont(label.font());
    painter.setPen(label.palette().color(label.foregroundRole()));
    painter.drawText(QPoint(margin, margin + metrics.ascent()), text);
    painter.end();

    // Anti-aliased edges at another sub-pixel offset differ a little; a cut-off sign,
    // letter or digit takes far more.
    EXPECT_GE(Ink(shown, background), 0.985 * Ink(free, background))
        << where << ": " << label.objectName().toStdString() << " \"" << text.toStdString() << "\" in "
        << label.font().family().toStdString() << " " << label.font().pointSizeF() << " pt, stretch "
        << label.font().stretch() << ", " << metrics.horizontalAdvance(text) << " px in " << label.contentsRect().width()
        << " x " << label.contentsRect().height() << " px";
}

// Every single-line label with a text that the window shows.
void ExpectAllWhole(const QWidget& window, const std::string& where) {
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisible() && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull())
            ExpectWhole(*label, where);
}

TEST(WholeText, NumbersAndStatusShowWholeWithoutLiberation) {
    ASSERT_FALSE(QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) << "the test's font set has Liberation";
    const QFont desktop = QApplication::font();
    struct Row {
        const char* fonts;
        int stretch;  // percent of the face's own width
    };
    const Row rows[] = {{"DejaVu Sans", 100}, {"DejaVu Sans, 160 % wide", 160}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fonts);
        QFont font = desktop;
        font.setStretch(row.stretch);
        QApplication::setFont(font);

        test::UiRig rig;
        rig.settings.Set_Comm_Port(16);
        rig.settings.Set_Device_Address(3);
        ASSERT_EQ(rig.link.Open_Port(16, kLineSettings), LINK_OK);
        std::unique_ptr<frmMain> w = rig.MakeMain();
        w->lock_timer()->stop();
        w->show();
        QApplication::processEvents();

        // The widest values: every digit eight, a negative level with two figures.
        w->Show_Frequency(188'888'888);
        w->Show_Level(-17.5f);
        rig.statusReply = test::Bytes{0x53, 0x00, 0x00};
        w->lock_timer_Timer();
        ExpectAllWhole(*w, "connected, unlocked");

        w->Show_Level(-7.5f);
        rig.port.Unplug(16);
        w->lock_timer_Timer();
        ASSERT_EQ(w->sbStatus()->PanelText(1), "Disconnected: Com 16:3");
        ExpectAllWhole(*w, "disconnected");

        frmAbout about(rig.tuner, rig.dialogs, rig.systemInfo, w.get());
        about.show();
        QApplication::processEvents();
        ExpectAllWhole(about, "About");
    }
    QApplication::setFont(desktop);
}

}  // namespace
}  // namespace kestrane
