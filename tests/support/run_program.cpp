/*
 * Runs the program's start-up inside the test process and turns its end into a code.
 */
#include "start/startup.h"
#include "support/run_rig.h"

namespace korval::testing {

int run_program(const RunContext& context, const std::vector<std::string>& args) {
    std::vector<std::string> words{"korval"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into words, which must not grow or be reassigned from here on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return ending_code([&] { run_korval(context, static_cast<int>(words.size()), argv.data()); });
}

int run_program(const std::vector<std::string>& args) {
    return run_program(RunContext{*current_kit()}, args);
}

}  // namespace korval::testing
