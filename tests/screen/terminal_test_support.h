// What the terminal tests share: a scratch folder, kit_demo's log, and the
// demo screen as the pure kit composes it.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "screen/kit.h"
#include "support/scripted_input.h"
#include "terminal_demo.h"

namespace korval {

// A folder of its own for one test, removed with its files afterwards.
class ScratchFolder {
   public:
    ScratchFolder() {
        char name[] = "/tmp/korval-terminal-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string file = entry->d_name;
                if (file != "." && file != "..") unlink((path_ + "/" + file).c_str());
            }
            closedir(dir);
        }
        rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

   private:
    std::string path_;
};

// kit_demo's log: "pid P backend B", then "> STEP" and its results.
class DemoLog {
   public:
    explicit DemoLog(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The lines that report a key ("key K" or "key K ms E").
    std::vector<std::string> keys() const {
        std::vector<std::string> keys;
        for (const std::string& line : lines())
            if (line.rfind("key ", 0) == 0) keys.push_back(line);
        return keys;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
    // Polls the log (every few milliseconds, up to `timeout`).
    template <typename Condition>
    bool wait(Condition condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool wait_for(const std::string& line) const {
        return wait([&] { return has(line); });
    }
    bool wait_for_keys(std::size_t count) const {
        return wait([&] { return keys().size() >= count; });
    }

   private:
    std::string path_;
};

// The demo screen on a pure kit: what the terminal must show.
inline Grid demo_grid() {
    FakeClock clock;
    ScriptedKeyboard keys(clock);
    Kit kit(keys, clock);
    KitScope installed(kit);
    draw_demo_screen();
    return kit.screen();
}

// kit_demo with its log and steps, as one shell command line.
inline std::string demo_command(const DemoLog& log, const std::string& steps) {
    return std::string(KIT_DEMO) + " " + log.path() + " " + steps;
}

}  // namespace korval
