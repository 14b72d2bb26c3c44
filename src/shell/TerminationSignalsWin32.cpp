// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstdlib>

#include "shell/TerminationSignals.h"

namespace kestrane {

// Lets the console handler hand an event to the window thread.
struct ConsoleEvents {
    static void Post(TerminationSignals* owner) {
        QMetaObject::invokeMethod(owner, [owner] { owner->OnPending(); }, Qt::QueuedConnection);
    }
};

namespace {

// State shared with the console handler, which runs on a thread of its own.
std::atomic<TerminationSignals*> g_signals{nullptr};
std::atomic<int> g_holds{0};
std::atomic<bool> g_pending{false};

// Before anything holds the events the process ends at once; afterwards the event is
// handed to the window thread. For the console closed, a logoff or a shutdown the system
// ends the process when the handler returns, so it returns only once the ending had its
// time.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    TerminationSignals* owner = g_signals.load();
    if (g_holds.load() == 0 || !owner) std::_Exit(0);
    g_pending = true;
    ConsoleEvents::Post(owner);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    ::Sleep(10000);
    return TRUE;
}

// WM_ENDSESSION with a true wParam: the session ends, and the process with it as soon as
// the message has been answered; the ending runs before that.
class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(std::function<void()> end) : end_(std::move(end)) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
        if (eventType != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_ENDSESSION || !msg->wParam) return false;
        end_();
        if (result) *result = 0;
        return true;
    }

private:
    std::function<void()> end_;
};

}  // namespace

TerminationSignals::TerminationSignals() {
    g_signals = this;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

TerminationSignals::~TerminationSignals() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (sessionEnd_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(sessionEnd_.get());
    g_holds = 0;
    g_signals = nullptr;
}

void TerminationSignals::Set_Handler(std::function<void()> onSignal) { onSignal_ = std::move(onSignal); }

void TerminationSignals::Hold() {
    // The filter needs the application, there by the first hold.
    if (!sessionEnd_ && QCoreApplication::instance()) {
        sessionEnd_ = std::make_unique<SessionEndFilter>([this] {
            if (g_holds.load() == 0 || !onSignal_) std::_Exit(0);
            onSignal_();
        });
        QCoreApplication::instance()->installNativeEventFilter(sessionEnd_.get());
    }
    ++g_holds;
}

void TerminationSignals::Release() {
    if (--g_holds == 0 && TakePending() && onSignal_) onSignal_();
}

void TerminationSignals::EnterRunning(std::function<void()> onSignal) {
    Set_Handler(std::move(onSignal));
    Hold();
}

bool TerminationSignals::TakePending() { return g_pending.exchange(false); }

void TerminationSignals::OnPending() {
    if (TakePending() && onSignal_) onSignal_();
}

}  // namespace kestrane
