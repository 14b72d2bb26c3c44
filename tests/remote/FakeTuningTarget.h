// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "remote/TuningTarget.h"

namespace kestrane::test {

// A tuning target that records every call as a short text: "freq 100000000",
// "level -7.5", "spur 1", "status", "firmware", "lockout 1". A status query records its
// result in the conditions, as the instrument's does.
class FakeTuningTarget final : public TuningTarget {
public:
    std::int64_t Frequency_Hz() const override { return frequency_hz; }
    float Level_Dbm() const override { return level_dbm; }
    std::int64_t Step_Hz() const override { return step_hz; }
    bool Set_Step_Hz(std::int64_t hz) override {
        if (hz < 1 || hz > 249'000'000) return false;
        step_hz = hz;
        return true;
    }
    generator::LevelUnit Level_Unit() const override { return unit; }
    void Set_Level_Unit(generator::LevelUnit u) override { unit = u; }
    void Set_Frequency(std::int64_t hz) override {
        frequency_hz = hz;
        calls.push_back("freq " + std::to_string(hz));
        if (onChange) onChange();
    }
    void Set_Level(float dbm) override {
        level_dbm = dbm;
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, dbm).ptr;
        calls.push_back("level " + std::string(text, end));
    }
    bool Spur_Avoidance() const override { return spur; }
    void Set_Spur_Avoidance(bool on) override {
        spur = on;
        calls.push_back(on ? "spur 1" : "spur 0");
    }
    InstrumentStatus Query_Status() override {
        calls.push_back("status");
        // No answer reads as all false, as the instrument's query gives it.
        const InstrumentStatus result = answering ? status : InstrumentStatus{};
        conditions.Record_Status(answering, result.pll0Locked, result.pll1Locked, result.leveled);
        return result;
    }
    bool Instrument_Connected() const override { return connected; }
    std::string Port_Address() const override { return "3:0"; }
    std::optional<float> Firmware_Version() override {
        calls.push_back("firmware");
        return firmware;
    }
    InstrumentConditions& Conditions() override { return conditions; }
    void Set_Local_Lockout(bool locked) override { calls.push_back(locked ? "lockout 1" : "lockout 0"); }

    std::int64_t frequency_hz = 2'000'000;
    std::int64_t step_hz = 1'000'000;
    generator::LevelUnit unit = generator::LevelUnit::Dbm;
    float level_dbm = 0;
    bool spur = true;
    InstrumentStatus status{true, false, true};
    std::optional<float> firmware = 1.2f;
    bool answering = true;  // whether a status query gets a valid reply
    bool connected = true;  // false: unplugged
    InstrumentConditions conditions;
    std::vector<std::string> calls;
    std::function<void()> onChange;  // called after each frequency change
};

}  // namespace kestrane::test
