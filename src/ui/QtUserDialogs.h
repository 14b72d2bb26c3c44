// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/UserDialogs.h"

class QWidget;

namespace kestrane {

// The program's message boxes, shown as modal QMessageBoxes.
class QtUserDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    // Retry comes first whatever button order the desktop prefers (GNOME's puts Cancel
    // first); Enter answers Retry, Escape answers Cancel. Open details are tall and wide
    // enough to read without scrolling, up to 16 lines and the screen's size.
    RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title,
                                     const std::string& details = {}) override;
    RetryCancelAnswer AskRetryCancelDetailsOpen(const std::string& text, const std::string& title,
                                                const std::string& details) override;

private:
    RetryCancelAnswer Ask(const std::string& text, const std::string& title, const std::string& details,
                          bool detailsOpen);
};

}  // namespace kestrane
