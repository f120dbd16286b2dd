// Timing of the INI store's one-shot calls on a 12-item KORVAL.INI and on
// the largest file it accepts (59999 bytes), and of a read on a loaded
// document; the size series shows that a read grows linearly with the text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ini/ini.h"

namespace korval {
namespace {

// The board's section with twelve items, as the menu's editor writes it.
std::string twelve_items() {
    std::string text = "\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 12\r\n";
    for (int i = 1; i <= 12; ++i) {
        text += "ITEM_" + std::to_string(i) + "_DESC = Item number " + std::to_string(i) + "\r\n";
        text +=
            "ITEM_" + std::to_string(i) + "_COMM = C:\\BBS\\RUN" + std::to_string(i) + ".BAT\r\n";
    }
    return text;
}

// `size` bytes on disk: other sections' lines first, the board's section
// last, so that every search crosses the whole text.
std::string file_of_size(std::size_t size) {
    const std::string board = twelve_items();
    std::string filler = "[OTHER]\r\n";
    for (int n = 0;; ++n) {
        std::string line =
            "SETTING_" + std::to_string(n) + " = a value of ordinary length ; and a comment\r\n";
        if (filler.size() + line.size() + board.size() + 3 > size) break;
        filler += line;
    }
    std::size_t pad = size - filler.size() - board.size();  // at least 3: ";" and CR LF
    filler += ";" + std::string(pad - 3, '-') + "\r\n";
    return filler + board;
}

// A scratch folder holding KORVAL.INI with the given bytes; removed at the end.
class scratch_file {
   public:
    explicit scratch_file(const std::string& bytes) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korval-bench-XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr) std::abort();
        folder_ = pattern;
        path_ = (folder_ / "KORVAL.INI").string();
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~scratch_file() { std::filesystem::remove_all(folder_); }
    const char* path() const { return path_.c_str(); }

   private:
    std::filesystem::path folder_;
    std::string path_;
};

std::string contents(long size) {
    return size == 0 ? twelve_items() : file_of_size(static_cast<std::size_t>(size));
}

// Arg 0: the 12-item file; otherwise the file's size in bytes.
void get_ini_value_found(benchmark::State& state) {
    scratch_file file(contents(state.range(0)));
    char value[81];
    for (auto _ : state) {
        std::snprintf(value, sizeof value, "PROGRAM COMMAND HERE");
        benchmark::DoNotOptimize(get_ini_value(file.path(), "KORVAL", "ITEM_12_COMM", value, 50));
    }
    if (std::string(value) != "C:\\BBS\\RUN12.BAT") state.SkipWithError("key not found");
}
BENCHMARK(get_ini_value_found)->Arg(0)->Arg(59999);

// The value written is the stored one, so the file keeps its size.
void put_ini_value_replaced(benchmark::State& state) {
    scratch_file file(contents(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            put_ini_value(file.path(), "KORVAL", "ITEM_12_DESC", "Item number 12"));
    }
}
BENCHMARK(put_ini_value_replaced)->Arg(0)->Arg(59999);

// A read on a document loaded once; the size series fits the growth.
void read_ini_string_loaded(benchmark::State& state) {
    scratch_file file(file_of_size(static_cast<std::size_t>(state.range(0))));
    ini_inforec info;
    if (open_ini_file(file.path(), &info) == nullptr) {
        state.SkipWithError("cannot load");
        return;
    }
    char value[81];
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_ini_string(&info, "KORVAL", "ITEM_12_COMM", value, 50));
    }
    free_ini_info(&info);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(read_ini_string_loaded)->Arg(59999)->RangeMultiplier(2)->Range(1024, 32768)->Complexity();

}  // namespace
}  // namespace korval

BENCHMARK_MAIN();
