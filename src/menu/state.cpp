// The run's globals and its one way out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ini/ini.h"
#include "menu/korval.h"
#include "screen/kit.h"

namespace korval {

// Holds the storage for the state the menu code shares and carries out the end of a run. A failure
// goes through end_run_saying, which gives the terminal back, prints its line and then joins the
// plain path in end_run. Two installable hooks steer this, and reset_run_state clears the terminal
// one but keeps the ending.
bbsb item[20];
std::int16_t items;
char bbs_name[80];
std::int16_t config;
text::Encoding ini_encoding = text::Encoding::cp437;

int window_1, window_2, window_3, window_4;
int window_5, window_6, window_7, window_8, window_9;
int window_11, window_12, window_13, window_14;
int windowt_5, windowt_6, windowt_7, windowt_8, windowt_9;
int windowt_11, windowt_12, windowt_13, windowt_14;
int window_17;

namespace {
RunEnding run_ending = nullptr;
TerminalRelease terminal_release = nullptr;

// The kit's last changes (a final clear, the menu left after a failed
// hand-off) shown before the terminal is given back.
void show_last_screen() {
    if (Kit* kit = current_kit()) kit->present();
}
}  // namespace

void use_ini_encoding(text::Encoding encoding) {
    ini_encoding = encoding;
    // The kit must change along with ini_encoding: bar text is cut to width by the one and drawn
    // by the other.
    set_text_encoding(encoding);
}

void end_run(int code) {
    if (run_ending != nullptr) run_ending(code);
    // An ending that returns after all still ends the run.
    show_last_screen();
    // exit runs the atexit handlers, including the one that restores an open screen's modes, so
    // the last present has to come first.
    std::exit(code);
}

void set_terminal_release(TerminalRelease release) {
    terminal_release = release;
}

std::string failure_line(const char* file, const char* what, int error) {
    std::string line = std::string("korval: ") + file + ": " + what;
    if (error != 0) line += std::string(" (") + std::strerror(error) + ")";
    return line;
}

void end_run_saying(int code, const std::string& line) {
    if (terminal_release != nullptr) {
        show_last_screen();
        terminal_release();
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    end_run(code);
}

RunEnding set_run_ending(RunEnding ending) {
    RunEnding previous = run_ending;
    run_ending = ending;
    return previous;
}

void reset_run_state() {
    // bbsb holds only char arrays, so zero bytes leave each description and command an empty
    // string.
    std::memset(item, 0, sizeof item);
    items = 0;
    std::memset(bbs_name, 0, sizeof bbs_name);
    config = 0;
    startup = 0;
    use_ini_encoding(text::Encoding::cp437);
    terminal_release = nullptr;
    // Each handle is a separate global: one added above must also be listed here, or its old
    // number survives into the next run.
    for (int* handle : {&window_1,   &window_2,   &window_3,   &window_4,   &window_5,  &window_6,
                        &window_7,   &window_8,   &window_9,   &window_11,  &window_12, &window_13,
                        &window_14,  &windowt_5,  &windowt_6,  &windowt_7,  &windowt_8, &windowt_9,
                        &windowt_11, &windowt_12, &windowt_13, &windowt_14, &window_17})
        *handle = 0;
}

}  // namespace korval
