#pragma once
// Orderly ending on SIGTERM, SIGINT and SIGHUP (logout, Ctrl+C). Until the program is
// running in its main window, such a signal ends the process at once, as Cancel in the
// start-up search does (the event log already holds every line written). Once running,
// the signal is handed to the event loop, which ends the program exactly as closing the
// main window does.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kestrane {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    TerminationSignals();
    ~TerminationSignals() override;

    // From now on a signal calls `onSignal` from the event loop instead of ending the
    // process at once.
    void EnterRunning(std::function<void()> onSignal);

private:
    void OnReadable();

    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> onSignal_;
};

}  // namespace kestrane
