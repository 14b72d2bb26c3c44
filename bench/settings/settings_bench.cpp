// SPDX-License-Identifier: GPL-3.0-or-later
// What start-up costs in settings-file reading: the 23 look-ups that discovery (the 16
// port mappings) and Read_Ini_File (7 values) make through a fresh INI component, against
// reading the same file once into memory. Three files: a normal one, and the same with
// 10 MB of blank lines or of comment lines inside the section [LAST].
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/FolderIniComponent.h"

namespace kestrane {
namespace {

constexpr const char* kName = "Kestrane.ini";
constexpr std::size_t kPadding = 10 * 1024 * 1024;

// A temporary folder for the files, removed when the program ends.
struct Root {
    Root() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-settings-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Root() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

std::filesystem::path Folder(int kind) {
    static const Root root;
    std::filesystem::path folder = root.path / std::to_string(kind);
    if (!std::filesystem::exists(folder / kName)) {
        std::filesystem::create_directories(folder);
        std::string padding;
        if (kind == 1) padding.assign(kPadding, '\n');
        const std::string comment = "; a comment line of sixty-four bytes ............................\n";
        if (kind == 2)
            for (std::size_t size = 0; size < kPadding; size += comment.size()) padding += comment;
        std::string ports = "\n[PORTS]\n";
        for (int n = 1; n <= 16; ++n) ports += "COM" + std::to_string(n) + "=/dev/ttyUSB" + std::to_string(n) + "\n";
        std::ofstream(folder / kName, std::ios::binary)
            << "[LAST]\nLAST_FREQUENCY=2000000\nFREQUENCY_ERROR=0.00000\nLAST_LEVEL=0.0\n" << padding
            << "\n[CAL_FACTORS]\nFCL_A=0.0073\nFCL_B=0.0905\nACL_A=43.52\nACL_B=2807.57\n" << ports;
    }
    return folder;
}

const char* KindName(int kind) { return kind == 0 ? "normal" : kind == 1 ? "10MB_blank_lines" : "10MB_comment_lines"; }

// The plain read: the file's bytes into memory with one read() of its size.
void BM_ReadFileOnce(benchmark::State& state) {
    const std::filesystem::path file = Folder(static_cast<int>(state.range(0))) / kName;
    for (auto _ : state) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        benchmark::DoNotOptimize(::read(fd, text.data(), text.size()));
        ::close(fd);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// One load as the component does it: read the file and index it.
void BM_LoadOnce(benchmark::State& state) {
    const std::filesystem::path folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FolderIniComponent ini(folder);
        benchmark::DoNotOptimize(ini.Get_Value(kName, "LAST", "LAST_FREQUENCY"));
    }
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_StartupLookups(benchmark::State& state) {
    const std::filesystem::path folder = Folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FolderIniComponent ini(folder);
        for (int n = 1; n <= 16; ++n) benchmark::DoNotOptimize(ini.Get_Value(kName, "PORTS", "COM" + std::to_string(n)));
        for (const char* key : {"LAST_FREQUENCY", "FREQUENCY_ERROR", "LAST_LEVEL"})
            benchmark::DoNotOptimize(ini.Get_Value(kName, "LAST", key));
        for (const char* key : {"FCL_A", "FCL_B", "ACL_A", "ACL_B"})
            benchmark::DoNotOptimize(ini.Get_Value(kName, "CAL_FACTORS", key));
    }
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_ReadFileOnce)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOnce)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLookups)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
