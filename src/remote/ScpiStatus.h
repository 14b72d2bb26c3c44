// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The status reporting of one remote session: the standard event status register with
// its enable, the service request enable, SCPI's questionable and operation registers
// (event, enable and transition filters over the instrument's shared conditions) and the
// status byte that sums them up. The conditions belong to the instrument and are the same
// for every session; everything here belongs to the one session. No socket, no window.
#include <cstdint>

#include "instrument/InstrumentConditions.h"

namespace kestrane::scpi {

// One SCPI register: a condition's rising and falling edges, filtered by the positive and
// negative transition masks, latch into the event register until it is read.
struct StatusRegister {
    // Bit 15 of every SCPI register is never used.
    static constexpr std::uint16_t kUsedBits = 0x7FFF;

    std::uint16_t event = 0;
    std::uint16_t enable = 0;
    std::uint16_t positive = kUsedBits;  // PTRansition: a bit that comes on latches
    std::uint16_t negative = 0;          // NTRansition: a bit that goes off latches

    void Condition_Changed(std::uint16_t before, std::uint16_t after) {
        const auto rising = static_cast<std::uint16_t>(~before & after & positive);
        const auto falling = static_cast<std::uint16_t>(before & ~after & negative);
        event = static_cast<std::uint16_t>((event | rising | falling) & kUsedBits);
    }
    bool Summary() const { return (event & enable) != 0; }
    // Reading the event register clears it.
    std::uint16_t Take_Event() {
        const std::uint16_t value = event;
        event = 0;
        return value;
    }
    // STATus:PRESet: enables off, every rising edge and no falling edge latch.
    void Preset() {
        enable = 0;
        positive = kUsedBits;
        negative = 0;
    }
};

class SessionStatus final : public InstrumentConditions::Listener {
public:
    // The bits of the standard event status register.
    static constexpr std::uint8_t kOperationComplete = 1u << 0;
    static constexpr std::uint8_t kQueryError = 1u << 2;
    static constexpr std::uint8_t kDeviceDependentError = 1u << 3;
    static constexpr std::uint8_t kExecutionError = 1u << 4;
    static constexpr std::uint8_t kCommandError = 1u << 5;
    static constexpr std::uint8_t kPowerOn = 1u << 7;
    // The bits of the status byte.
    static constexpr std::uint8_t kErrorAvailable = 1u << 2;
    static constexpr std::uint8_t kQuestionableSummary = 1u << 3;
    static constexpr std::uint8_t kMessageAvailable = 1u << 4;
    static constexpr std::uint8_t kEventSummary = 1u << 5;
    static constexpr std::uint8_t kMasterSummary = 1u << 6;
    static constexpr std::uint8_t kOperationSummary = 1u << 7;

    explicit SessionStatus(InstrumentConditions& conditions);
    ~SessionStatus();
    SessionStatus(const SessionStatus&) = delete;
    SessionStatus& operator=(const SessionStatus&) = delete;

    // The event bit that an error code raises: -1xx command, -2xx execution, -3xx
    // device-dependent, -4xx query error; none for other codes.
    static std::uint8_t Error_Event_Bit(int code);
    void Error_Raised(int code) { eventStatus_ |= Error_Event_Bit(code); }
    void Operation_Complete() { eventStatus_ |= kOperationComplete; }

    std::uint8_t Take_Event_Status() {
        const std::uint8_t value = eventStatus_;
        eventStatus_ = 0;
        return value;
    }
    std::uint8_t Event_Status_Enable() const { return eventStatusEnable_; }
    void Set_Event_Status_Enable(std::uint8_t bits) { eventStatusEnable_ = bits; }
    // The master summary bit cannot itself request service.
    std::uint8_t Service_Request_Enable() const { return serviceRequestEnable_; }
    void Set_Service_Request_Enable(std::uint8_t bits) {
        serviceRequestEnable_ = static_cast<std::uint8_t>(bits & ~kMasterSummary);
    }

    // The status byte, with the master summary bit; `errorAvailable` and
    // `messageAvailable` come from the session's error and output queues.
    std::uint8_t Status_Byte(bool errorAvailable, bool messageAvailable) const;

    StatusRegister& Register(InstrumentConditions::Register which) {
        return which == InstrumentConditions::Register::Questionable ? questionable_ : operation_;
    }
    std::uint16_t Condition(InstrumentConditions::Register which) const { return conditions_.Condition(which); }

    // *CLS: the event status register and both event registers cleared; enables kept.
    void Clear();
    // STATus:PRESet on both SCPI registers.
    void Preset();

    void Condition_Changed(InstrumentConditions::Register which, std::uint16_t before, std::uint16_t after) override;

private:
    InstrumentConditions& conditions_;
    // A session begins as an instrument just switched on.
    std::uint8_t eventStatus_ = kPowerOn;
    std::uint8_t eventStatusEnable_ = 0;
    std::uint8_t serviceRequestEnable_ = 0;
    StatusRegister questionable_;
    StatusRegister operation_;
};

}  // namespace kestrane::scpi
