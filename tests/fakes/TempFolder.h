// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at
// the end of the test, plus small helpers to put bytes into files and take them out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestrane::test {

// A new, empty folder named prefix plus random letters under the temporary folder.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
    static std::mt19937 generator{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i) name += static_cast<char>('a' + generator() % 26);
        const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
    throw std::runtime_error("no temporary folder could be made");
}

class TempFolder {
public:
    TempFolder() : path_(MakeTempFolder("kestrane-settings-")) {}
    ~TempFolder() {
        // Give back write permission that a test may have taken away, then remove.
        namespace fs = std::filesystem;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(path_, error); it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it->is_directory(error))
                fs::permissions(it->path(), fs::perms::owner_all, error);
            else if (!it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
        }
        fs::permissions(path_, fs::perms::owner_all, error);
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

#ifdef _WIN32
// A path under top deeper than MAX_PATH (folders of 40 letters each), and its removal,
// bottom up and each by its long name, which plain removal cannot do.
inline std::filesystem::path DeepPath(const std::filesystem::path& top) {
    std::filesystem::path deep = top;
    while (deep.string().size() < 300) deep /= std::string(40, 'k');
    return deep;
}
inline std::filesystem::path LongName(const std::filesystem::path& path) { return LR"(\\?\)" + path.wstring(); }
inline void RemoveDeepPath(const std::filesystem::path& top, const std::filesystem::path& deep) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((LongName(deep) / L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW((LongName(deep) / found.cFileName).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    for (std::filesystem::path part = deep; part != top && part.has_relative_path(); part = part.parent_path())
        ::RemoveDirectoryW(LongName(part).c_str());
}
#endif

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    // A new file rather than a truncated one: ext4 flushes a truncated file to disk on
    // close, which would make tests that write many files slow.
    std::filesystem::remove(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

inline std::optional<std::string> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a folder other than the given one (leftover temporary files).
inline std::vector<std::string> OtherEntries(const std::filesystem::path& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace kestrane::test
