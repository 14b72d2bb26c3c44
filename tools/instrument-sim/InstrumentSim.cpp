// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/instrument-sim/InstrumentSim.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kestrane::sim {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The NCO's clock in Hz: a tuning word w gives F_NCO = w * 40 000 000 / 2^32, so w = 1073741824
// (2^30) gives 10 MHz.
constexpr double kNcoClock = 40'000'000.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kPllStep = 100'000.0;  // PLL 1 runs at N1 times this
constexpr double kPll0Divider = 107.0;  // PLL 0 runs at N0 times F_NCO over this

// Writes `value` with exactly `decimals` digits after the point. std::to_chars ignores the locale,
// so the separator is always a point.
std::string Fixed(double value, int decimals) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

#ifdef _WIN32
// Reads the platform's last error, so it must be called straight after the failing call, before
// anything else can change that error.
std::string SystemError(const char* what) { return std::string(what) + ": error " + std::to_string(::GetLastError()); }
#else
std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
#endif

}  // namespace

// Each byte becomes two upper-case hex digits, separated by single spaces: {0x53, 0x03} gives "53
// 03". A count of zero gives an empty string.
std::string HexText(const std::uint8_t* bytes, std::size_t count) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Only stores the options. Nothing is opened and no thread runs until Start.
InstrumentSim::InstrumentSim(SimOptions options) : options_(options) {}

// Stops the thread and closes the port. On POSIX it also removes a published link.
InstrumentSim::~InstrumentSim() { Stop(); }

#ifdef _WIN32

// Opens an existing COM port and serves it on a thread of its own. Fails with a message if already
// started or if the port cannot be opened or set up.
bool InstrumentSim::Start(const std::string& port, std::string* error) {
    if (thread_.joinable()) {
        if (error) *error = "already started";
        return false;
    }
    // Names that already start with two backslashes pass unchanged; others get the device prefix,
    // so "COM12" opens as "\\.\COM12".
    const std::string device = port.rfind("\\\\", 0) == 0 ? port : "\\\\.\\" + port;
    HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = SystemError(("open " + port).c_str());
        return false;
    }
    // 19200 8N1 without flow control, raw bytes, DTR and RTS raised as an instrument
    // that is switched on would have them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Reading the current state first keeps every field not set below. A failed read leaves ok
    // false, so SetCommState is skipped.
    bool ok = ::GetCommState(h, &dcb) != 0;
    dcb.BaudRate = 19200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = dcb.fInX = dcb.fNull = dcb.fErrorChar = dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ok = ok && ::SetCommState(h, &dcb) != 0;
    if (!ok) {
        if (error) *error = SystemError((port + " is no serial port").c_str());
        ::CloseHandle(h);
        return false;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    port_ = h;
    {
        // SlavePath and HungUp read these from other threads, so they are set under the lock.
        std::lock_guard lock(mutex_);
        slavePath_ = port;
        stopping_ = false;
        hungUp_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The notify ends a SleepMs wait at once, and a read ends within its 20 ms slice. Calling Stop
// twice is harmless, since the thread is no longer joinable and port_ is null.
void InstrumentSim::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();  // every read and sleep of the thread ends within a short time
    }
    if (port_) ::CloseHandle(static_cast<HANDLE>(port_));
    port_ = nullptr;
}

#else

