#pragma once
#include <deque>
#include <string>
#include <vector>

#include "common/UserDialogs.h"

namespace kestrane::test {

// Records every box and answers Retry/Cancel boxes from a script (Cancel when empty).
class FakeDialogs final : public UserDialogs {
public:
    struct Shown {
        std::string text, title;
        MessageIcon icon;
        bool retryCancel;
        std::string details;
    };

    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon, false, {}});
    }
    RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title,
                                     const std::string& details = {}) override {
        shown.push_back({text, title, MessageIcon::None, true, details});
        if (answers.empty()) return RetryCancelAnswer::Cancel;
        RetryCancelAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Shown> shown;
    std::deque<RetryCancelAnswer> answers;
};

}  // namespace kestrane::test
