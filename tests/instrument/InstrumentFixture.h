// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A complete instrument-control stack for tests: the real SerialModule over a
// FakeSerialPort and FakeClock, a real event log in a temporary folder, and scripted
// message boxes. The port is open on port 1 and the settings are at their defaults.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instrument/TavrelHardware.h"
#include "link/SerialModule.h"
#include "log/ErrorLogging.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDialogs.h"
#include "tests/fakes/FakeSerialPort.h"

namespace kestrane {

// Reaches the PLL counter store, which only Set_Tavrel_Frequency uses.
struct TavrelHardwareInternals {
    static void SetB(TavrelHardware& hw, std::int16_t count, std::int16_t pll) { hw.Set_PLL_B_Counter(count, pll); }
    static void SetA(TavrelHardware& hw, std::int16_t count, std::int16_t pll) { hw.Set_PLL_A_Counter(count, pll); }
    static void Update(TavrelHardware& hw, std::int16_t pll) { hw.Update_PLL(pll); }
};

namespace test {

using Bytes = FakeSerialPort::Bytes;

class InstrumentTest : public ::testing::Test {
protected:
    InstrumentTest() {
        logPath_ = log.Log_File_Path("Tavrel.log");
        log.Open_Log_File(logPath_);
        settings.Initialize_Hardware_Settings();
        link.Open_Port(1, kLineSettings);
        port.events.clear();
    }
    ~InstrumentTest() override {
        log.Close_Log_File();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The log's lines after the date line that opens it.
    std::vector<std::string> LogLines() const {
        std::ifstream in(logPath_, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!first) lines.push_back(line);
            first = false;
        }
        return lines;
    }

    // The packets written so far as hex texts ("00 50 00 00 00 61 39").
    std::vector<std::string> Sent() const {
        std::vector<std::string> texts;
        for (const Bytes& packet : port.packets) texts.push_back(FakeSerialPort::Hex(packet));
        return texts;
    }

    // The titles of the boxes shown so far.
    std::vector<std::string> BoxTitles() const {
        std::vector<std::string> titles;
        for (const auto& box : dialogs.shown) titles.push_back(box.title);
        return titles;
    }

    // From now on the output queue never drains: every transmit times out (905).
    void StallOutputQueue() { port.outQueueCounts.assign(100'000, 1); }

    // Every byte of the next packet fails to go out (904). The fake numbers bytes over
    // the whole run, written or failed.
    void FailNextTransmit() {
        const int next = static_cast<int>(port.written.size()) + failedBytes_;
        for (int i = 0; i < 7; ++i) port.failOutputAt.insert(next + i);
        failedBytes_ += 7;
    }

private:
    static std::string MakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-instrument-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return made ? std::string(made) : std::string();
    }

    int failedBytes_ = 0;
    std::string folder_ = MakeFolder();
    std::string logPath_;

protected:
    FakeClock clock;
    FakeSerialPort port{clock};
    InstrumentSettings settings;
    ErrorLogging log{folder_};
    SerialModule link{port, clock, log};
    FakeDialogs dialogs;
    TavrelHardware hw{settings, link, log, dialogs};
};

}  // namespace test
}  // namespace kestrane
