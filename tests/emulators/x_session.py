"""korval in a real terminal emulator on a private X server, driven by xdotool.

A Session starts Xvfb (-displayfd picks a free display, so tests run side
by side), then the emulator at 80 x 25 in a known font, running korval in
a scratch folder through pty_relay.py, which logs what korval writes (fed
through pyte, it gives the screen as the emulator was told to show it) and
what the emulator sends (the keys' bytes, shown when a test fails).  Keys
are typed with xdotool through the XTEST extension into the focused
window, as a keyboard types them: xterm ignores the synthetic events of
`xdotool key --window`.  The keypad is typed by keycode, so that the
server's NumLock decides whether KP_Down or KP_2 is pressed.

Every wait polls a condition up to a timeout; nothing sleeps a fixed time
in place of a condition.  The processes a session starts are ended by
their pids when it closes; each is also told to die with the test
process (PR_SET_PDEATHSIG), so that a test killed at its timeout leaves
nothing behind.

Missing tools or an emulator that cannot start under Xvfb raise Skip:
the test then exits with SKIP_CODE and says why.
"""
import contextlib
import ctypes
import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP_CODE = 77
WIDTH, HEIGHT = 80, 25
FONT = "DejaVu Sans Mono"


class Skip(Exception):
    """The test cannot run here; the message says why."""


class Failure(Exception):
    """A check failed; the message says what was expected and what came."""


# The emulators and the options that give each an 80 x 25 window at the
# top-left corner in the same font; everything else stays as installed.
EMULATORS = {
    "xterm": ["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10"],
    "rxvt-unicode": ["urxvt", "-geometry", "80x25+0+0", "-fn", f"xft:{FONT}:pixelsize=13"],
    # mlterm restarts itself after a crash unless told not to, and keeps a
    # log of its messages in $HOME otherwise.
    "mlterm": ["mlterm", "--geometry=80x25+0+0", f"--deffont={FONT}", "--fontsize=13",
               "--restart=false", "--logmsg=false"],
}


def require(program, package):
    if shutil.which(program) is None:
        raise Skip(f"{program} is not installed (Debian package {package})")


def _die_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def poll(condition, timeout):
    """Calls condition() every 20 ms until it gives a true value (returned),
    or until `timeout` seconds have passed (None)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.02)


def _descendants(pid):
    """The pids of the processes below `pid` now, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Processes:
    """The processes a session started; ended by pid, the last first."""

    def __init__(self):
        self.started = []

    def start(self, argv, **options):
        process = subprocess.Popen(argv, preexec_fn=_die_with_parent, **options)
        self.started.append(process)
        return process

    def end(self, process):
        """Ends `process` and whatever it started below it: SIGTERM first, SIGKILL
        to those still there after two seconds.  Children are held by pidfd,
        so a pid used again meanwhile is never signalled."""
        held = []
        for pid in _descendants(process.pid):
            with contextlib.suppress(OSError):
                held.append(os.pidfd_open(pid))
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(2)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for fd in held:
            if not select.select([fd], [], [], 2)[0]:
                with contextlib.suppress(OSError):
                    signal.pidfd_send_signal(fd, signal.SIGKILL)
            os.close(fd)

    def end_all(self):
        while self.started:
            self.end(self.started.pop())


def _private_sequences_ignored(screen_class):
    """pyte's Screen, made to ignore the private CSI sequences (CSI ? ...)
    whose handler takes none: pyte would call them with private=True and
    fail, as on xterm's CSI ? Pm r (restore the saved private modes), which
    would otherwise reach set_margins."""
    import inspect

    import pyte

    def ignoring_private(method):
        def handler(self, *params, private=False):
            if not private:
                method(self, *params)
        return handler

    methods = {}
    for name in set(pyte.Stream.csi.values()):
        method = getattr(screen_class, name)
        taken = inspect.signature(method).parameters.values()
        if not any(p.name == "private" or p.kind == p.VAR_KEYWORD for p in taken):
            methods[name] = ignoring_private(method)
    return type("Screen", (screen_class,), methods)


class ScreenLog:
    """The screen korval drew, rebuilt from the relay's log of its output."""

    def __init__(self, path):
        import pyte

        self.path = path
        self.fed = 0
        self.screen = _private_sequences_ignored(pyte.Screen)(WIDTH, HEIGHT)
        self.stream = pyte.ByteStream(self.screen)

    def update(self):
        body = read_file(self.path) or b""
        if len(body) > self.fed:
            self.stream.feed(body[self.fed:])
            self.fed = len(body)
        return self.screen

    def rows(self):
        return self.update().display

    def text(self):
        return "".join(row + "\n" for row in self.rows())


def read_file(path):
    """The bytes of `path`, or None when there is no such file."""
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


