// korval: the boot menu.  Opens the terminal (or the headless backend when
// there is none), makes the kit over its keyboard, clock and display, and
// hands that and the platform's steps to the start-up roads, which end the
// process.
#include "screen/backend.h"
#include "screen/kit.h"
#include "start/command_line.h"
#include "start/startup.h"

int main(int argc, char** argv) {
    // --help, --version and --check are answered before any terminal is opened.
    if (std::optional<int> answered = korval::answer_option(argc, argv)) return *answered;
    std::unique_ptr<korval::Backend> backend = korval::open_backend();
    korval::Kit kit(backend->keyboard(), backend->clock(), backend->display());
    korval::run_korval({kit, korval::release_terminal, korval::hold_exit_signals}, argc, argv);
}
