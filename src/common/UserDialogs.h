// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message boxes the program shows. The window toolkit implements this in the ui
// layer; tests script the answers.
#include <string>

#include "common/RuntimeError.h"

namespace kestrane {

enum class MessageIcon { None, Information };
enum class RetryCancelAnswer { Retry, Cancel };

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // A modal box with a single OK button. An empty title means the program's title.
    virtual void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) = 0;
    // A modal box with Retry (first and the default) and Cancel (also Escape), no icon.
    // Non-empty `details` go into the box's detail area, shown on request.
    virtual RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title,
                                             const std::string& details = {}) = 0;
    // The same box with its detail area open from the start. A box that cannot open it
    // shows it on request.
    virtual RetryCancelAnswer AskRetryCancelDetailsOpen(const std::string& text, const std::string& title,
                                                        const std::string& details) {
        return AskRetryCancel(text, title, details);
    }
};

// The program's title, used by message boxes that have none of their own.
inline constexpr const char* kProgramTitle = "Kestrane";

// "Error:" followed directly by the error's description, OK only, no icon, titled with
// the name of the procedure that handled the error.
inline void ShowRuntimeError(UserDialogs& dialogs, const std::string& procedure, const RuntimeError& error) {
    dialogs.ShowMessage("Error:" + error.Description(), procedure, MessageIcon::None);
}

}  // namespace kestrane
