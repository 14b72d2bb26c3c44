// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device link: opens and closes the serial port, sends 7-byte command packets,
// reads 3-byte replies and finds the port and address at which the instrument answers.
// It never throws: every port failure becomes a status code.
//
// It also knows whether the instrument is reachable. A hang-up or I/O error on the line
// means the device has gone (a USB adapter pulled out): the port is closed, and every
// exchange fails at once instead of waiting out its deadline, until Reconnect finds the
// instrument again at the same port and address.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/PortRefusal.h"

namespace kestrane {

class Clock;
class ErrorLogging;
class SerialPort;

// The command packet, seven bytes on the wire in field order.
struct Tx_Packet {
    std::uint8_t Address = 0;
    std::array<std::uint8_t, 2> Command{};
    std::array<std::uint8_t, 4> Data{};
};

// The reply, three bytes in the order received.
struct Rx_Packet {
    std::uint8_t Command = 0;
    std::array<std::uint8_t, 2> Data{};
};

inline constexpr std::int16_t LINK_OK = -1;
inline constexpr std::int16_t COULD_NOT_SET_PORT = 900;
inline constexpr std::int16_t COULD_NOT_SET_PORT_SETTINGS = 901;
inline constexpr std::int16_t COULD_NOT_OPEN_PORT = 902;
inline constexpr std::int16_t COULD_NOT_CLOSE_PORT = 903;
inline constexpr std::int16_t COULD_NOT_TRANSMIT_PACKET = 904;
inline constexpr std::int16_t TRANSMIT_BUFFER_NOT_EMPTY = 905;
inline constexpr std::int16_t RECEIVE_TIMEOUT = 906;
inline constexpr std::int16_t COULD_NOT_RECEIVE_PACKET = 907;
inline constexpr std::int16_t TOO_MANY_BYTES_RECEIVED = 908;

// The name of a status code ("COULD_NOT_TRANSMIT_PACKET"), empty for an unknown one.
std::string StatusName(std::int16_t status);

// The line settings the instrument speaks.
inline constexpr const char* kLineSettings = "19200, N, 8, 1";

class SerialModule {
public:
    static constexpr double kTimeout = 0.5;  // seconds, from the start of a call

    SerialModule(SerialPort& port, Clock& clock, ErrorLogging& log);

    std::int16_t Open_Port(std::int16_t port, const std::string& settings);
    std::int16_t Close_Port(std::int16_t port);
    static void Clear_Tx_Packet(Tx_Packet& packet);
    static void Clear_Rx_Packet(Rx_Packet& packet);
    void Flush_Receive_Buffer();
    std::int16_t Transmit_Packet(const Tx_Packet& packet);
    std::int16_t Receive_Packet(Rx_Packet& reply);
    // The port (1..16) at which the instrument answered, or 0. An answer counts only
    // when a second probe at the same address, after the input was emptied, is answered
    // too: a reply that comes too late for its own probe lands in the wait of the next
    // address and would otherwise be taken for that address's answer. The caller stores
    // the port and Found_Address() in the instrument settings.
    std::int16_t Find_Hardware();
    // The address (0..3) at which the last successful search found the instrument.
    std::int16_t Found_Address() const { return foundAddress_; }

    // Why each port of the last search was not the instrument's, port by port; empty
    // when the last search found it. Gathered afresh by every search.
    const std::vector<PortRefusal>& Port_Refusals() const { return refusals_; }
    // Explains ports that could not be opened; without one they read "could not be opened".
    void Set_Port_Inspector(PortInspector* inspector) { inspector_ = inspector; }

    // Lets a window follow a search: `attempt` runs before each port-and-address attempt,
    // `tick` at least every kSearchTick seconds while the search waits for the port.
    // Neither may start an exchange.
    struct SearchProgress {
        std::function<void(int port, int address)> attempt;
        std::function<void()> tick;
    };
    static constexpr double kSearchTick = 0.05;
    void Set_Search_Progress(SearchProgress progress) { progress_ = std::move(progress); }

    // Connected from every successful Open_Port until the port reports its device lost.
    enum class LinkState { Connected, Gone };
    LinkState State() const { return state_; }
    // Asks the port whether its device has gone (the port has then closed itself); if so
    // the link is Gone.
    bool Device_Gone();
    // While Gone: opens the instrument's port again and probes its address once (one
    // 0.5 s deadline, no other port or address). When the instrument answers, the port
    // stays open, the two connection lines are logged as after a search, and the link
    // is Connected again. True when Connected.
    bool Reconnect(std::int16_t port, std::int16_t address);

private:
    // One probe at the address of `probe`, input emptied first: true when the reply is
    // exactly FF 00 AA; `anyReply` is set when any reply came at all.
    bool Probe_Answered(const Tx_Packet& probe, bool& anyReply);
    // While a search runs: the progress tick, when it is due.
    void Search_Tick();
    PortRefusal Refusal_Of_Unopened_Port(int port);

    PortInspector* inspector_ = nullptr;
    std::vector<PortRefusal> refusals_;
    SearchProgress progress_;
    bool searching_ = false;
    double lastTick_ = 0;

    SerialPort& port_;
    Clock& clock_;
    ErrorLogging& log_;
    std::int16_t foundAddress_ = 0;
    LinkState state_ = LinkState::Connected;
    // Seconds one byte takes on the line, from the settings of the last open; 0 if unknown.
    double byteTime_ = 0;
};

}  // namespace kestrane
