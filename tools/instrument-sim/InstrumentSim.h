// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrane-sim: a simulated instrument behind a pseudo-terminal. The program under test
// opens the terminal's slave side as if it were a serial port; the simulator reads the
// master side, frames 7-byte packets, answers the probe, status and version requests
// addressed to it, and decodes every PLL, NCO and level packet into the output frequency
// and level count the instrument would now produce. Fault options make it silent, answer
// wrongly, split or lengthen its replies, answer late, or vanish like an unplugged device.
//
// Windows has no pseudo-terminals: there the simulator answers on a serial port, one end
// of a null-modem pair (a virtual one, or two ports joined by a cable) whose other end
// the program under test opens. Its hang-up closes the port, which the other end sees as
// silence.
//
// It runs on its own thread; every accessor may be called from any thread.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrane::sim {

struct SimOptions {
    int address = 0;           // the instrument address it answers at (0..3)
    std::uint8_t lockFlags = 3;  // status reply: bit 0 PLL 0 locked, bit 1 PLL 1 locked
    std::uint8_t levelled = 1;   // status reply: 1 levelled, 0 not
    std::uint8_t firmware = 12;  // version reply: version times ten

    bool silent = false;       // answers nothing
    bool wrongReply = false;   // probe answered FF 00 AB; status and version identifiers one off
    bool splitReply = false;   // the reply goes out in two pieces, `splitGapMs` apart
    int splitGapMs = 100;
    bool extraByte = false;    // one byte more than the 3-byte reply
    int lateReplyMs = 0;       // delay before each reply
    // After this many packets (counted from Start, or from the SetOptions that changed
    // this value) the device disappears; < 0 never.
    int hangupAfter = -1;
    // A partial packet followed by this much silence is dropped, so the framing recovers
    // from a packet that lost bytes on the way.
    int resyncMs = 100;
};

struct SimPacket {
    std::array<std::uint8_t, 7> bytes{};
    bool forUs = false;            // addressed to the simulator's address
    std::vector<std::uint8_t> reply;  // what was sent back (empty: nothing)
    std::string line;              // the decoded line as printed
};

class InstrumentSim {
public:
    explicit InstrumentSim(SimOptions options = {});
    ~InstrumentSim();  // stops the thread, closes the terminal and removes the link
    InstrumentSim(const InstrumentSim&) = delete;
    InstrumentSim& operator=(const InstrumentSim&) = delete;

#ifdef _WIN32
    // Opens the serial port (e.g. "COM11"), exclusively, and starts answering. False
    // (with a reason) on failure.
    bool Start(const std::string& port, std::string* error = nullptr);
#else
    // Opens the pseudo-terminal and starts answering. False (with a reason) on failure.
    bool Start(std::string* error = nullptr);
#endif
    void Stop();

    // The slave side's path, e.g. "/dev/pts/5" (on Windows the port's name); empty before
    // Start.
    std::string SlavePath() const;
#ifndef _WIN32
    // Publishes the slave path as a symbolic link at `path` (an existing link there is
    // replaced); the link is removed on Stop.
    bool PublishLink(const std::string& path, std::string* error = nullptr);
#endif

    SimOptions Options() const;
    void SetOptions(const SimOptions& options);

    // Called on the simulator's thread with every decoded line and status line.
    void SetLineHandler(std::function<void(const std::string&)> handler);

    std::vector<SimPacket> Packets() const;
    std::vector<std::uint8_t> Received() const;  // every byte read, in order
    std::vector<std::string> Lines() const;
    bool HungUp() const;
    // The output frequency in Hz once both PLLs and the NCO have been programmed.
    std::optional<double> OutputFrequency() const;
    std::optional<int> LevelCount() const;
    void ClearRecord();  // forgets packets, bytes and lines (not the decoded state)

    // Blocks until at least `count` packets have been framed or `seconds` pass.
    bool WaitForPackets(std::size_t count, double seconds) const;

private:
    void Run();
    // Waits up to timeoutMs (< 0: until something happens) for bytes from the program and
    // reads what has come; 0 when nothing was read, < 0 when the simulator must end.
    long ReadSome(std::uint8_t* buffer, std::size_t size, int timeoutMs, bool gone);
    void WriteAll(const std::uint8_t* data, std::size_t size);
    void HandlePacket(const std::array<std::uint8_t, 7>& bytes, const SimOptions& options);
    void Reply(std::vector<std::uint8_t> reply, const SimOptions& options);
    void Emit(const std::string& line);
    void HangUp();
    bool SleepMs(int ms);  // false when stopped meanwhile

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    SimOptions options_;
    std::function<void(const std::string&)> handler_;

#ifdef _WIN32
    void* port_ = nullptr;  // the serial port's handle
#else
    int master_ = -1;
    int slave_ = -1;   // held open so the program's own opens and closes never hang up
    int wakeRead_ = -1, wakeWrite_ = -1;
#endif
    std::string slavePath_, linkPath_;
    std::thread thread_;
    bool stopping_ = false;
    bool hungUp_ = false;

    std::vector<SimPacket> packets_;
    std::vector<std::uint8_t> received_;
    std::vector<std::string> lines_;
    std::size_t packetCount_ = 0;

    // Decoded instrument state.
    std::optional<int> pllN_[2];
    std::optional<std::uint32_t> tuningWord_;
    std::optional<int> levelCount_;
};

// The text of bytes as upper-case hex pairs separated by blanks.
std::string HexText(const std::uint8_t* bytes, std::size_t count);

}  // namespace kestrane::sim
