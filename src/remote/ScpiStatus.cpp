// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiStatus.h"

namespace kestrane::scpi {

SessionStatus::SessionStatus(InstrumentConditions& conditions) : conditions_(conditions) {
    // Registering makes this session's Condition_Changed run on every change of the instrument's
    // shared conditions; the destructor's Remove_Listener must undo it, or a change could reach a
    // destroyed session.
    conditions_.Add_Listener(*this);
}

SessionStatus::~SessionStatus() {
    conditions_.Remove_Listener(*this);
}

// Each range holds a hundred codes: -102 gives kCommandError, -222 kExecutionError, -350
// kDeviceDependentError, -410 kQueryError; 0 and positive codes give 0, so Error_Raised(kNoError)
// leaves the register unchanged.
std::uint8_t SessionStatus::Error_Event_Bit(int code) {
    if (code <= -100 && code > -200) return kCommandError;
    if (code <= -200 && code > -300) return kExecutionError;
    if (code <= -300 && code > -400) return kDeviceDependentError;
    if (code <= -400 && code > -500) return kQueryError;
    return 0;
}

std::uint8_t SessionStatus::Status_Byte(bool errorAvailable, bool messageAvailable) const {
    std::uint8_t bits = 0;
    if (errorAvailable) bits |= kErrorAvailable;
    if (questionable_.Summary()) bits |= kQuestionableSummary;
    if (messageAvailable) bits |= kMessageAvailable;
    if ((eventStatus_ & eventStatusEnable_) != 0) bits |= kEventSummary;
    if (operation_.Summary()) bits |= kOperationSummary;
    // Bit 6 is set last, from the bits above; the service request enable never holds bit 6. For
    // example, messageAvailable with an enable of 0x10 gives 0x10 | 0x40 = 0x50.
    if ((bits & serviceRequestEnable_) != 0) bits |= kMasterSummary;
    return bits;
}

void SessionStatus::Clear() {
    eventStatus_ = 0;
    questionable_.event = 0;
    operation_.event = 0;
}

void SessionStatus::Preset() {
    questionable_.Preset();
    operation_.Preset();
}

void SessionStatus::Condition_Changed(InstrumentConditions::Register which, std::uint16_t before,
                                      std::uint16_t after) {
    // Any register other than Questionable lands in the operation register.
    Register(which).Condition_Changed(before, after);
}

}  // namespace kestrane::scpi
