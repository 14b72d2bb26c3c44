// SPDX-License-Identifier: GPL-3.0-or-later
// The change queue alone: what waits, in which order it runs, and what is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
