// status_probe OUT [--as UID] PROGRAM [ARGS...]: runs PROGRAM and writes to
// OUT how it ended and its peak resident memory: "exit N rss K" or
// "signal N rss K" (K in kB).  A shell cannot tell the two endings apart
// ($? is 128 + N for both).  --as runs the program as that user and group
// (the caller must be root).  No core file is written for a fatal signal.
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT [--as UID] PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    int first = 2;
    long uid = -1;
    if (std::strcmp(argv[2], "--as") == 0 && argc >= 5) {
        uid = std::strtol(argv[3], nullptr, 10);
        first = 4;
    }
    pid_t pid = fork();
    if (pid == 0) {
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                         setuid(static_cast<uid_t>(uid)) != 0))
            _exit(126);
        execvp(argv[first], argv + first);
        _exit(127);
    }
    int status = 0;
    rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 2;
    if (WIFSIGNALED(status))
        std::fprintf(out, "signal %d rss %ld\n", WTERMSIG(status), usage.ru_maxrss);
    else
        std::fprintf(out, "exit %d rss %ld\n", WEXITSTATUS(status), usage.ru_maxrss);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
