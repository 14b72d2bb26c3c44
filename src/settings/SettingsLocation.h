// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>

namespace kestrane {

// The folder that holds the settings file: the user's configuration folder,
// $XDG_CONFIG_HOME or else ~/.config. It need not exist yet; the first value stored
// creates it.
std::filesystem::path Settings_Folder();

}  // namespace kestrane