// Creates a pseudo-terminal pair. The program under test opens the slave by its path (SlavePath or
// a published link), while the simulator reads and writes the master. Each failure after a
// descriptor is opened closes the descriptors opened so far.
bool InstrumentSim::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        slave_ = master_ = -1;
        return false;
    };
    if (thread_.joinable()) return fail("already started");

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail(SystemError("posix_openpt"));
    if (::grantpt(master_) != 0) return fail(SystemError("grantpt"));
    if (::unlockpt(master_) != 0) return fail(SystemError("unlockpt"));
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail(SystemError("ptsname"));
    // The simulator keeps its own slave descriptor open, so the terminal stays up when the program
    // closes and reopens its end.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail(SystemError("open slave"));

    // Raw bytes both ways: no echo, no line editing, no translation of CR or LF.
    termios raw{};
    if (::tcgetattr(slave_, &raw) != 0) return fail(SystemError("tcgetattr"));
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B19200);
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) return fail(SystemError("tcsetattr"));

    // Stop writes a byte here to end a poll in SleepMs or ReadSome. The read end is non-blocking,
    // so draining it stops once it is empty.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SystemError("pipe"));
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];

    {
        std::lock_guard lock(mutex_);
        slavePath_ = name;
        stopping_ = false;
        hungUp_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Wakes the thread through the pipe, then closes all four descriptors and sets each to -1, so a
// second call does nothing.
void InstrumentSim::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        const char byte = 0;
        (void)!::write(wakeWrite_, &byte, 1);
        thread_.join();
    }
    for (int* fd : {&master_, &slave_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    std::lock_guard lock(mutex_);
    if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
    linkPath_.clear();
}

// Gives the slave a stable name by pointing a symbolic link at it. It needs a prior Start, and the
// link is removed again by Stop or HangUp.
bool InstrumentSim::PublishLink(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    if (slavePath_.empty()) {
        if (error) *error = "not started";
        return false;
    }
    // Replace an old link, never a file or folder that happens to have the name.
    struct stat info {};
    // lstat examines the link itself, so a dangling link left by an earlier run is still found and
    // replaced.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            if (error) *error = path + " exists and is not a symbolic link";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(slavePath_.c_str(), path.c_str()) != 0) {
        if (error) *error = SystemError("symlink");
        return false;
    }
    linkPath_ = path;
    return true;
}

#endif

// The thread writes this state, so each getter returns a copy taken under the lock.
std::string InstrumentSim::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slavePath_;
}

SimOptions InstrumentSim::Options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void InstrumentSim::SetOptions(const SimOptions& options) {
    std::lock_guard lock(mutex_);
    // Changing hangupAfter restarts the count. With hangupAfter 3, the hang-up comes after the
    // third packet from now; 0 hangs up after the next packet.
    if (options.hangupAfter != options_.hangupAfter) packetCount_ = 0;
    options_ = options;
}

// The handler runs on the simulator's thread, from Emit, without the lock held.
void InstrumentSim::SetLineHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<SimPacket> InstrumentSim::Packets() const {
    std::lock_guard lock(mutex_);
    return packets_;
}

std::vector<std::uint8_t> InstrumentSim::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> InstrumentSim::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool InstrumentSim::HungUp() const {
    std::lock_guard lock(mutex_);
    return hungUp_;
}

// Stays empty until both PLLs and the tuning word have arrived. Example: N1 = 1000, N0 = 107 and
// word 2^30 (F_NCO = 10 MHz) give 100 000 * 1000 - 107 * 10e6 / 107 = 90 MHz.
std::optional<double> InstrumentSim::OutputFrequency() const {
    std::lock_guard lock(mutex_);
    if (!pllN_[0] || !pllN_[1] || !tuningWord_) return std::nullopt;
    const double nco = *tuningWord_ * kNcoClock / kTwoTo32;
    return kPllStep * *pllN_[1] - *pllN_[0] * nco / kPll0Divider;
}

std::optional<int> InstrumentSim::LevelCount() const {
    std::lock_guard lock(mutex_);
    return levelCount_;
}

// Clears only the record. The decoded PLL, NCO and level state and the hang-up packet count stay.
void InstrumentSim::ClearRecord() {
    std::lock_guard lock(mutex_);
    packets_.clear();
    received_.clear();
    lines_.clear();
}

// Counts every packet recorded since the last ClearRecord, including packets not addressed to us.
// Returns false on timeout. Emit's notify wakes the wait after each packet is recorded.
bool InstrumentSim::WaitForPackets(std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return packets_.size() >= count; });
}

