#pragma once
// The device link: opens and closes the serial port, sends 7-byte command packets,
// reads 3-byte replies and finds the port and address at which the instrument answers.
// It never throws: every port failure becomes a status code.
#include <array>
#include <cstdint>
#include <string>

namespace kestrane {

class Clock;
class ErrorLogging;
class InstrumentSettings;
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

    SerialModule(SerialPort& port, Clock& clock, ErrorLogging& log, InstrumentSettings& settings);

    std::int16_t Open_Port(std::int16_t port, const std::string& settings);
    std::int16_t Close_Port(std::int16_t port);
    static void Clear_Tx_Packet(Tx_Packet& packet);
    static void Clear_Rx_Packet(Rx_Packet& packet);
    void Flush_Receive_Buffer();
    std::int16_t Transmit_Packet(const Tx_Packet& packet);
    std::int16_t Receive_Packet(Rx_Packet& reply);
    // The port (1..16) at which the instrument answered, or 0.
    std::int16_t Find_Hardware();

private:
    SerialPort& port_;
    Clock& clock_;
    ErrorLogging& log_;
    InstrumentSettings& settings_;
};

}  // namespace kestrane
