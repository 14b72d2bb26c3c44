// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/SerialModule.h"

#include <algorithm>
#include <optional>

#include "common/Clock.h"
#include "common/NumberText.h"
#include "link/LineSettings.h"
#include "link/SerialPort.h"
#include "log/ErrorLogging.h"

namespace kestrane {

namespace {

// A failed step marks the call as failed and the procedure carries on.
constexpr std::int16_t kFailed = 0;

// Discovery's probe: command '?' at an address; the instrument answers FF 00 AA.
constexpr std::uint8_t kProbeCommand = '?';
constexpr std::uint8_t kProbeAnswer[3] = {0xFF, 0x00, 0xAA};

Tx_Packet Probe_Packet(std::int16_t address) {
    Tx_Packet probe;
    SerialModule::Clear_Tx_Packet(probe);
    probe.Address = static_cast<std::uint8_t>(address);
    probe.Command[0] = kProbeCommand;
    return probe;
}

// Longest single sleep while the output queue drains, and longest single block in the
// port's input wait: short enough that a deadline is never overshot by more than this.
constexpr double kDrainPoll = 0.002;
constexpr double kInputPoll = 0.010;
// Shortest sleep of the drain wait, and its first: a queue that empties at once (a
// pseudo-terminal, a USB adapter) is seen within a fraction of a millisecond.
constexpr double kDrainFirstSleep = 0.0001;

// Seconds one byte takes on a line with these settings (start bit, data bits, parity bit,
// stop bits), or 0 when the text does not say.
double ByteTime(const std::string& lineSettings) {
    const std::optional<LineSettings> line = ParseLineSettings(lineSettings);
    if (!line) return 0;
    const double bits = 1 + line->dataBits + (line->parity == 'N' ? 0 : 1) + line->stopBitsTimes2 / 2.0;
    return bits / line->baud;
}

}  // namespace

std::string StatusName(std::int16_t status) {
    switch (status) {
    case LINK_OK: return "LINK_OK";
    case COULD_NOT_SET_PORT: return "COULD_NOT_SET_PORT";
    case COULD_NOT_SET_PORT_SETTINGS: return "COULD_NOT_SET_PORT_SETTINGS";
    case COULD_NOT_OPEN_PORT: return "COULD_NOT_OPEN_PORT";
    case COULD_NOT_CLOSE_PORT: return "COULD_NOT_CLOSE_PORT";
    case COULD_NOT_TRANSMIT_PACKET: return "COULD_NOT_TRANSMIT_PACKET";
    case TRANSMIT_BUFFER_NOT_EMPTY: return "TRANSMIT_BUFFER_NOT_EMPTY";
    case RECEIVE_TIMEOUT: return "RECEIVE_TIMEOUT";
    case COULD_NOT_RECEIVE_PACKET: return "COULD_NOT_RECEIVE_PACKET";
    case TOO_MANY_BYTES_RECEIVED: return "TOO_MANY_BYTES_RECEIVED";
    default: return "";
    }
}

SerialModule::SerialModule(SerialPort& port, Clock& clock, ErrorLogging& log)
    : port_(port), clock_(clock), log_(log) {}

std::int16_t SerialModule::Open_Port(std::int16_t port, const std::string& settings) {
    if (!port_.SetCommPort(port)) return COULD_NOT_SET_PORT;
    if (!port_.SetSettings(settings)) return COULD_NOT_SET_PORT_SETTINGS;
    byteTime_ = ByteTime(settings);
    if (!port_.SetInputMode(1)) return COULD_NOT_SET_PORT_SETTINGS;
    if (!port_.SetInputLen(0)) return COULD_NOT_SET_PORT_SETTINGS;
    if (!port_.SetPortOpen(true)) return COULD_NOT_OPEN_PORT;
    state_ = LinkState::Connected;  // a device that opens is there
    return LINK_OK;
}

std::int16_t SerialModule::Close_Port(std::int16_t port) {
    std::int16_t status = LINK_OK;
    if (!port_.SetCommPort(port)) status = kFailed;
    if (!port_.SetPortOpen(false)) status = kFailed;  // tried even after a failed selection
    return status == kFailed ? COULD_NOT_CLOSE_PORT : LINK_OK;
}

void SerialModule::Clear_Tx_Packet(Tx_Packet& packet) { packet = Tx_Packet{}; }

void SerialModule::Clear_Rx_Packet(Rx_Packet& packet) { packet = Rx_Packet{}; }

void SerialModule::Flush_Receive_Buffer() { (void)port_.Input(); }

std::int16_t SerialModule::Transmit_Packet(const Tx_Packet& packet) {
    // Nothing can be sent to a device that has gone; waiting would only hold the window.
    if (Device_Gone()) return COULD_NOT_TRANSMIT_PACKET;
    std::int16_t status = LINK_OK;
    const double deadline = clock_.Now() + kTimeout;

    // Wait for an empty output queue; a failed read counts as bytes still queued, unless
    // it failed because the device has gone.
    // After the first short sleep, while more than one byte is queued on a line of known
    // speed, the wait sleeps until the last of them should be starting; otherwise (the
    // last byte, an unknown speed, a failed count) it sleeps in slices that start short
    // and double. Either way a sleep is at most kDrainPoll, a real line is overshot by
    // little more than one short slice, and no core spins.
    bool firstSleep = true;
    double slice = kDrainFirstSleep;
    for (;;) {
        std::optional<int> queued = port_.OutBufferCount();
        if (!queued && Device_Gone()) return COULD_NOT_TRANSMIT_PACKET;
        if (!queued) status = kFailed;
        if (queued && *queued <= 0) break;
        const double now = clock_.Now();
        if (now > deadline) return TRANSMIT_BUFFER_NOT_EMPTY;
        double wait;
        if (!firstSleep && queued && *queued > 1 && byteTime_ > 0) {
            wait = std::clamp((*queued - 1) * byteTime_, kDrainFirstSleep, kDrainPoll);
            slice = kDrainFirstSleep;
        } else {
            wait = std::min(slice, kDrainPoll);
            slice *= 2;
        }
        firstSleep = false;
        clock_.Sleep(std::min(wait, deadline - now + 1e-4));
        Search_Tick();
    }

    // All seven bytes are always attempted, in wire order.
    const std::uint8_t bytes[7] = {packet.Address, packet.Command[0], packet.Command[1], packet.Data[0],
                                   packet.Data[1], packet.Data[2], packet.Data[3]};
    for (std::uint8_t byte : bytes)
        if (!port_.Output(byte)) status = kFailed;

    return status == kFailed ? COULD_NOT_TRANSMIT_PACKET : LINK_OK;
}

std::int16_t SerialModule::Receive_Packet(Rx_Packet& reply) {
    if (Device_Gone()) return COULD_NOT_RECEIVE_PACKET;
    const double deadline = clock_.Now() + kTimeout;

    for (;;) {
        std::optional<int> waiting = port_.InBufferCount();
        if (!waiting) return COULD_NOT_RECEIVE_PACKET;
        if (*waiting >= 3) break;
        const double now = clock_.Now();
        if (now > deadline) return RECEIVE_TIMEOUT;
        port_.WaitForInput(std::min(kInputPoll, deadline - now + 1e-4));
        Search_Tick();
    }

    std::optional<std::vector<std::uint8_t>> input = port_.Input();
    if (!input) return COULD_NOT_RECEIVE_PACKET;
    if (input->size() > 3) return TOO_MANY_BYTES_RECEIVED;
    // The count promised three bytes; a read that delivers fewer leaves the record alone.
    if (input->size() < 3) return COULD_NOT_RECEIVE_PACKET;
    reply.Command = (*input)[0];
    reply.Data[0] = (*input)[1];
    reply.Data[1] = (*input)[2];
    return LINK_OK;
}

bool SerialModule::Probe_Answered(const Tx_Packet& probe, bool& anyReply) {
    Rx_Packet reply;
    Clear_Rx_Packet(reply);
    Flush_Receive_Buffer();
    if (Transmit_Packet(probe) != LINK_OK) return false;
    const std::int16_t status = Receive_Packet(reply);
    if (status == LINK_OK || status == TOO_MANY_BYTES_RECEIVED) anyReply = true;
    return status == LINK_OK && reply.Command == kProbeAnswer[0] && reply.Data[0] == kProbeAnswer[1] &&
           reply.Data[1] == kProbeAnswer[2];
}

void SerialModule::Search_Tick() {
    if (!searching_ || !progress_.tick) return;
    const double now = clock_.Now();
    if (now - lastTick_ < kSearchTick) return;
    lastTick_ = now;
    progress_.tick();
}

PortRefusal SerialModule::Refusal_Of_Unopened_Port(int port) {
    if (inspector_) return inspector_->WhyNotOpened(port);
    return {port, {}, PortRefusalKind::NotOpened, "could not be opened"};
}

std::int16_t SerialModule::Find_Hardware() {
    refusals_.clear();
    searching_ = true;
    lastTick_ = clock_.Now();
    struct SearchEnd {
        bool& searching;
        ~SearchEnd() { searching = false; }
    } searchEnd{searching_};

    for (std::int16_t port = 1; port <= 16; ++port) {
        bool opened = false, anyReply = false;
        for (std::int16_t address = 0; address <= 3; ++address) {
            if (progress_.attempt) progress_.attempt(port, address);
            // A port that does not open is neither closed nor probed; the next address
            // tries to open it again.
            if (Open_Port(port, kLineSettings) != LINK_OK) continue;
            opened = true;

            const Tx_Packet probe = Probe_Packet(address);
            // The second probe tells a late answer to an earlier probe from this address's own.
            if (Probe_Answered(probe, anyReply) && Probe_Answered(probe, anyReply)) {
                foundAddress_ = address;
                log_.Write_Log("Connected to Com: " + SignedText(port));
                log_.Write_Log("Device Address: " + SignedText(address));
                refusals_.clear();
                return port;
            }
            Close_Port(port);
        }
        if (!opened) {
            refusals_.push_back(Refusal_Of_Unopened_Port(port));
        } else {
            const std::string path = inspector_ ? inspector_->PathOf(port).value_or("") : "";
            if (anyReply)
                refusals_.push_back({port, path, PortRefusalKind::NoValidReply,
                                     "opened, but no address from 0 to 3 answered correctly in time"});
            else
                refusals_.push_back({port, path, PortRefusalKind::Silent, "opened but silent at addresses 0 to 3"});
        }
    }
    return 0;
}

bool SerialModule::Device_Gone() {
    if (state_ == LinkState::Gone) return true;
    if (!port_.DeviceLost()) return false;
    state_ = LinkState::Gone;  // the port has closed itself
    return true;
}

bool SerialModule::Reconnect(std::int16_t port, std::int16_t address) {
    if (state_ == LinkState::Connected) return true;
    if (Open_Port(port, kLineSettings) != LINK_OK) return false;

    // The search's probe, once, at the one address the instrument had: a late reply
    // could only come from that same address.
    const Tx_Packet probe = Probe_Packet(address);
    bool anyReply = false;
    const bool answered = Probe_Answered(probe, anyReply);
    if (!answered) {
        state_ = LinkState::Gone;
        Close_Port(port);
        return false;
    }
    log_.Write_Log("Connected to Com: " + SignedText(port));
    log_.Write_Log("Device Address: " + SignedText(address));
    return true;
}

}  // namespace kestrane
