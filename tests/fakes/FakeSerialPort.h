// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scriptable serial port for the link's tests. Ports 1..16 exist; each can be made
// unopenable, and an instrument can be placed behind any port and address. Bytes can be
// scheduled to arrive at given times of the FakeClock, and every operation can be made
// to fail. A port can be unplugged and plugged back. Every open, close and written packet
// is recorded in `events`.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "tests/fakes/FakeClock.h"

namespace kestrane::test {

class FakeSerialPort final : public SerialPort {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Given a complete 7-byte packet written to `port`, returns the reply bytes (if any).
    using Responder = std::function<std::optional<Bytes>(int port, const Bytes& packet)>;

    explicit FakeSerialPort(FakeClock& clock) : clock_(clock) {}

    // --- script ---
    std::set<int> unopenable;          // ports whose open fails
    Responder responder;               // the instrument behind the ports, if any
    double replyDelay = 0;             // seconds after the packet until the reply arrives
    std::deque<int> outQueueCounts;    // successive OutBufferCount results (then 0)
    double outQueueBusyUntil = -1;     // OutBufferCount reports 1 while the clock is before this
    int failOutCountReads = 0;         // next N OutBufferCount reads fail
    std::set<int> failOutputAt;        // byte indexes (0-based, over the whole run) whose write fails
    bool failInCount = false;
    bool failInput = false;
    bool failSetCommPort = false, failSettings = false, failInputMode = false, failInputLen = false;

    std::function<void(const Bytes&)> onPacket;  // runs after every complete packet

    // The device behind `port` goes away: an open port is closed and reports the loss,
    // every operation on it fails, and the port cannot be opened until it is back.
    void Unplug(int port) {
        unopenable.insert(port);
        if (open.erase(port) > 0) {
            events.push_back("unplugged " + std::to_string(port));
            lost_ = true;
        }
    }
    void Replug(int port) { unopenable.erase(port); }

    void Arrive(Bytes bytes, double at) { pending_.push_back({at, std::move(bytes)}); }
    void ArriveNow(Bytes bytes) { Arrive(std::move(bytes), clock_.now); }

    // --- record ---
    std::vector<std::string> events;  // "open 3", "close 3", "packet 3: 00 3F 00 00 00 00 00"
    std::vector<Bytes> packets;       // every complete packet written
    Bytes written;                    // every byte written
    int selected = 0;
    std::set<int> open;
    std::map<int, int> openAttempts;  // every open request per port, failed ones included
    int inputWaits = 0;

    Bytes Waiting() {
        Deliver();
        return Bytes(input_.begin(), input_.end());
    }

    // --- SerialPort ---
    bool SetCommPort(std::int16_t port) override {
        if (failSetCommPort) return false;
        selected = port;
        return true;
    }
    bool SetSettings(const std::string& settings) override { return !failSettings && !settings.empty(); }
    bool SetInputMode(int mode) override { return !failInputMode && mode == 1; }
    bool SetInputLen(int length) override { return !failInputLen && length == 0; }
    bool SetPortOpen(bool wantOpen) override {
        if (wantOpen) {
            ++openAttempts[selected];
            if (unopenable.count(selected) || open.count(selected)) return false;
            events.push_back("open " + std::to_string(selected));
            open.insert(selected);
            current_.clear();
            lost_ = false;
            return true;
        }
        events.push_back("close " + std::to_string(selected));
        return open.erase(selected) > 0;
    }
    std::optional<int> OutBufferCount() override {
        if (lost_) return std::nullopt;
        if (failOutCountReads > 0) {
            --failOutCountReads;
            return std::nullopt;
        }
        if (!outQueueCounts.empty()) {
            int count = outQueueCounts.front();
            outQueueCounts.pop_front();
            return count;
        }
        if (clock_.now < outQueueBusyUntil) return 1;
        return 0;
    }
    bool Output(std::uint8_t byte) override {
        if (lost_) return false;
        int index = outputIndex_++;
        if (failOutputAt.count(index)) return false;
        written.push_back(byte);
        current_.push_back(byte);
        if (current_.size() == 7) {
            packets.push_back(current_);
            events.push_back("packet " + std::to_string(selected) + ": " + Hex(current_));
            if (responder) {
                if (auto reply = responder(selected, current_)) Arrive(*reply, clock_.now + replyDelay);
            }
            const Bytes packet = current_;
            current_.clear();
            if (onPacket) onPacket(packet);
        }
        return true;
    }
    std::optional<int> InBufferCount() override {
        if (failInCount || lost_) return std::nullopt;
        Deliver();
        return static_cast<int>(input_.size());
    }
    std::optional<std::vector<std::uint8_t>> Input() override {
        if (failInput || lost_) return std::nullopt;
        Deliver();
        Bytes all(input_.begin(), input_.end());
        input_.clear();
        return all;
    }
    void WaitForInput(double seconds) override {
        ++inputWaits;
        // Wake at the next arrival if it comes before the wait would end.
        double wake = clock_.now + seconds;
        for (auto& p : pending_)
            if (p.at > clock_.now && p.at < wake) wake = p.at;
        clock_.now = wake;
    }
    bool DeviceLost() override { return lost_; }

    static std::string Hex(const Bytes& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string text;
        for (auto b : bytes) {
            if (!text.empty()) text += ' ';
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

private:
    struct Pending {
        double at;
        Bytes bytes;
    };
    void Deliver() {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->at <= clock_.now) {
                input_.insert(input_.end(), it->bytes.begin(), it->bytes.end());
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    FakeClock& clock_;
    std::deque<std::uint8_t> input_;
    std::vector<Pending> pending_;
    Bytes current_;
    int outputIndex_ = 0;
    bool lost_ = false;
};

// An instrument that answers the probe with FF 00 AA at one port and address.
inline FakeSerialPort::Responder InstrumentAt(int port, int address) {
    return [port, address](int p, const FakeSerialPort::Bytes& packet) -> std::optional<FakeSerialPort::Bytes> {
        if (p == port && packet[0] == address && packet[1] == '?') return FakeSerialPort::Bytes{0xFF, 0x00, 0xAA};
        return std::nullopt;
    };
}

}  // namespace kestrane::test
