// SPDX-License-Identifier: GPL-3.0-or-later
// The change queue alone: what waits, in which order it runs, and what is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/ChangeQueue.h"

namespace kestrane::test {
namespace {

struct Submission {
    Client client;
    char name;
    bool heldRepeat = false;
};

// Submits each of `inner` while a hand-made job 'a' runs (as from the events its display
// procedure processes) and notes in `order` the order in which the jobs run, each
// followed by its completion in upper case.
void RunOrder(const std::vector<Submission>& inner, ChangeQueue& queue, std::string& order) {
    auto submit = [&](const Submission& s) {
        queue.Submit(
            s.client, [&order, s] { order += s.name; }, [&order, s] { order += static_cast<char>(s.name - 32); },
            s.heldRepeat);
    };
    queue.Submit(
        Client::Hand,
        [&] {
            order += 'a';
            for (const Submission& s : inner) submit(s);
            order += '.';  // the running job ends here
        },
        [&order] { order += 'A'; });
}

TEST(ChangeQueue, JobsThatComeWhileOneRunsWaitAndRunRightAfterIt) {
    struct Row {
        const char* what;
        std::vector<Submission> inner;
        std::string order;
    };
    const Row rows[] = {
        {"in order of arrival", {{Client::Hand, 'b'}, {Client::Hand, 'c'}}, "a.AbBcC"},
        {"made by hand before remote and sweep",
         {{Client::Remote, 'r'}, {Client::Sweep, 's'}, {Client::Hand, 'b'}, {Client::Remote, 't'}},
         "a.AbBrRsStT"},
        {"a held repeat waits when none waits",
         {{Client::Hand, 'b', true}},
         "a.AbB"},
        {"a second held repeat is dropped, other jobs are not",
         {{Client::Hand, 'b', true}, {Client::Hand, 'c', true}, {Client::Hand, 'd'}, {Client::Hand, 'e', true}},
         "a.AbBdD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChangeQueue queue;
        std::string order;
        RunOrder(row.inner, queue, order);
        EXPECT_EQ(order, row.order);
        EXPECT_FALSE(queue.Busy());
        EXPECT_EQ(queue.Waiting(), 0u);
    }
}

TEST(ChangeQueue, AHeldClientWaitsUntilReleasedWhileHandMadeJobsGoOn) {
    ChangeQueue queue;
    queue.Hold(Client::Remote, true);
    std::string order;
    RunOrder({{Client::Remote, 'r'}, {Client::Hand, 'b'}}, queue, order);
    EXPECT_EQ(order, "a.AbB");
    queue.Submit(Client::Remote, [&order] { order += 's'; });
    EXPECT_EQ(queue.Waiting(), 2u);
    queue.Hold(Client::Remote, false);
    EXPECT_EQ(queue.Waiting(), 0u);
    EXPECT_EQ(order, "a.AbBrRs");
}

TEST(ChangeQueue, AWithdrawnJobNeverRunsOneThatHasBegunGoesOn) {
    // Jobs 'r' and 's' of remote control are submitted while hand-made job 'a' runs
    // (or while remote control is held); `withdraw` names the one taken back, and when.
    enum class When { WhileWaiting, WhileHeld, FromItsOwnJob, AfterItRan };
    struct Row {
        const char* what;
        When when;
        char withdrawn;
        bool taken;         // what Withdraw answers
        std::string order;  // jobs in lower case, completions in upper case
    };
    const Row rows[] = {
        {"a waiting job and its completion never run; the others keep their order", When::WhileWaiting, 'r', true,
         "a.AsS"},
        {"a job held with its client is gone when the client is released", When::WhileHeld, 's', true, "rR"},
        {"a job that has begun finishes, completion included", When::FromItsOwnJob, 'r', false, "a.ArRsS"},
        {"a job that has run cannot be taken back", When::AfterItRan, 'r', false, "a.ArRsS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChangeQueue queue;
        std::string order;
        std::map<char, ChangeQueue::Ticket> tickets;
        std::optional<bool> taken;
        const auto submit = [&](char name) {
            tickets[name] = queue.Submit(
                Client::Remote,
                [&, name] {
                    order += name;
                    if (row.when == When::FromItsOwnJob && name == row.withdrawn) taken = queue.Withdraw(tickets[name]);
                },
                [&order, name] { order += static_cast<char>(name - 32); });
        };
        if (row.when == When::WhileHeld) {
            queue.Hold(Client::Remote, true);
            submit('r');
            submit('s');
            taken = queue.Withdraw(tickets[row.withdrawn]);
            queue.Hold(Client::Remote, false);
        } else {
            queue.Submit(
                Client::Hand,
                [&] {
                    order += 'a';
                    submit('r');
                    submit('s');
                    if (row.when == When::WhileWaiting) taken = queue.Withdraw(tickets[row.withdrawn]);
                    order += '.';
                },
                [&order] { order += 'A'; });
            if (row.when == When::AfterItRan) taken = queue.Withdraw(tickets[row.withdrawn]);
        }
        EXPECT_EQ(taken, row.taken);
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(queue.Waiting(), 0u);
        EXPECT_FALSE(queue.Busy());
    }
}

TEST(ChangeQueue, AChangeMadeOutsideAJobHoldsJobsUntilItEnds) {
    ChangeQueue queue;
    std::string order;
    {
        const ChangeQueue::Running running(queue);
        queue.Submit(Client::Remote, [&order] { order += 'r'; });
        EXPECT_TRUE(queue.Busy());
        order += '.';
    }
    EXPECT_EQ(order, ".r");
}

TEST(ChangeQueue, CompletionsThatSubmitTheNextJobRunInOneLoopNotNested) {
    // A remote client sends its next line from the completion of the last: ten thousand
    // of them must not nest ten thousand calls deep.
    ChangeQueue queue;
    int depth = 0, deepest = 0, ran = 0;
    std::function<void()> next = [&] {
        if (ran == 10'000) return;
        queue.Submit(
            Client::Remote,
            [&] {
                deepest = std::max(deepest, ++depth);
                ++ran;
            },
            [&] {
                --depth;
                next();
            });
    };
    {
        const ChangeQueue::Running running(queue);
        next();
    }
    EXPECT_EQ(ran, 10'000);
    EXPECT_EQ(deepest, 1);
}

}  // namespace
}  // namespace kestrane::test
