// kit_demo LOG STEP...: runs the window kit on the real backend (terminal
// or headless, as korval would) one step at a time, for the terminal tests
// and the measurement scripts.  Everything it reports goes to the file LOG,
// never to the terminal: "pid P backend terminal|headless" first, then
// "> STEP" before each step and the step's result after it.  When the steps
// are done it shows its last screen and ends through exit(0), as korval's
// roads do.
//
// Steps:
//   draw          the demo screen (terminal_demo.h)
//   hide, show    hidecur, showcur
//   clear         clrscr
//   read          shows the screen, reads a key without deadline: "key K"
//   read:MS       the same with a deadline MS ms away: "key K ms E"
//   wait:TICKS    waitkeyt(TICKS): "key K ms E" (K -1 at the time-out)
//   pause:MS      shows the screen, pauses MS ms: "paused"
//   discard       drops typed-ahead keys: "discarded"
//   cell          changes one cell (right box) and shows it: "cell"
//   count:N       writes N as the countdown does in both boxes, shows it
//   cpu           "cpu_ms C", the process's user + system time so far
//   exit:N        exit(N)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/backend.h"
#include "screen/kit.h"
#include "terminal_demo.h"

namespace korval {
namespace {

std::FILE* log_file = nullptr;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(log_file, format, args);
    va_end(args);
    std::fputc('\n', log_file);
    std::fflush(log_file);
}

double cpu_ms() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class Demo {
   public:
    Demo(Kit& kit) : kit_(kit) {}

    bool run(const std::string& step) {
        std::string name = step.substr(0, step.find(':'));
        long arg =
            step.find(':') == std::string::npos ? 0 : std::atol(step.c_str() + step.find(':') + 1);
        Keyboard& keys = kit_.keyboard();
        if (name == "draw") {
            demo_ = draw_demo_screen();
        } else if (name == "hide") {
            hidecur();
        } else if (name == "show") {
            showcur();
        } else if (name == "clear") {
            clrscr();
        } else if (name == "read" && step == "read") {
            kit_.present();
            log_line("key %d", kit_.read_key(no_deadline));
        } else if (name == "read") {
            kit_.present();
            nanoseconds_t start = now();
            int key = kit_.read_key(start + arg * 1000000);
            log_line("key %d ms %lld", key, elapsed_ms(start));
        } else if (name == "wait") {
            nanoseconds_t start = now();
            int key = waitkeyt(static_cast<int>(arg));
            log_line("key %d ms %lld", key, elapsed_ms(start));
        } else if (name == "pause") {
            kit_.present();
            kit_.pause(now() + arg * 1000000);
            log_line("paused");
        } else if (name == "discard") {
            keys.discard_typeahead();
            log_line("discarded");
        } else if (name == "cell") {
            change_one_cell();
            log_line("cell");
        } else if (name == "count") {
            show_count(static_cast<int>(arg));
            log_line("count");
        } else if (name == "cpu") {
            log_line("cpu_ms %.3f", cpu_ms());
        } else if (name == "exit") {
            kit_.present();
            std::exit(static_cast<int>(arg));
        } else {
            return false;
        }
        return true;
    }

   private:
    nanoseconds_t now() { return kit_.clock().now_ns(); }
    long long elapsed_ms(nanoseconds_t start) { return (now() - start) / 1000000; }

    void change_one_cell() {
        // Letters, so that the cell always differs from the digits there.
        static char letter = 'A';
        char text[2] = {letter, '\0'};
        letter = letter == 'Z' ? 'A' : static_cast<char>(letter + 1);
        wactiv(demo_.right_box);
        wgotoxy(0, 0);
        wputs(text);
        kit_.present();
    }

    void show_count(int count) {
        char text[8];
        std::snprintf(text, sizeof text, "%-2.2d", count);
        wactiv(demo_.left_box);
        wcenters(0, 28, text);
        wactiv(demo_.right_box);
        wcenters(0, 28, text);
        kit_.present();
    }

    Kit& kit_;
    DemoScreen demo_;
};

}  // namespace
}  // namespace korval

int main(int argc, char** argv) {
    using namespace korval;
    if (argc < 2 || !(log_file = std::fopen(argv[1], "a"))) {
        std::fprintf(stderr, "usage: kit_demo LOG STEP...\n");
        return 2;
    }
    std::unique_ptr<Backend> backend = open_backend();
    Kit kit(backend->keyboard(), backend->clock(), backend->display());
    KitScope installed(kit);
    log_line("pid %d backend %s", static_cast<int>(getpid()),
             backend->is_terminal() ? "terminal" : "headless");
    Demo demo(kit);
    for (int i = 2; i < argc; ++i) {
        log_line("> %s", argv[i]);
        if (!demo.run(argv[i])) log_line("unknown step");
    }
    kit.present();
    std::exit(0);
}
