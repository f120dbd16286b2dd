/*
 * Translates ChildOptions into the options a HeadlessProcess starts with, and runs such a process
 * to its exit code.
 */
#include "child.h"

namespace korval::reliability {

namespace {

testing::HeadlessOptions headless(const ChildOptions& options) {
    testing::HeadlessOptions headless;
    // Set here rather than by the caller, so each child runs the same binary.
    headless.binary = KORVAL_BINARY;
    headless.folder = options.folder;
    headless.args = options.args;
    headless.input = options.input;
    headless.file_size_limit = options.file_size_limit;
    return headless;
}

}  // namespace

Child::Child(const ChildOptions& options) : HeadlessProcess(headless(options)) {}

int run_child(const ChildOptions& options) {
    Child child(options);
    return testing::exit_code(child.wait());
}

}  // namespace korval::reliability
