/* Runs a program and reports the CPU time and peak resident memory of that
 * program alone: forked from this small process, so that nothing of a
 * large parent (the measuring script) counts towards its peak.
 *
 *     boot_rusage OUTFILE PROGRAM [ARGS...]
 *
 * OUTFILE receives "user_us system_us maxrss_kb exit_status".  The exit
 * status is the program's own. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTFILE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    /* A SIGTERM to the process group (boot_probe.py's stop) ends the program
     * alone; its usage is still written. */
    signal(SIGTERM, SIG_IGN);
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) return 2;
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) return 2;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(out, "%ld %ld %ld %d\n",
            (long)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec,
            (long)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec, usage.ru_maxrss, code);
    fclose(out);
    return code;
}
