"""Runs a program on a pseudo-terminal of its own inside the emulator's,
relaying the bytes both ways and logging them: script(1) as the emulator
tests need it.

    pty_relay.py TEST_PID OUTPUT_LOG INPUT_LOG STATUS_FILE PROGRAM [ARGUMENT...]

OUTPUT_LOG gets every byte the program writes, INPUT_LOG every byte the
emulator sends it, both as they pass.  The program's terminal has the
emulator's size.  When the program ends, its exit status (128 + N after
signal N) is written to STATUS_FILE, whole (a new file renamed into place).
When the emulator or the test process TEST_PID goes away, the program is
killed, as it is should the relay itself die (PR_SET_PDEATHSIG): a test
killed at its timeout leaves nothing running, also in tmux, whose server
outlives the emulator.  script(1) instead waits for its program after its
own input is gone.
"""
import ctypes
import errno
import fcntl
import os
import select
import signal
import sys
import termios
import tty


def start(argv):
    """Forks `argv` on a new pseudo-terminal of the emulator's size; (pid, master)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(slave)
        PR_SET_PDEATHSIG = 1
        ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def read(fd):
    """What fd has now; b"" once its other end is gone."""
    try:
        return os.read(fd, 65536)
    except OSError as error:
        if error.errno == errno.EIO:
            return b""
        raise


def relay(master, test, output_log, input_log):
    """Copies until the program's side ends (True), or the emulator's or the
    test (False)."""
    while True:
        ready = select.select([0, master, test], [], [])[0]
        if test in ready:
            return False
        if master in ready:
            data = read(master)
            if not data:
                return True
            output_log.write(data)
            os.write(1, data)
        if 0 in ready:
            data = read(0)
            if not data:
                return False
            input_log.write(data)
            os.write(master, data)


def exit_status(status):
    """A shell's $? for a wait status: the exit code, or 128 + the signal."""
    return os.WEXITSTATUS(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


def main():
    test_pid, output_path, input_path, status_path, *argv = sys.argv[1:]
    test = os.pidfd_open(int(test_pid))
    modes = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        with open(output_path, "wb", buffering=0) as output_log, \
                open(input_path, "wb", buffering=0) as input_log:
            pid, master = start(argv)
            program_ended = relay(master, test, output_log, input_log)
            os.close(master)
            if not program_ended:
                os.kill(pid, signal.SIGKILL)
            status = exit_status(os.waitpid(pid, 0)[1])
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, modes)
    with open(status_path + ".part", "w") as status_file:
        status_file.write(f"{status}\n")
    os.rename(status_path + ".part", status_path)


if __name__ == "__main__":
    main()
