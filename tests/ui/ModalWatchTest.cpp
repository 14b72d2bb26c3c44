// SPDX-License-Identifier: GPL-3.0-or-later
// Remote jobs of the control core's queue wait while a modal window of the program is
// open, and run after the code that showed it has carried on; changes by hand never wait.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "control/ChangeQueue.h"
#include "tests/ui/UiRig.h"
#include "ui/ModalWatch.h"
#include "ui/QtUserDialogs.h"

namespace kestrane::test {
namespace {

// Each row opens one kind of window through `open`, which returns only once the window has closed;
// the loop then submits "hand after", standing for the code that follows the window's showing.
// While a modal window was open, the expected order is both hand changes in submit order and then
// the remote job. Without a modal window, the three jobs keep their submit order.
TEST(ModalWatch, RemoteJobsWaitForEveryModalWindowAndRunAfterTheCodeThatShowedIt) {
    InstrumentStack stack;
    QtUserDialogs boxes;
    CalibrationDialog calibration(stack.settings, boxes);
    ChangeQueue queue;
    ModalWatch watch(queue);
    std::vector<std::string> order;
    // The outer lambda takes a label and returns a job that appends that label to `order`; the
    // order of labels is what each row checks.
    const auto note = [&order](const char* what) { return [&order, what] { order.push_back(what); }; };

    // While the window is open: a remote job and a change by hand are submitted.
    const auto submitBoth = [&] {
        queue.Submit(Client::Remote, note("remote"));
        queue.Submit(Client::Hand, note("hand inside"));
    };
    // The cast is unchecked and holds only for the calibration dialog's rows, where the window
    // handed to the callback is that dialog.
    const auto clickOk = [](QDialog& dialog) { static_cast<frmCalibration&>(dialog).cmdOK()->click(); };
    struct Row {
        const char* window;
        std::function<void()> open;  // returns when the window has closed
        std::vector<std::string> expected;
    };
    // This order is shared by every row that opens a modal window: the remote job runs after both
    // hand changes, including the one submitted after the window closed.
    const std::vector<std::string> held{"hand inside", "hand after", "remote"};
    const Row rows[] = {
        {"message box",
         [&] {
             WhenModal([&](QDialog& box) {
                 submitBoth();
                 box.accept();
             });
             boxes.ShowMessage("text", "title", MessageIcon::Information);
         },
         held},
        {"message box closed by an input event, with a timer due in the same turn",
         [&] {
             // The zero-delay timer fires once the box's own event loop runs. The accept is queued
             // rather than called, so the box closes on a later event, as a click would close it.
             QTimer::singleShot(0, [&] {
                 QWidget* box = QApplication::activeModalWidget();
                 ASSERT_TRUE(box);
                 submitBoth();
                 QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                 // This empty timer is due in the same turn as the queued accept, so a timer and
                 // the closing event are handled together.
                 QTimer::singleShot(0, [] {});
             });
             boxes.ShowMessage("text", "title", MessageIcon::Information);
         },
         held},
        {"Retry/Cancel box",
         [&] {
             WhenModal([&](QDialog& box) {
                 submitBoth();
                 box.reject();
             });
             (void)boxes.AskRetryCancel("text", "title");
         },
         held},
        {"calibration dialog",
         [&] {
             WhenModal([&](QDialog& dialog) {
                 submitBoth();
                 clickOk(dialog);
             });
             calibration.Show_Modal(nullptr);
         },
         held},
        {"message box over the calibration dialog, closed first",
         [&] {
             WhenModal([&](QDialog& dialog) {
                 // This inner callback is for the message box opened over the dialog and accepts
                 // it at once.
                 WhenModal([&](QDialog& box) { box.accept(); });
                 boxes.ShowMessage("text", "title", MessageIcon::Information);
                 // The wait lets the message box close and its events run, so only the calibration
                 // dialog is still open when the jobs are submitted.
                 QTest::qWait(20);
                 submitBoth();
                 clickOk(dialog);
             });
             calibration.Show_Modal(nullptr);
         },
         held},
        {"window that is not modal",
         [&] {
             // The widget is shown without any modality, so the watch must not hold the remote job
             // and it runs in its submit order.
             QWidget window;
             window.show();
             QTest::qWait(20);
             submitBoth();
         },
         {"remote", "hand inside", "hand after"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window);
        order.clear();
        row.open();
        // The code after the window's showing: the calibration dialog's re-programming.
        queue.Submit(Client::Hand, note("hand after"));
        // The queue's jobs run on later turns of the event loop, so the wait processes events for
        // up to 2000 ms until all three labels are recorded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 2000));
        EXPECT_EQ(order, row.expected);
        // Each row must leave the watch released, so the next row starts with nothing held.
        EXPECT_FALSE(watch.Holding());
    }
}

}  // namespace
}  // namespace kestrane::test
