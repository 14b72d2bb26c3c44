// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's message boxes with termination signals held while one is open: a
// signal then reaches the box's own event loop and ends the program in order (the port
// closed, the log complete) instead of ending the process under the open box.
#include "common/UserDialogs.h"
#include "shell/TerminationSignals.h"

namespace kestrane {

class SignalSafeDialogs final : public UserDialogs {
public:
    SignalSafeDialogs(UserDialogs& boxes, TerminationSignals& termination) : boxes_(boxes), signals_(termination) {}

    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        HeldSignals held(signals_);
        boxes_.ShowMessage(text, title, icon);
    }
    RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title,
                                     const std::string& details = {}) override {
        HeldSignals held(signals_);
        return boxes_.AskRetryCancel(text, title, details);
    }
    RetryCancelAnswer AskRetryCancelDetailsOpen(const std::string& text, const std::string& title,
                                                const std::string& details) override {
        HeldSignals held(signals_);
        return boxes_.AskRetryCancelDetailsOpen(text, title, details);
    }

private:
    UserDialogs& boxes_;
    TerminationSignals& signals_;
};

}  // namespace kestrane
