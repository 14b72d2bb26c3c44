// SPDX-License-Identifier: GPL-3.0-or-later
// kestrane-sim: runs the simulated instrument on a pseudo-terminal until SIGINT or SIGTERM
// (or until a --hangup-after fault has made the device disappear). Prints the slave path
// first, then one line per packet received, flushed as it is written. On Windows it
// answers on the serial port that --port names, until Ctrl+C or the console's close.
#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>
#else
#include <signal.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/instrument-sim/InstrumentSim.h"

namespace {

// Prints the option summary to `out`: standard output for --help and standard error before a usage
// failure. Builds for Windows list --port, others --link. The 100 ms in --split-reply is the
// default split gap, which no option changes.
void Usage(FILE* out) {
    std::fputs(
        "usage: kestrane-sim [options]\n"
        "  --address N        answer at instrument address N (0..3, default 0)\n"
#ifdef _WIN32
        "  --port COMn        answer on this serial port, one end of a null-modem pair\n"
#else
        "  --link PATH        publish the terminal as a symbolic link at PATH\n"
#endif
        "  --lock-flags N     status reply lock flags (default 3: both PLLs locked)\n"
        "  --levelled 0|1     status reply levelled flag (default 1)\n"
        "  --firmware N       version reply, version times ten (default 12)\n"
        "  --silent           answer nothing\n"
        "  --wrong-reply      answer the probe with FF 00 AB, status/version one letter off\n"
        "  --split-reply      send each reply in two pieces 100 ms apart\n"
        "  --extra-byte       send one byte more than each reply\n"
        "  --late-reply MS    wait MS milliseconds before each reply\n"
        "  --hangup-after N   disappear like an unplugged device after N packets\n",
        out);
}

// Accepts only a whole decimal string within [low, high]. For example, with the range 0 to 255,
// "12x" fails on the trailing 'x', "" fails because nothing was parsed, and "300" fails the range
// check. strtol overflow fails through errno. On failure `value` keeps its old contents.
bool Number(const char* text, long low, long high, int& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Used both for main's own messages and as the simulator's line handler on its thread. The flush
// after each line lets a process reading a pipe see every packet line as it arrives rather than
// when a buffer fills.
void Print(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

#ifdef _WIN32
// Atomic because the console control handler runs on a separate thread that the system starts,
// while main polls this flag.
std::atomic<bool> g_stop{false};

// Returning TRUE marks the event handled, so Ctrl+C does not end the process at once. The main
// loop then sees the flag, stops the simulator and prints "stopped".
BOOL WINAPI OnConsoleEvent(DWORD) {
    g_stop = true;
    return TRUE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    kestrane::sim::SimOptions options;
    std::string link;  // --link on Linux, --port on Windows
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the option as its number, advancing `i` past it. A missing or
        // invalid value ends the program with status 2 and names the option and its range.
        auto value = [&](long low, long high, int& out) {
            if (i + 1 >= argc || !Number(argv[++i], low, high, out)) {
                std::fprintf(stderr, "kestrane-sim: %s needs a number from %ld to %ld\n", arg.c_str(), low, high);
                std::exit(2);
            }
        };
        // Scratch value for the byte-sized options. The 0 to 255 range passed to `value` keeps the
        // cast to std::uint8_t from truncating.
        int number = 0;
        if (arg == "--address") value(0, 255, options.address);
#ifdef _WIN32
        else if (arg == "--port" && i + 1 < argc) link = argv[++i];
#else
        else if (arg == "--link" && i + 1 < argc) link = argv[++i];
#endif
        else if (arg == "--lock-flags") { value(0, 255, number); options.lockFlags = static_cast<std::uint8_t>(number); }
        else if (arg == "--levelled") { value(0, 255, number); options.levelled = static_cast<std::uint8_t>(number); }
        else if (arg == "--firmware") { value(0, 255, number); options.firmware = static_cast<std::uint8_t>(number); }
        else if (arg == "--silent") options.silent = true;
        else if (arg == "--wrong-reply") options.wrongReply = true;
        else if (arg == "--split-reply") options.splitReply = true;
        else if (arg == "--extra-byte") options.extraByte = true;
        else if (arg == "--late-reply") value(0, 60000, options.lateReplyMs);
        else if (arg == "--hangup-after") value(0, 1000000, options.hangupAfter);
        else if (arg == "--help" || arg == "-h") { Usage(stdout); return 0; }
        else {
            // Also reached when --port or --link is the last argument, because their branch
            // requires a following value.
            std::fprintf(stderr, "kestrane-sim: unknown option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

#ifdef _WIN32
    // Windows has no terminal to create, so a port must be named.
    if (link.empty()) {
        std::fputs("kestrane-sim: --port names the serial port to answer on\n", stderr);
        Usage(stderr);
        return 2;
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    kestrane::sim::InstrumentSim sim(options);
    sim.SetLineHandler(Print);
    std::string error;
    if (!sim.Start(link, &error)) {
        std::fprintf(stderr, "kestrane-sim: %s\n", error.c_str());
        return 1;
    }
    Print("port " + sim.SlavePath());
    Print("answering at address " + std::to_string(options.address));
    while (!g_stop && !sim.HungUp()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
    // The signals are taken synchronously below; block them before the simulator's
    // thread starts so that it inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Without this mask, SIGINT or SIGTERM would take its default action and end the process
    // without Stop, leaving the published link behind.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kestrane::sim::InstrumentSim sim(options);
    sim.SetLineHandler(Print);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "kestrane-sim: %s\n", error.c_str());
        return 1;
    }
    // The terminal's path is printed first, so whatever reads standard output learns which device
    // to open before any packet lines appear.
    Print("slave " + sim.SlavePath());
    if (!link.empty()) {
        if (!sim.PublishLink(link, &error)) {
            std::fprintf(stderr, "kestrane-sim: %s\n", error.c_str());
            return 1;
        }
        Print("link " + link + " -> " + sim.SlavePath());
    }
    Print("answering at address " + std::to_string(options.address));

    // One tenth of a second: zero seconds and 100,000,000 nanoseconds.
    const timespec tick{0, 100'000'000};
    for (;;) {
        // Returns the signal's number, or -1 after the tick passes or an interruption. Each pass
        // therefore also checks HungUp, so a --hangup-after fault ends the program within about a
        // tenth of a second.
        int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM) break;
        if (sim.HungUp()) break;
    }
#endif
    // Stop runs before the final line, so "stopped" is always the last thing printed on a normal
    // exit.
    sim.Stop();
    Print("stopped");
    return 0;
}
