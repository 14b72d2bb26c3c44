// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting under the face the windows are laid out for: a number keeps its laid-out size
// when all of its ink shows, even where the ink ends at the edge of its label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

#include <cmath>

#include "ui/Placement.h"
#include "ui/WholeText.h"

namespace kestrane {
namespace {

// The darkness of the label's pixels against its background, summed.
double Ink(QLabel& label) {
    const int background = qGray(label.palette().color(label.backgroundRole()).rgb());
    const QImage image = label.grab().toImage();
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += std::max(0, background - qGray(image.pixel(x, y)));
    return ink;
}

TEST(WholeTextFit, ARightAlignedNumberWhoseInkJustFitsKeepsItsSize) {
    const QFont font = SansFont(24, true);  // the level's laid-out font
    const QFontMetricsF metrics(font);
    // Levels that end in each digit; some faces' digits reach the end of their advance.
    for (const QString text : {"-00.0", "-11.1", "-12.2", "-13.3", "-00.4", "15.5", "-06.6", "17.0", "-18.8", "-19.9",
                               "-17.4"}) {
        SCOPED_TRACE(text.toStdString());
        // Right-aligned with a pixel to spare on the left: the text's ink ends where its
        // advance does, at the label's right edge.
        const int height = static_cast<int>(std::ceil(metrics.height())) + 4;
        QLabel label(text), wide(text);
        for (QLabel* l : {&label, &wide}) {
            l->setFont(font);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setAutoFillBackground(true);
        }
        label.resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 1, height);
        wide.resize(label.width() + 20, height);
        // Whole as shown: the same ink as in a label wide enough for anything.
        ASSERT_EQ(Ink(label), Ink(wide));
        FitFontToTexts({&label}, {text});
        EXPECT_EQ(label.font().pointSizeF(), font.pointSizeF());
        EXPECT_EQ(label.font().stretch(), font.stretch());
    }
}

}  // namespace
}  // namespace kestrane
