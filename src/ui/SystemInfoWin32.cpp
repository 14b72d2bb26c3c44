// SPDX-License-Identifier: GPL-3.0-or-later
// The registry look-up, file check and program start behind RegistrySystemInfoLauncher.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "ui/SystemInfoLauncher.h"

namespace kestrane {

// A failed open or query gives no value; the key is closed as soon as its one query is done,
// whatever the query gave.
std::optional<std::string> GetKeyValue(const std::string& key, const std::string& name) {
    HKEY handle = nullptr;
    // Only the right to query: a program without administrator rights may read these
    // keys but not change them.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    // A value larger than these 1024 bytes makes the query fail with ERROR_MORE_DATA, so it reads
    // as no value.
    std::vector<char> buffer(1024, '\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD type = 0;
    const LONG status = ::RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), &size);
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // On success size holds the bytes written: a text value "abc" stored with its zero gives 4
    // bytes.
    std::string text(buffer.data(), std::min<std::size_t>(size, buffer.size()));
    if (!text.empty() && text.back() == '\0') text.pop_back();
    // A text is cut at its first zero, so only the first string of several stored ones is kept.
    if (type == REG_SZ) return text.substr(0, text.find('\0'));
    if (type == REG_DWORD) {
        std::string digits;
        // Bytes run from last to first, each in hexadecimal: 0x12345678 stored as 78 56 34 12
        // gives "&h12345678".
        for (auto it = text.rbegin(); it != text.rend(); ++it) {
            // Two hexadecimal digits and the terminating zero fit.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned char>(*it));
            digits += hex;
        }
        return "&h" + digits;
    }
    return std::string();
}

namespace {

std::wstring Wide(const std::string& text) {
    // The ANSI code page is the one the 8-bit registry functions use; with length -1, n counts the
    // terminating zero.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    return wide;
}

bool IsNormalFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program at path, with a normal, focused window; no shell, no arguments.
bool StartProgram(const std::string& path) {
    std::wstring program = Wide(path);
    // Quoting keeps a path with spaces one word.
    std::wstring commandLine = L"\"" + std::wstring(program.c_str()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it gets a modifiable buffer.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

}  // namespace

RegistrySystemInfoLauncher::RegistrySystemInfoLauncher()
    : RegistrySystemInfoLauncher(GetKeyValue, IsNormalFile, StartProgram) {}

}  // namespace kestrane
