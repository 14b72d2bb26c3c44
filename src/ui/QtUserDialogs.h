#pragma once
#include "common/UserDialogs.h"

class QWidget;

namespace kestrane {

// The program's message boxes, shown as modal QMessageBoxes.
class QtUserDialogs final : public UserDialogs {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    RetryCancelAnswer AskRetryCancel(const std::string& text, const std::string& title) override;
};

}  // namespace kestrane
