// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "common/UserDialogs.h"

namespace kestrane::test {

// Records every box and answers Retry/Cancel boxes from a script (Cancel when empty).
class FakeDialogs final : public UserDialogs {
public:
    // One record per box in the order shown; retryCancel separates question boxes from plain
    // messages, and detailsShown is true only for boxes asked with their details already open.
    struct Shown {
        std::string text, title;
        MessageIcon icon;
        bool retryCancel;
        std::string details;
        bool detailsShown = false;
    };

    // Plain messages are recorded with no details and never take an answer from the script.
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon, false, {}});
    }
    // Both question forms share Answer, so they differ only in the detailsShown flag recorded.
    RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title,
                                     const std::string& details = {}) override {
        return Answer({text, title, MessageIcon::None, true, details, false});
    }
    RetryCancelAnswer AskRetryCancelDetailsOpen(const std::string& text, const std::string& title,
                                                const std::string& details) override {
        return Answer({text, title, MessageIcon::None, true, details, true});
    }

    std::vector<Shown> shown;
    std::deque<RetryCancelAnswer> answers;

private:
    // The box is recorded before the script is read, so it still appears in shown when the script
    // is empty and Cancel is returned.
    RetryCancelAnswer Answer(Shown box) {
        shown.push_back(std::move(box));
        if (answers.empty()) return RetryCancelAnswer::Cancel;
        RetryCancelAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace kestrane::test
