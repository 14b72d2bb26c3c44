// SPDX-License-Identifier: GPL-3.0-or-later
#include "control/ChangeQueue.h"

#include <algorithm>

namespace kestrane {

ChangeQueue::Ticket ChangeQueue::Submit(Client client, Action job, Action done, bool heldRepeat) {
    // A held key repeats faster than the instrument takes its steps only on a slow line:
    // one repeat waits, later ones are dropped, so that no steps are left over when the
    // key is let go.
    if (heldRepeat &&
        std::any_of(waiting_.begin(), waiting_.end(), [](const Job& waiting) { return waiting.heldRepeat; }))
        return ++lastTicket_;
    const Ticket ticket = ++lastTicket_;
    waiting_.push_back({ticket, client, std::move(job), std::move(done), heldRepeat});
    if (depth_ == 0 && !draining_) Drain();
    return ticket;
}

bool ChangeQueue::Withdraw(Ticket ticket) {
    const auto found =
        std::find_if(waiting_.begin(), waiting_.end(), [ticket](const Job& job) { return job.ticket == ticket; });
    if (found == waiting_.end()) return false;
    waiting_.erase(found);
    return true;
}

void ChangeQueue::Hold(Client client, bool held) {
    held_[static_cast<std::size_t>(client)] = held;
    if (!held && depth_ == 0 && !draining_) Drain();
}

void ChangeQueue::Leave() {
    --depth_;
    // Inside Drain, its loop takes the next job; elsewhere the change that just ended
    // hands over to those that came while it ran.
    if (depth_ == 0 && !draining_) Drain();
}

bool ChangeQueue::Take_Next(Job& job) {
    const auto free = [this](const Job& j) { return !held_[static_cast<std::size_t>(j.client)]; };
    auto next = std::find_if(waiting_.begin(), waiting_.end(),
                             [&free](const Job& j) { return j.client == Client::Hand && free(j); });
    if (next == waiting_.end()) next = std::find_if(waiting_.begin(), waiting_.end(), free);
    if (next == waiting_.end()) return false;
    job = std::move(*next);
    waiting_.erase(next);
    return true;
}

void ChangeQueue::Drain() {
    struct Draining {
        explicit Draining(bool& flag) : flag_(flag) { flag_ = true; }
        ~Draining() { flag_ = false; }
        bool& flag_;
    } draining(draining_);
    Job job;
    // Each job runs with the queue busy, so that what it submits (from the events its
    // display procedure processes) waits; its completion runs with the queue idle, so
    // that a client may look at the result and submit its next job, which this loop runs.
    while (depth_ == 0 && Take_Next(job)) {
        {
            const Running running(*this);
            runningClient_ = static_cast<int>(job.client);
            if (job.run) job.run();
            runningClient_ = -1;
        }
        if (job.done) job.done();
    }
}

}  // namespace kestrane
