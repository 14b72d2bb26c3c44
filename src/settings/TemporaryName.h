// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of the temporary files that the atomic store writes beside a file before it
// takes the file's place, and how one left behind by an interrupted store is recognised.
#include <string>
#include <string_view>

namespace kestrane {

// ".Kestrane.ini.0123abcd.tmp" for "Kestrane.ini": eight random hexadecimal digits.
std::string TemporaryName(const std::string& fileName);

// Whether `name` is such a temporary name for `fileName`.
bool IsTemporaryName(std::string_view name, const std::string& fileName);

}  // namespace kestrane
