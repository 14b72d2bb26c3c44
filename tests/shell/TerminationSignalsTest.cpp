// SPDX-License-Identifier: GPL-3.0-or-later
// A request to end the program while its event loop runs: a signal on Linux, the end of
// the session on Windows. Each calls the handler once, from the event loop; the end of a
// session that is called off ends nothing. (Console control events cannot be sent under
// Wine: GenerateConsoleCtrlEvent refuses with ERROR_INVALID_ACCESS.)
#include "shell/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace kestrane {
namespace {

struct Request {
    const char* name;
    std::function<void()> send;
    int calls;  // how often the handler runs for it
};

std::vector<Request> Requests() {
#ifdef _WIN32
    const auto post = [](WPARAM ending) {
        return [ending] { ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_ENDSESSION, ending, 0)); };
    };
    return {
        {"the session ends (logoff, shutdown)", post(TRUE), 1},
        {"the session's end is called off", post(FALSE), 0},
    };
#else
    return {
        {"SIGTERM", [] { ::raise(SIGTERM); }, 1},
        {"SIGINT", [] { ::raise(SIGINT); }, 1},
        {"SIGHUP", [] { ::raise(SIGHUP); }, 1},
    };
#endif
}

TEST(TerminationSignals, ARequestWhileRunningEndsThroughTheEventLoopOnce) {
    TerminationSignals ending;
    int calls = 0;
    ending.EnterRunning([&calls] { ++calls; });
    for (const Request& request : Requests()) {
        SCOPED_TRACE(request.name);
        const int before = calls;
        request.send();
        // Events for up to a second (a console event comes on a thread of its own), then
        // every event still waiting: the handler must have run exactly as often as said.
        QElapsedTimer waited;
        waited.start();
        while (calls < before + request.calls && waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        EXPECT_EQ(calls - before, request.calls);
    }
}

}  // namespace
}  // namespace kestrane
