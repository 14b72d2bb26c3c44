// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsLocation.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <QStandardPaths>
#endif

namespace kestrane {

#ifdef _WIN32

// Asks the shell for the roaming application-data folder and falls back to the APPDATA variable.
// If both are empty it returns an empty path rather than a bare relative "Kestrane".
std::filesystem::path Settings_Folder() {
    // The roaming application-data folder, as %APPDATA% names it.
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    if (folder.empty()) {
        if (const wchar_t* appData = ::_wgetenv(L"APPDATA")) folder = appData;
    }
    return folder.empty() ? folder : folder / L"Kestrane";
}

std::filesystem::path Windows_Folder() {
    std::wstring path(MAX_PATH, L'\0');
    UINT n = ::GetWindowsDirectoryW(path.data(), static_cast<UINT>(path.size()));
    // GetWindowsDirectoryW returns the length without the terminator on success, but the needed
    // size with the terminator when the buffer is too small. That is why a result larger than the
    // buffer means retry at that size.
    if (n > path.size()) {
        path.resize(n);
        n = ::GetWindowsDirectoryW(path.data(), static_cast<UINT>(path.size()));
    }
    // A result of 0 (failure), or one that still does not fit, gives an empty path.
    path.resize(n < path.size() ? n : 0);
    return path;
}

#else

std::filesystem::path Settings_Folder() {
    // On Linux this is usually ~/.config. An empty QString gives an empty path; toStdString
    // converts to UTF-8.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(folder.toStdString());
}

#endif

std::string Folders_Shown(const std::filesystem::path& first, const std::filesystem::path& second) {
    auto text = [](const std::filesystem::path& folder) {
        // Going through u8string gives UTF-8 bytes for any non-ASCII folder name, whatever the
        // platform's narrow encoding.
        const std::u8string utf8 = folder.u8string();
        return std::string(utf8.begin(), utf8.end());
    };
    if (second.empty()) return text(first);
    return text(first) + "' or the '" + text(second);
}

}  // namespace kestrane