// The handler is copied under the lock and called after it is released, so it may call the getters
// without deadlock. The notify also wakes WaitForPackets.
void InstrumentSim::Emit(const std::string& line) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        handler = handler_;
    }
    changed_.notify_all();
    if (handler) handler(line);
}

#ifdef _WIN32

// Waits on changed_, so Stop ends the sleep early. Returns false once stopping.
bool InstrumentSim::SleepMs(int ms) {
    std::unique_lock lock(mutex_);
    if (ms > 0) changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

// Returns the number of bytes read, 0 when nothing arrived or the line is gone, and -1 once a stop
// is seen. A negative timeout means no deadline; the read then lasts one slice and Run loops.
long InstrumentSim::ReadSome(std::uint8_t* buffer, std::size_t size, int timeoutMs, bool gone) {
    // A read of one byte bounded by its total time, so that a stop is seen within that
    // time; then, without waiting, whatever else has arrived.
    constexpr DWORD kSliceMs = 20;
    if (gone || !port_) return SleepMs(kSliceMs) ? 0 : -1;
    HANDLE h = static_cast<HANDLE>(port_);
    const DWORD wait = timeoutMs < 0 ? kSliceMs : std::min<DWORD>(kSliceMs, static_cast<DWORD>(timeoutMs));
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = wait;
    DWORD got = 0;
    // A failed read pauses 50 ms rather than spin.
    if (!::SetCommTimeouts(h, &timeouts) || !::ReadFile(h, buffer, 1, &got, nullptr)) return SleepMs(50) ? 0 : -1;
    if (got == 0) return 0;
    // An interval timeout of MAXDWORD with zero totals makes ReadFile return at once with whatever
    // bytes are already buffered.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 0;
    DWORD more = 0;
    if (size > 1 && ::SetCommTimeouts(h, &timeouts))
        if (!::ReadFile(h, buffer + 1, static_cast<DWORD>(size - 1), &more, nullptr)) more = 0;
    return static_cast<long>(got + more);
}

// Repeats partial writes. It gives up, dropping the rest, when the port is closed or a write fails
// or writes nothing.
void InstrumentSim::WriteAll(const std::uint8_t* data, std::size_t size) {
    DWORD written = 0;
    while (port_ && size > 0 &&
           ::WriteFile(static_cast<HANDLE>(port_), data, static_cast<DWORD>(size), &written, nullptr) && written > 0) {
        data += written;
        size -= written;
    }
}

// Setting hungUp_ makes Run pass gone, so ReadSome from then on only sleeps in slices until Stop.
void InstrumentSim::HangUp() {
    // The port is let go: the program at the other end of the pair hears nothing more.
    if (port_) ::CloseHandle(static_cast<HANDLE>(port_));
    port_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        hungUp_ = true;
    }
    Emit("hung up: the device is gone");
}

#else

// A wake byte ends the poll early. The byte is not drained here, so later polls also return at
// once until ReadSome drains it.
bool InstrumentSim::SleepMs(int ms) {
    if (ms <= 0) return true;
    pollfd wake{wakeRead_, POLLIN, 0};
    ::poll(&wake, 1, ms);
    std::lock_guard lock(mutex_);
    return !stopping_;
}

