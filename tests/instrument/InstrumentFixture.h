// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's objects (tests/fakes) over a scripted line and clock, with a real event
// log in a temporary folder and scripted message boxes. The port is open on port 1 and
// the settings are at their defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/fakes/ProgramGraph.h"
#include "tests/fakes/TempFolder.h"

namespace kestrane {

// Reaches the PLL counter store, which only Set_Tavrel_Frequency uses.
struct TavrelHardwareInternals {
    static void SetB(TavrelHardware& hw, std::int16_t count, std::int16_t pll) { hw.Set_PLL_B_Counter(count, pll); }
    static void SetA(TavrelHardware& hw, std::int16_t count, std::int16_t pll) { hw.Set_PLL_A_Counter(count, pll); }
    static void Update(TavrelHardware& hw, std::int16_t pll) { hw.Update_PLL(pll); }
};

namespace test {

using Bytes = FakeSerialPort::Bytes;

class InstrumentTest : public ::testing::Test, protected FakePlatform, protected ProgramGraph {
protected:
    InstrumentTest() : ProgramGraph(port, clock, dialogs), logPath_(Open_Log(folder_.Path())) {
        link.Open_Port(1, kLineSettings);
        port.events.clear();
    }
    ~InstrumentTest() override { log.Close_Log_File(); }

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
    TempFolder folder_;
    std::string logPath_;
    int failedBytes_ = 0;
};

}  // namespace test
}  // namespace kestrane
