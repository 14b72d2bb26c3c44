// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>
#include <csignal>

namespace kestrane {

namespace {

// State shared with the signal handler: only lock-free atomics and a pipe descriptor.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_holds{0};

extern "C" void OnTerminationSignal(int signal) {
    // With no hold, or no pipe because pipe2 failed, the handler ends the process at once with
    // _exit, which runs no destructors and no atexit handlers; otherwise it only writes the signal
    // number as one byte, since write is safe in a signal handler.
    if (g_holds.load() == 0 || g_pipe[1] < 0) ::_exit(0);
    const char byte = static_cast<char>(signal);
    // The pipe is non-blocking, so when it is full the byte is dropped instead of blocking the
    // handler; a byte already waiting is enough for the event loop to act.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    // On failure both ends are set to -1, so Hold creates no notifier and every signal ends the
    // process at once.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
    g_holds = 0;
}

void TerminationSignals::Set_Handler(std::function<void()> onSignal) { onSignal_ = std::move(onSignal); }

void TerminationSignals::Hold() {
    // The notifier needs the application's event dispatcher, there by the first hold.
    if (g_pipe[0] >= 0 && !notifier_) {
        notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
    }
    ++g_holds;
}

void TerminationSignals::Release() {
    // Only the outermost Release acts: a signal that was written while held but not yet read by
    // the notifier runs the handler here.
    if (--g_holds == 0 && TakePending() && onSignal_) onSignal_();
}

void TerminationSignals::EnterRunning(std::function<void()> onSignal) {
    Set_Handler(std::move(onSignal));
    Hold();
}

bool TerminationSignals::TakePending() {
    char bytes[16];
    bool any = false;
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

void TerminationSignals::OnReadable() {
    if (TakePending() && onSignal_) onSignal_();
}

}  // namespace kestrane