// Same contract as on Windows. When gone, the master's entry is -1, which poll ignores, so only
// the wake pipe or the timeout ends the wait.
long InstrumentSim::ReadSome(std::uint8_t* buffer, std::size_t size, int timeoutMs, bool gone) {
    pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {gone ? -1 : master_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) return -1;

    if (fds[0].revents & POLLIN) {
        char drain[16];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
        return 0;  // the loop head checks for stop
    }
    // POLLHUP and POLLERR also lead to a read, so their failure shows up as the n <= 0 case below.
    if (gone || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return 0;

    ssize_t n = ::read(master_, buffer, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    if (n <= 0) {
        // Our own slave descriptor keeps the terminal up, so this is unexpected;
        // pause rather than spin.
        SleepMs(50);
        return 0;
    }
    return static_cast<long>(n);
}

// Retries on EINTR and continues after partial writes. Any other error or a zero-byte write drops
// the rest.
void InstrumentSim::WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(master_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void InstrumentSim::HangUp() {
    // Closing the master hangs the terminal up: the program's reads, writes and ioctls on
    // the slave fail from now on, as with a USB adapter pulled out.
    ::close(master_);
    master_ = -1;
    ::close(slave_);
    slave_ = -1;
    // An unplugged device's name goes away with it. The pseudo-terminal's own number is
    // free again and may soon belong to another terminal, so the published name must not
    // lead there.
    {
        std::lock_guard lock(mutex_);
        if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
        linkPath_.clear();
        hungUp_ = true;
    }
    Emit("hung up: the device is gone");
}

#endif

// Packets are seven bytes with no framing, collected in `partial`. If an incomplete packet waits
// resyncMs with no further byte, it is dropped, so the next byte starts a new packet.
void InstrumentSim::Run() {
    std::vector<std::uint8_t> partial;
    SteadyTime lastByte{};
    for (;;) {
        // Options are read afresh on each pass, so SetOptions takes effect from the next read.
        SimOptions options = Options();
        bool gone;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            gone = hungUp_;
        }
        int timeout = -1;
        if (!partial.empty()) {
            auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              lastByte);
            // Waits only for the rest of the resync gap: with resyncMs 100 and the last byte 30 ms
            // ago, the timeout is 70 ms. The floor of 1 keeps it from becoming -1, which would
            // mean wait forever.
            timeout = std::max<int>(1, options.resyncMs - static_cast<int>(idle.count()));
        }
        std::uint8_t buffer[512];
        const long n = ReadSome(buffer, sizeof buffer, timeout, gone);
        // A stop, or a poll error other than EINTR, ends the thread.
        if (n < 0) return;

        const auto now = std::chrono::steady_clock::now();
        // Checked before the new bytes are appended, so bytes after a long gap start a fresh
        // packet instead of completing the stale one.
        if (!partial.empty() && now - lastByte >= std::chrono::milliseconds(options.resyncMs)) {
            Emit("dropped " + std::to_string(partial.size()) + " stray byte(s): " +
                 HexText(partial.data(), partial.size()));
            partial.clear();
        }
        if (n == 0) continue;
        {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        }
        for (long i = 0; i < n; ++i) {
            partial.push_back(buffer[i]);
            // Every seventh byte completes a packet, so one read can hold several packets, handled
            // in order.
            if (partial.size() < 7) continue;
            std::array<std::uint8_t, 7> packet;
            std::copy(partial.begin(), partial.end(), packet.begin());
            partial.clear();
            HandlePacket(packet, Options());
            std::lock_guard lock(mutex_);
            // After a hang-up or stop, the rest of this read is not decoded, though it is already
            // in received_.
            if (hungUp_ || stopping_) break;
        }
        // Taken after the packets are handled, so time spent replying (lateReplyMs, splitGapMs)
        // does not count towards the resync gap.
        lastByte = std::chrono::steady_clock::now();
    }
}

// Byte 0 is the address and byte 1 the command letter. The packet is recorded and counted even
// when not addressed to us, but gets no reply then. Replies are three bytes, four with extraByte.
void InstrumentSim::HandlePacket(const std::array<std::uint8_t, 7>& b, const SimOptions& options) {
    SimPacket packet;
    packet.bytes = b;
    packet.forUs = b[0] == options.address;
    std::string text = "rx " + HexText(b.data(), b.size()) + "  ";
    std::vector<std::uint8_t> reply;
    bool decodedState = false;

    if (!packet.forUs) {
        text += "address " + std::to_string(b[0]) + ", not ours: ignored";
    } else {
        switch (b[1]) {
        case '?':
            text += "probe";
            // wrongReply changes the probe's last byte from AA to AB.
            reply = {0xFF, 0x00, static_cast<std::uint8_t>(options.wrongReply ? 0xAB : 0xAA)};
            break;
        case 'S':
            text += "status request";
            reply = {static_cast<std::uint8_t>(options.wrongReply ? 'T' : 'S'), options.lockFlags, options.levelled};
            break;
        case 'V':
            text += "version request";
            reply = {static_cast<std::uint8_t>(options.wrongReply ? 'W' : 'V'), options.firmware, 0x00};
            break;
        case 'P': {
            // B is big-endian in bytes 4-5, A is in byte 6, and N = 64B + A: bytes 00 02 05 give N
            // = 133.
            const int b_count = b[4] * 256 + b[5];
            const int a_count = b[6];
            const int n = 64 * b_count + a_count;
            text += "PLL " + std::to_string(b[2]) + " B=" + std::to_string(b_count) + " A=" +
                    std::to_string(a_count) + " N=" + std::to_string(n);
            // Only PLL 0 and PLL 1 exist; others are logged but not stored.
            if (b[2] <= 1) {
                std::lock_guard lock(mutex_);
                pllN_[b[2]] = n;
                decodedState = true;
            } else {
                text += " (no such PLL: ignored)";
            }
            break;
        }
        case 'N': {
            // Big-endian word in bytes 3-6: 40 00 00 00 gives 1073741824, shown as
            // F_NCO=10000000.0000 Hz.
            const std::uint32_t word = (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[4]) << 16) |
                                       (std::uint32_t(b[5]) << 8) | std::uint32_t(b[6]);
            text += "NCO word=" + std::to_string(word) + " F_NCO=" + Fixed(word * kNcoClock / kTwoTo32, 4) + " Hz";
            if (b[2] == 'C') {
                std::lock_guard lock(mutex_);
                tuningWord_ = word;
                decodedState = true;
            } else {
                text += " (qualifier not 'C': ignored)";
            }
            break;
        }
        case 'L': {
            // The count is big-endian in bytes 5-6.
            const int count = b[5] * 256 + b[6];
            text += "level count=" + std::to_string(count);
            std::lock_guard lock(mutex_);
            levelCount_ = count;
            decodedState = true;
            break;
        }
        default:
            text += "unknown command: ignored";
            break;
        }
    }

    // The derived output frequency and level count are appended only after a command that changed
    // state.
    if (decodedState) {
        if (auto frequency = OutputFrequency()) text += " | output " + Fixed(*frequency, 3) + " Hz";
        if (auto level = LevelCount()) text += " | level count " + std::to_string(*level);
    }
    // A silent reply is logged as such and skips the late-reply wait entirely.
    if (!reply.empty() && options.silent) {
        reply.clear();
        text += " -> (silent)";
    }
    if (!reply.empty() && options.extraByte) reply.push_back(0x00);
    if (!reply.empty()) text += " -> " + HexText(reply.data(), reply.size());

    packet.reply = reply;
    packet.line = text;
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        packets_.push_back(packet);
        // The count includes packets for other addresses, and it is what the hang-up threshold
        // compares against.
        count = ++packetCount_;
    }
    Emit(text);
    // The reply is written on this thread, so no bytes are read while Reply sleeps.
    if (!reply.empty()) Reply(std::move(reply), options);
    // A negative hangupAfter never hangs up. Otherwise the hang-up comes after this packet's reply
    // is written.
    if (options.hangupAfter >= 0 && count >= static_cast<std::size_t>(options.hangupAfter)) HangUp();
}

// Waits lateReplyMs, then writes the reply whole, or split as its first byte, a pause of
// splitGapMs, and the rest. A stop during either wait means nothing more is written.
void InstrumentSim::Reply(std::vector<std::uint8_t> reply, const SimOptions& options) {
    if (!SleepMs(options.lateReplyMs)) return;
    if (options.splitReply && reply.size() > 1) {
        WriteAll(reply.data(), 1);
        if (!SleepMs(options.splitGapMs)) return;
        WriteAll(reply.data() + 1, reply.size() - 1);
    } else {
        WriteAll(reply.data(), reply.size());
    }
}

}  // namespace kestrane::sim
