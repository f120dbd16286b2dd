// Running a piece of a test as another user: in a forked child that drops
// its group and user ids, so that permission and ownership rules apply as
// they do to an ordinary user (the tests themselves run as root).
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace korval::testing {

// The user (and group) the children drop to, and an owner that is neither
// root nor that user.
constexpr uid_t nobody = 65534;
constexpr uid_t other_user = 1000;

inline bool running_as_root() {
    return ::geteuid() == 0;
}

// Runs `body` in a child process with the user and group id `user` (root
// keeps its ids) and returns the text `body` returned, or "child failed"
// when it could not drop its ids or did not end normally.  `body` runs
// outside the test framework: it reports through its result only.
inline std::string in_child_as(uid_t user, const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "child failed";
    pid_t pid = ::fork();
    if (pid < 0) return "child failed";
    if (pid == 0) {
        ::close(pipe_ends[0]);
        if (user != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(1);
        std::string said = body();
        ssize_t ignored = ::write(pipe_ends[1], said.data(), said.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "child failed";
}

}  // namespace korval::testing
