#include "shell/frmSplash.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace kestrane {
namespace {

QString Caption(const QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("<missing %1>").arg(name);
}

TEST(Splash, ShowsItsTextsAndTheVersion) {
    frmSplash splash;
    EXPECT_EQ(Caption(splash, "lblCompanyProduct"), "Morvane");
    EXPECT_EQ(Caption(splash, "lblProductName"), "Kestrane");
    EXPECT_EQ(Caption(splash, "lblVersion"), "Version 1.0.1");
    EXPECT_EQ(Caption(splash, "lblStatus"), "lblStatus");
    EXPECT_TRUE(splash.findChild<QLabel*>("lblCompanyProduct")->font().bold());
    EXPECT_TRUE(splash.findChild<QLabel*>("lblCompanyProduct")->font().italic());
    EXPECT_DOUBLE_EQ(splash.findChild<QLabel*>("lblProductName")->font().pointSizeF(), 21.6);

    splash.ShowNow();
    EXPECT_TRUE(splash.isVisible());
    splash.SetSplashStatus("Looking for the Kestrane on COM ports 1-16");
    auto* status = splash.findChild<QLabel*>("lblStatus");
    EXPECT_EQ(status->text(), "Looking for the Kestrane on COM ports 1-16");
    // The label sizes itself to the text, so the whole message is visible.
    EXPECT_GE(status->width(), status->sizeHint().width());
}

}  // namespace
}  // namespace kestrane
