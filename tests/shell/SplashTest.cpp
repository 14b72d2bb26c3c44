// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmSplash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

namespace kestrane {
namespace {

// Returns a placeholder naming the label when it is absent, so a missing widget fails the
// comparison with a readable message instead of dereferencing null.
QString Caption(const QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

TEST(Splash, ShowsItsTextsAndTheVersion) {
    frmSplash splash;
    EXPECT_EQ(Caption(splash, "lblCompanyProduct"), "Morvane");
    EXPECT_EQ(Caption(splash, "lblProductName"), "Kestrane");
    EXPECT_EQ(Caption(splash, "lblVersion"), "Version 1.0.1");
    // Before any status is set, the status label still shows its own object name as its text.
    EXPECT_EQ(Caption(splash, "lblStatus"), "lblStatus");

    splash.ShowNow();
    EXPECT_TRUE(splash.isVisible());
    splash.SetSplashStatus("Looking for the Kestrane on COM ports 1-16");
    auto* status = splash.findChild<QLabel*>("lblStatus");
    EXPECT_EQ(status->text(), "Looking for the Kestrane on COM ports 1-16");
    // The label sizes itself to the text, so the whole message is visible.
    EXPECT_GE(status->width(), status->sizeHint().width());

    // The search's progress: a thin bar under the status text, filled up to the attempt.
    auto* bar = splash.findChild<QProgressBar*>("barSearch");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    splash.ShowAttempt(5, 2);
    EXPECT_TRUE(bar->isVisible());
    // With 16 ports of four addresses each, 64 attempts fill the bar: port 5 address 2 is
    // (5-1)*4+2+1 = 19, and port 16 address 3 is 15*4+3+1 = 64, the full bar.
    EXPECT_EQ(bar->value(), 19);
    EXPECT_EQ(bar->maximum(), 64);
    EXPECT_EQ(bar->accessibleName(), "COM 5, address 2");
    // The bar's top must lie below the status label's bottom row, at y + height - 1 in the
    // splash's coordinates.
    EXPECT_GT(bar->mapTo(&splash, QPoint()).y(), status->mapTo(&splash, QPoint()).y() + status->height() - 1);
    EXPECT_EQ(status->text(), "Looking for the Kestrane on COM ports 1-16") << "the status text stays";
    splash.ShowAttempt(16, 3);
    EXPECT_EQ(bar->value(), 64);
    splash.ClearAttempt();
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace kestrane
