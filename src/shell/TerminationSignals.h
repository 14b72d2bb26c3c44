// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Orderly ending on SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C). While the search for the
// instrument keeps the thread busy, such a signal ends the process at once, as Cancel in
// the start-up search does (the event log already holds every line written). While an
// event loop runs (a message box's, the main window's), the signal is handed to it and
// the handler ends the program in order: closing the main window when there is one,
// else ending as Cancel does with the port of a found instrument closed.
//
// On Windows the same holds for console control events (Ctrl+C, Ctrl+Break, the console
// closed, logoff, shutdown) and for the end of the session (WM_ENDSESSION: logoff,
// shutdown), which ends the program in order before the message is answered.
#include <QObject>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QSocketNotifier;

namespace kestrane {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    TerminationSignals();
    ~TerminationSignals() override;

    // What a signal does once an event loop takes it.
    void Set_Handler(std::function<void()> onSignal);
    // Between Hold and Release (they nest) a signal is left to the event loop. A signal
    // that came while held and was not taken yet runs the handler at the last Release.
    void Hold();
    void Release();
    // From now on a signal calls `onSignal` from the event loop instead of ending the
    // process at once.
    void EnterRunning(std::function<void()> onSignal);

private:
    bool TakePending();
#ifdef _WIN32
    friend struct ConsoleEvents;
    void OnPending();
    std::unique_ptr<QAbstractNativeEventFilter> sessionEnd_;
#else
    void OnReadable();
    QSocketNotifier* notifier_ = nullptr;
#endif
    std::function<void()> onSignal_;
};

// Holds the signals (see above) for as long as it lives.
class HeldSignals {
public:
    explicit HeldSignals(TerminationSignals& termination) : signals_(termination) { signals_.Hold(); }
    ~HeldSignals() { signals_.Release(); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    TerminationSignals& signals_;
};

}  // namespace kestrane
