// SPDX-License-Identifier: GPL-3.0-or-later
#include "instrument/InstrumentConditions.h"

#include <algorithm>

namespace kestrane {

// Register::Questionable reads questionable_; every other value reads operation_.
std::uint16_t InstrumentConditions::Condition(Register which) const {
    return which == Register::Questionable ? questionable_ : operation_;
}

void InstrumentConditions::Set(Register which, std::uint16_t mask, bool on) {
    const std::uint16_t before = Condition(which);
    // The new value is built from the bits held now. For example, 0x0008 with mask 0x0020 on gives
    // 0x0028. Replace does the notifying, so setting bits that are already set tells nobody.
    Replace(which, static_cast<std::uint16_t>(on ? before | mask : before & ~mask));
}

void InstrumentConditions::Record_Status(bool answered, bool pll0Locked, bool pll1Locked, bool leveled) {
    // answered_ is stored before the bits change, so a listener that calls Last_Status_Answered
    // while it is told sees this exchange's result.
    answered_ = answered;
    Set(Register::Questionable, kUnleveledBit, !leveled);
    Set(Register::Questionable, kUnlockedBit, !(pll0Locked && pll1Locked));
}

void InstrumentConditions::Replace(Register which, std::uint16_t bits) {
    std::uint16_t& held = which == Register::Questionable ? questionable_ : operation_;
    const std::uint16_t before = held;
    // An unchanged value returns before any listener runs.
    if (bits == before) return;
    held = bits;
    // Over a copy: a listener may remove itself while it is told.
    const std::vector<Listener*> listeners = listeners_;
    for (Listener* listener : listeners) listener->Condition_Changed(which, before, bits);
}

void InstrumentConditions::Add_Listener(Listener& listener) {
    // Adding a listener twice stores it twice, so it is told twice. Remove_Listener's std::erase
    // drops every copy.
    listeners_.push_back(&listener);
}

void InstrumentConditions::Remove_Listener(Listener& listener) {
    std::erase(listeners_, &listener);
}

}  // namespace kestrane
