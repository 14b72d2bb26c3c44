// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one queue through which every change of the instrument is made, whoever asks for
// it: the window's controls and keys, remote control's lines, a sweep's points. A job
// runs at once when nothing else runs; one that arrives while a job runs (from the
// window events a display procedure processes at its end) waits and runs right after it.
// Its completion callback runs when it has ended, so a client that must wait for its
// change (a remote connection before its next line) is told, and nothing polls.
//
// Everything runs on the window's thread; jobs never nest. Waiting jobs made by hand run
// before those of remote control and sweeps. A held control's repeat that finds another
// repeat already waiting is dropped, so that a key held on a slow line stops stepping
// when it is let go.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace kestrane {

// Who asks for a change.
enum class Client { Hand, Remote, Sweep };

class ChangeQueue {
public:
    using Action = std::function<void()>;
    // Names a submitted job for Withdraw; never 0.
    using Ticket = std::uint64_t;

    // Runs `job` now when nothing runs, else after the running job and those waiting
    // before it; `done` runs right after `job`. `heldRepeat` marks the repeat of a held
    // key or arrow: dropped (neither runs) when another repeat is already waiting.
    Ticket Submit(Client client, Action job, Action done = {}, bool heldRepeat = false);

    // Takes a job that still waits out of the queue: neither it nor its completion will
    // run. False when it has begun (or run, or was dropped): it then goes on as usual.
    // For a client that gave up waiting (a remote call whose time ran out) and must know
    // that its change will never be made.
    bool Withdraw(Ticket ticket);

    // True while a job runs, including the window events its display procedure processes.
    bool Busy() const { return depth_ > 0; }
    // Whether a job of that client runs now (the events its display procedure processes
    // included).
    bool Running_Job_Of(Client client) const { return runningClient_ == static_cast<int>(client); }
    std::size_t Waiting() const { return waiting_.size(); }

    // Jobs of a held client stay waiting until it is released; a release runs them
    // when nothing else runs. For rules such as "nothing from remote control while a
    // modal dialog is open".
    void Hold(Client client, bool held);

    // A change made outside a job (start-up, a test, a display refreshed by hand) counts
    // as running while this lives: jobs submitted meanwhile wait for it, and run when it
    // ends.
    class Running {
    public:
        explicit Running(ChangeQueue& queue) : queue_(queue) { ++queue_.depth_; }
        ~Running() { queue_.Leave(); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        ChangeQueue& queue_;
    };

private:
    struct Job {
        Ticket ticket;
        Client client;
        Action run;
        Action done;
        bool heldRepeat;
    };

    void Leave();
    // Runs waiting jobs one after another until none may run.
    void Drain();
    // The next job that may run: the oldest made by hand, else the oldest of a client
    // not held. False when none.
    bool Take_Next(Job& job);

    std::deque<Job> waiting_;
    std::array<bool, 3> held_{};
    int depth_ = 0;
    int runningClient_ = -1;
    bool draining_ = false;
    Ticket lastTicket_ = 0;
};

}  // namespace kestrane
