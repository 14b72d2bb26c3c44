// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <exception>
#include <string>

namespace kestrane {

// The run-time errors that arithmetic and indexing can raise. They pass up to the
// nearest procedure that handles errors, which shows "Error:" + Description().
enum class ErrorKind { Overflow, DivisionByZero, SubscriptOutOfRange };

class RuntimeError : public std::exception {
public:
    explicit RuntimeError(ErrorKind kind) : kind_(kind) {}
    ErrorKind Kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    std::string Description() const { return what(); }

private:
    ErrorKind kind_;
};

}  // namespace kestrane
