// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Root may read and write whatever it likes, so a test of what permissions forbid would
// prove nothing when the tests run as root (as they do in CI). RunUnprivileged runs the
// part of a test that must meet the permission bits as the user "nobody": in a forked
// child when the test runs as root, directly otherwise. Assertions that fail in the
// child fail the test.
// On Windows, where permissions are the read-only attribute that binds every user, the
// body simply runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>

#ifdef _WIN32

namespace kestrane::test {

inline void RunUnprivileged(const std::function<void()>& body, std::initializer_list<std::filesystem::path> = {}) {
    body();
}

}  // namespace kestrane::test

#else

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrane::test {

inline constexpr uid_t kNobody = 65534;

// `owned` are handed to the unprivileged user first (folders with everything in them),
// so that it meets exactly the permission bits the test sets up.
inline void RunUnprivileged(const std::function<void()>& body,
                            std::initializer_list<std::filesystem::path> owned = {}) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    for (const auto& path : owned) {
        (void)!::chown(path.c_str(), kNobody, kNobody);
        std::error_code error;
        if (std::filesystem::is_directory(path))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
                (void)!::lchown(entry.path().c_str(), kNobody, kNobody);
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part did not end normally";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed (3: could not become nobody)";
}

}  // namespace kestrane::test

#endif
