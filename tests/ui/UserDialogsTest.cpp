// SPDX-License-Identifier: GPL-3.0-or-later
// The Retry/Cancel box as the user meets it: Retry first under every desktop's button
// order, Enter answers Retry, Escape answers Cancel, and the details sit behind
// "Show Details...".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include "tests/ui/UiRig.h"
#include "ui/QtUserDialogs.h"

namespace kestrane {
namespace {

// The application style as a desktop with the given button order would have it.
class DesktopStyle final : public QProxyStyle {
public:
    explicit DesktopStyle(QDialogButtonBox::ButtonLayout layout) : layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return layout_;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QDialogButtonBox::ButtonLayout layout_;
};

TEST(RetryCancelBox, RetryFirstAndDefaultOnEveryDesktopEscapeCancels) {
    struct Row {
        const char* desktop;
        QDialogButtonBox::ButtonLayout layout;
        bool withDetails;
    };
    const Row rows[] = {
        {"Windows", QDialogButtonBox::WinLayout, false},
        {"GNOME", QDialogButtonBox::GnomeLayout, false},
        {"GNOME, with details", QDialogButtonBox::GnomeLayout, true},
        {"KDE", QDialogButtonBox::KdeLayout, true},
        {"macOS", QDialogButtonBox::MacLayout, false},
        {"Android", QDialogButtonBox::AndroidLayout, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.desktop);
        // The application takes ownership of the style and deletes it on the next change.
        QApplication::setStyle(new DesktopStyle(row.layout));
        ASSERT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonLayout), row.layout);

        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            QString detailText;
            test::WhenModal([&](QDialog& dialog) {
                auto* box = qobject_cast<QMessageBox*>(&dialog);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->windowTitle(), "Title");
                EXPECT_EQ(box->text(), "Text");
                EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
                QAbstractButton* retry = box->button(QMessageBox::Retry);
                QAbstractButton* cancel = box->button(QMessageBox::Cancel);
                ASSERT_TRUE(retry && cancel);
                EXPECT_EQ(retry->text(), "Retry");
                EXPECT_EQ(cancel->text(), "Cancel");
                EXPECT_LT(retry->mapTo(box, QPoint()).x(), cancel->mapTo(box, QPoint()).x()) << "Retry comes first";
                EXPECT_EQ(box->defaultButton(), retry);
                EXPECT_EQ(box->escapeButton(), cancel);
                detailText = box->detailedText();
                QTest::keyClick(box, static_cast<Qt::Key>(key));
            });
            QtUserDialogs dialogs;
            const RetryCancelAnswer answer =
                dialogs.AskRetryCancel("Text", "Title", row.withDetails ? "COM 1 (/dev/ttyS0): no such device" : "");
            EXPECT_EQ(answer, key == Qt::Key_Escape ? RetryCancelAnswer::Cancel : RetryCancelAnswer::Retry);
            EXPECT_EQ(detailText, row.withDetails ? "COM 1 (/dev/ttyS0): no such device" : "");
        }
    }
    QApplication::setStyle(new QProxyStyle);
}

// Details opened from the start read without scrolling, on the box's screen: sixteen
// lines, four of them a long permission-denied line (ports COM1..COM4 of a user who is
// not in the group dialout), twelve short ones.
TEST(RetryCancelBox, DetailsOpenedAtOnceReadWithoutScrolling) {
    std::string details;
    for (int port = 1; port <= 16; ++port)
        details += "COM " + std::to_string(port) + " (/dev/ttyS" + std::to_string(port - 1) + "): " +
                   (port <= 4 ? "permission denied: group dialout owns it and you (alice) are not in that group; "
                                "join it (sudo usermod -aG dialout alice), then log out and in again"
                              : "no such device") +
                   "\n";
    for (bool showDetails : {false, true}) {
        SCOPED_TRACE(showDetails ? "shown at once" : "shown on request");
        test::WhenModal([&](QDialog& dialog) {
            QApplication::processEvents();  // the layout settles
            auto* edit = dialog.findChild<QTextEdit*>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->isVisible(), showDetails);
            if (showDetails) {
                EXPECT_EQ(edit->toPlainText().trimmed(), QString::fromStdString(details).trimmed());
                EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0) << "height " << edit->height();
                EXPECT_EQ(edit->horizontalScrollBar()->maximum(), 0);
                const QRect screen = dialog.screen()->availableGeometry();
                EXPECT_LE(dialog.height(), screen.height());
                EXPECT_LE(dialog.width(), screen.width());
            }
            dialog.reject();
        });
        QtUserDialogs dialogs;
        EXPECT_EQ(showDetails ? dialogs.AskRetryCancelDetailsOpen("Text", "Title", details)
                              : dialogs.AskRetryCancel("Text", "Title", details),
                  RetryCancelAnswer::Cancel);
    }
}

}  // namespace
}  // namespace kestrane
