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
std::atomic<bool> g_running{false};

extern "C" void OnTerminationSignal(int signal) {
    if (!g_running.load()) ::_exit(0);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
    g_running = false;
}

void TerminationSignals::EnterRunning(std::function<void()> onSignal) {
    onSignal_ = std::move(onSignal);
    if (g_pipe[0] >= 0 && !notifier_) {
        notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
    }
    g_running = true;
}

void TerminationSignals::OnReadable() {
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (onSignal_) onSignal_();
}

}  // namespace kestrane