class Session:
    """One run of korval `args` in `emulator` on its own X server.

    ini: the bytes of KORVAL.INI (None: no file).  loggers: run key_logger.py
    in the emulator before and after korval (see logged_keys).  tmux: run
    korval in tmux (a server of the session's own, no status line) in the
    emulator.
    """

    def __init__(self, emulator, korval, args=(), ini=None, loggers=False, tmux=False):
        require("Xvfb", "xvfb")
        require("xdotool", "xdotool")
        require("xset", "x11-xserver-utils")
        require("xmodmap", "x11-xserver-utils")
        try:
            import pyte  # noqa: F401
        except ImportError:
            raise Skip(f"pyte is not installed for {sys.executable} (Debian package python3-pyte)")
        if tmux:
            require("tmux", "tmux")
        if emulator not in EMULATORS:
            raise Failure(f"unknown emulator {emulator}")
        self.name = emulator
        self.argv = EMULATORS[emulator]
        require(self.argv[0], emulator)
        self.run = {"korval": korval, "args": args, "loggers": loggers, "tmux": tmux}
        self.processes = Processes()
        self.scratch = tempfile.mkdtemp(prefix=f"korval-{emulator}-")
        self.folder = os.path.join(self.scratch, "run")
        os.mkdir(self.folder)
        os.mkdir(os.path.join(self.scratch, "home"))
        if ini is not None:
            with open(self.file("KORVAL.INI"), "wb") as file:
                file.write(ini)
        self.screen = ScreenLog(self._own("out.log"))
        self.last_count = None
        try:
            self.display = self._start_x_server()
            self.keycodes = self._keycodes()
            self.window = self._open_window()
            self._focus()
        except BaseException:
            self.close()
            raise

    # --- set-up -----------------------------------------------------------

    def _own(self, name):
        return os.path.join(self.scratch, name)

    def file(self, name):
        """A file of korval's folder."""
        return os.path.join(self.folder, name)

    def _env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self._own("home"),
               "LANG": "C.UTF-8", "DISPLAY": self.display, "SHELL": "/bin/sh"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def _start_x_server(self):
        ready, told = os.pipe()
        log = open(self._own("xvfb.log"), "wb")
        server = self.processes.start(
            ["Xvfb", "-displayfd", str(told), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(told,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        os.close(told)
        log.close()
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([ready], [], [], 0.2)[0]:
                chunk = os.read(ready, 16)
                if not chunk:
                    break
                number += chunk
            elif server.poll() is not None:
                break
        os.close(ready)
        if not number.strip().isdigit():
            raise Failure("Xvfb did not start:\n" + self._read_own("xvfb.log"))
        return ":" + number.strip().decode()

    def _x(self, *argv, check=True):
        """Runs an X client against the session's display; its output."""
        for _ in range(3):
            done = subprocess.run(argv, env=self._env(), capture_output=True, text=True,
                                  timeout=20)
            # As for the emulator: a connection refused at once is tried again.
            if "open display" not in done.stderr.lower():
                break
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {done.stderr.strip()}")
        return done.stdout

    def _keycodes(self):
        """Keysym name -> keycode, from the server's keyboard map."""
        codes = {}
        for line in self._x("xmodmap", "-pke").splitlines():
            words = line.split()
            if len(words) > 3 and words[0] == "keycode" and words[2] == "=":
                for name in words[3:]:
                    codes.setdefault(name, words[1])
        return codes

    def _wrapper(self):
        here = os.path.dirname(os.path.abspath(__file__))
        logger = shlex.join([sys.executable, os.path.join(here, "key_logger.py")])
        relay = shlex.join([sys.executable, os.path.join(here, "pty_relay.py"),
                            str(os.getpid()), self._own("out.log"), self._own("in.log"), self._own("status"),
                            self.run["korval"], *self.run["args"]])
        if self.run["tmux"]:
            with open(self._own("tmux.conf"), "w") as conf:
                conf.write("set -g status off\n")
            relay = shlex.join(["tmux", "-S", self._own("tmux.socket"), "-f",
                                self._own("tmux.conf"), "new-session", relay])
        lines = ["#!/bin/sh", f"cd {shlex.quote(self.folder)} || exit 1"]
        if self.run["loggers"]:
            lines.append(f"{logger} {shlex.quote(self._own('before.log'))}")
        lines.append(relay)
        if self.run["loggers"]:
            lines.append(f"{logger} {shlex.quote(self._own('after.log'))}")
        path = self._own("run.sh")
        with open(path, "w") as wrapper:
            wrapper.write("\n".join(lines) + "\n")
        return path

    def _start_emulator(self):
        log = open(self._own("emulator.log"), "wb")
        process = self.processes.start(
            self.argv + ["-e", "/bin/sh", self._wrapper()], env=self._env(), cwd=self.folder,
            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        return process

    def _open_window(self):
        """Starts the emulator and waits for its window.  A connection to the
        new server that fails at once (EAGAIN while many start together) is
        tried again; an emulator that ends for any other reason before it
        shows a window cannot run here."""
        for attempt in range(3):
            self.emulator = self._start_emulator()
            found = poll(self._window, 20)
            if found not in (True, None):
                return found
            said = self._read_own("emulator.log")
            if found is True and self.status() is not None:
                raise Failure(f"korval ended with {self.status()} before {self.name}'s window "
                              "was found\n" + self.report())
            if found is None or "open display" not in said.lower() or attempt == 2:
                raise Skip(f"{self.name} opened no window under Xvfb here "
                           f"({'it ended' if found else 'none after 20 s'}); it said:\n" + said)
            self.processes.end(self.emulator)

    def _window(self):
        """The emulator's window once mapped (a window takes the focus only
        then), True when the emulator has ended, else None."""
        found = self._x("xdotool", "search", "--onlyvisible", "--pid", str(self.emulator.pid),
                        check=False).split()
        return found[0] if found else self.emulator.poll() is not None or None

    def _focus(self):
        # No window manager: the window is given the focus directly, and
        # the pointer is put over it (where a middle click pastes).
        self._x("xdotool", "windowfocus", self.window)
        self._x("xdotool", "mousemove", "--window", self.window, "100", "100")
        if not poll(lambda: self._x("xdotool", "getwindowfocus", check=False).strip()
                    == self.window, 5):
            raise Failure(f"{self.name}'s window {self.window} did not get the focus")

    def _read_own(self, name):
        try:
            with open(self._own(name), errors="replace") as file:
                return file.read()
        except FileNotFoundError:
            return ""

    # --- keys -------------------------------------------------------------

    def key(self, *names):
        """Types keys by X keysym name ("x", "Return", "alt+x", "shift+Delete",
        "F5").  Keypad keys (KP_...) go by keycode: KP_Down and KP_2 are one
        key, and NumLock picks which."""
        for name in names:
            self._x("xdotool", "key", self.keycodes.get(name, name) if name.startswith("KP_")
                    else name)

    def type(self, text):
        """Types `text` key by key."""
        self._x("xdotool", "type", "--delay", "10", text)

    def paste(self, text):
        """Pastes `text` as a user does: it becomes the PRIMARY selection, and
        a middle click in the window pastes it (one write of all of it)."""
        require("xclip", "xclip")
        owner = self.processes.start(
            ["xclip", "-selection", "primary", "-quiet", "-loops", "1"], env=self._env(),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        # xclip says so once it owns the selection.
        said = b""
        if select.select([owner.stderr], [], [], 10)[0]:
            said = owner.stderr.readline()
        if b"Waiting" not in said:
            raise Failure(f"xclip did not take the selection: {said!r}")
        self._x("xdotool", "click", "2")
        return owner

    def numlock(self):
        return "Num Lock:    on" in self._x("xset", "q")

    def set_numlock(self, on):
        if self.numlock() != on:
            self._x("xdotool", "key", "Num_Lock")
        if poll(lambda: self.numlock() == on, 5) is None:
            raise Failure(f"NumLock did not turn {'on' if on else 'off'}")

    # --- what korval shows, what it was sent ------------------------------

    def rows(self):
        rows = self.screen.rows()
        count = self.count_shown(rows)
        if count is not None:
            self.last_count = count
        return rows

    @staticmethod
    def count_shown(rows):
        """The number in both countdown boxes, or None when they show none."""
        left, right = rows[3][3:5], rows[3][75:77]
        return int(left) if left == right and left.isdigit() else None

    def sent(self):
        """The bytes the emulator sent korval so far."""
        return read_file(self._own("in.log")) or b""

    def status(self):
        """korval's exit status once it has ended, else None."""
        try:
            with open(self._own("status")) as status:
                return int(status.read())
        except (FileNotFoundError, ValueError):
            return None

    def report(self):
        """What a failure shows: the screen and the bytes the keys sent."""
        sent = self.sent()
        lines = [sent[at:at + 24].hex(" ") for at in range(0, len(sent), 24)] or ["(none)"]
        return "screen:\n" + self.screen.text() + "bytes sent:\n  " + "\n  ".join(lines)

    def wait_until(self, condition, what, timeout=10):
        """Polls condition() (re-reading the screen) until true; else Failure."""
        if poll(lambda: (self.rows(), condition())[1], timeout) is None:
            raise Failure(f"{self.name}: {what} (waited {timeout} s)\n" + self.report())

    def wait_for_text(self, text, timeout=10):
        self.wait_until(lambda: text in self.screen.text(), f"no {text!r} on the screen",
                        timeout)

    def wait_for_exit(self, timeout=15):
        self.wait_until(lambda: self.status() is not None, "korval did not end", timeout)
        return self.status()

    def logged_keys(self, which):
        """The lines key_logger.py wrote before or after korval ran."""
        return [line for line in self._read_own(f"{which}.log").splitlines()]

    def close(self):
        # The tmux server is a daemon, no child of the emulator: it is ended
        # through its own socket.
        if self.run["tmux"] and os.path.exists(self._own("tmux.socket")):
            subprocess.run(["tmux", "-S", self._own("tmux.socket"), "kill-server"],
                           capture_output=True, timeout=20)
        self.processes.end_all()
        shutil.rmtree(self.scratch, ignore_errors=True)
