// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the instrument is and does right now, as the condition bits of the two SCPI
// status registers: questionable (output unlevelled, a PLL unlocked), recorded from every
// status exchange, and operation (sweeping, waiting for a trigger), set by whatever runs
// a sweep. One record for the whole run; remote sessions listen to its changes, so that a
// condition that comes and goes between two of their queries still leaves its event.
// Plain data and callbacks; nothing here sends anything or fails.
#include <cstdint>
#include <vector>

namespace kestrane {

class InstrumentConditions {
public:
    enum class Register { Questionable, Operation };

    // Questionable.
    static constexpr std::uint16_t kUnleveledBit = 1u << 3;  // POWer: the output is not levelled
    static constexpr std::uint16_t kUnlockedBit = 1u << 5;   // FREQuency: a PLL is not locked
    // Operation.
    static constexpr std::uint16_t kSweepingBit = 1u << 3;
    static constexpr std::uint16_t kWaitingForTriggerBit = 1u << 5;

    class Listener {
    public:
        virtual void Condition_Changed(Register which, std::uint16_t before, std::uint16_t after) = 0;

    protected:
        ~Listener() = default;
    };

    std::uint16_t Condition(Register which) const;
    // Sets (on) or clears the bits of `mask`; listeners hear of a change only.
    void Set(Register which, std::uint16_t mask, bool on);

    // The result of a status exchange: whether a valid reply came, and what it said. A
    // missing reply reads as unlocked and unlevelled, as the status panels show it.
    void Record_Status(bool answered, bool pll0Locked, bool pll1Locked, bool leveled);
    // Whether the last status exchange got a valid reply; false before the first.
    bool Last_Status_Answered() const { return answered_; }

    // A listener stays registered until it removes itself; it must before it goes.
    void Add_Listener(Listener& listener);
    void Remove_Listener(Listener& listener);

private:
    void Replace(Register which, std::uint16_t bits);

    std::uint16_t questionable_ = 0;
    std::uint16_t operation_ = 0;
    bool answered_ = false;
    std::vector<Listener*> listeners_;
};

}  // namespace kestrane
