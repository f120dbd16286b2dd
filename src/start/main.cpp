// korval: the boot menu.  Opens the terminal (or the headless backend when
// there is none), hands its keyboard, clock and display to the window kit
// and runs the start-up roads, which end the process.
#include "menu/korval.h"
#include "screen/backend.h"
#include "screen/kit.h"
#include "start/command_line.h"
#include "start/startup.h"

int main(int argc, char** argv) {
    // --help, --version and --check are answered before any terminal is opened.
    if (std::optional<int> answered = korval::answer_option(argc, argv)) return *answered;
    std::unique_ptr<korval::Backend> backend = korval::open_backend();
    korval::Kit kit(backend->keyboard(), backend->clock(), backend->display());
    korval::KitScope installed(kit);
    korval::set_terminal_release(korval::release_terminal);
    korval::set_start_platform({korval::hold_exit_signals});
    korval::run_korval(argc, argv);
}
