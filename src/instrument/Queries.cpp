// SPDX-License-Identifier: GPL-3.0-or-later
// Status and firmware-version queries. Neither raises nor shows anything: a failed
// exchange ends as three false flags or the version 9999, plus log lines.
#include <string>

#include "instrument/TavrelHardware.h"
#include "log/ErrorLogging.h"

namespace kestrane {

namespace {

constexpr std::uint8_t kStatusCommand = 'S';
constexpr std::uint8_t kVersionCommand = 'V';
constexpr std::uint8_t kQueryArgument = 0x20;

Tx_Packet QueryPacket(std::int16_t address, std::uint8_t command) {
    Tx_Packet packet;
    SerialModule::Clear_Tx_Packet(packet);
    // The setter keeps the address within 0..3, so it always fits its byte.
    packet.Address = static_cast<std::uint8_t>(address);
    packet.Command[0] = command;
    packet.Command[1] = kQueryArgument;
    return packet;
}

}  // namespace

void TavrelHardware::Log_Transmit_Failure(const char* procedure, std::int16_t status) {
    if (status == COULD_NOT_TRANSMIT_PACKET || status == TRANSMIT_BUFFER_NOT_EMPTY)
        log_.Write_Log(std::string(procedure) + ":" + StatusName(status));
}

void TavrelHardware::Tavrel_Status(std::int16_t& pll0Locked, std::int16_t& pll1Locked, std::int16_t& leveled) {
    Rx_Packet reply;
    SerialModule::Clear_Rx_Packet(reply);
    // A reply that came after an earlier exchange gave up on it must not be read as
    // this query's answer.
    link_.Flush_Receive_Buffer();
    Log_Transmit_Failure("Tavrel_Status",
                         link_.Transmit_Packet(QueryPacket(settings_.Get_Device_Address(), kStatusCommand)));
    // The receive status is not examined: a failed receive leaves the cleared reply,
    // whose command byte 0 matches no query. A missing reply is not logged.
    (void)link_.Receive_Packet(reply);

    const bool valid = reply.Command == kStatusCommand;
    pll0Locked = valid && (reply.Data[0] & 1) == 1 ? kTrue : kFalse;
    pll1Locked = valid && (reply.Data[0] & 2) == 2 ? kTrue : kFalse;
    leveled = valid && reply.Data[1] == 1 ? kTrue : kFalse;
    conditions_.Record_Status(valid, pll0Locked == kTrue, pll1Locked == kTrue, leveled == kTrue);
}

float TavrelHardware::Get_Firmware_Version() {
    Rx_Packet reply;
    SerialModule::Clear_Rx_Packet(reply);
    link_.Flush_Receive_Buffer();  // as for the status query
    Log_Transmit_Failure("Get_Firmware_Version",
                         link_.Transmit_Packet(QueryPacket(settings_.Get_Device_Address(), kVersionCommand)));
    (void)link_.Receive_Packet(reply);

    if (reply.Command == kVersionCommand) return static_cast<float>(reply.Data[0] / 10.0);
    log_.Write_Log("Get_Firmware_Version: 'V' identifier not received properly");
    return kNoFirmwareVersion;
}

}  // namespace kestrane
