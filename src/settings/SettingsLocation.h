// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <string>

namespace kestrane {

// The folder that holds the user's settings file. Linux: the user's configuration folder,
// $XDG_CONFIG_HOME or else ~/.config. Windows: %APPDATA%\Kestrane. It need not exist yet;
// the first value stored creates it.
std::filesystem::path Settings_Folder();

#ifdef _WIN32
// The Windows folder, where installations of old keep Kestrane.ini; read when the user's
// folder has no settings file.
std::filesystem::path Windows_Folder();
#endif

// The folders searched for the settings file, as the read-failure message names them:
// one folder, or "A' or the 'B" for two, so that the message reads "... in the 'A' or
// the 'B' directory".
std::string Folders_Shown(const std::filesystem::path& first, const std::filesystem::path& second = {});

}  // namespace kestrane
