/*
 * Starts one korval process per call, collects its output, waits for it to end and returns both
 * with the time taken.
 */
#include "boot_process.h"

#include <chrono>

#include "support/headless_process.h"

namespace korval::e2e {

Outcome run_headless(const std::string& folder, const std::string& input,
                     const std::vector<std::string>& args, bool no_input) {
    testing::HeadlessOptions options;
    options.binary = KORVAL_BINARY;
    options.folder = folder;
    options.args = args;
    options.input = input;
    options.no_input = no_input;
    options.keep_output = true;
    // Taken before the process is constructed, so the measured seconds include its launch.
    auto start = std::chrono::steady_clock::now();
    testing::HeadlessProcess korval(options);
    Outcome outcome;
    // Read before the wait: a full pipe that nobody drains would block korval's writes and keep it
    // from exiting.
    outcome.output = korval.output();
    int status = korval.wait();
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exit_code = testing::exit_code(status);
    return outcome;
}

}  // namespace korval::e2e
