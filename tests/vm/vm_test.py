#!/usr/bin/python3
"""korval's units booting a Debian 12 virtual machine under qemu.

    tests/vm/vm_test.py --deb build/korval_1.0_amd64.deb --work build/vm

Builds (or takes from the work folder) a Debian 12 base, installs the .deb
into a fresh image of it with the README's units enabled, boots it (KVM
where /dev/kvm works, else TCG) and checks the menu on the first serial
line and the first virtual console, the keys, the items' user, the failed
item's line, the count on a slow line, stop and isolate, a USB adapter
plugged in and out, the journal and the purge.  The harness works the
machine through a root shell on ttyS1; ttyS2 is the kernel's console,
logged to the work folder with everything else of the run.

One line per check; the last says "vm-test: N passed, M failed".  Exit 0
when every check passed.
"""

import argparse
import base64
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image  # noqa: E402

# The harness reads the first serial line as a 9600-baud line delivers it.
SLOW_RATE = 960
COUNT_SECONDS = 10
BOOT_TIMEOUT = 300
STEP_TIMEOUT = 60

results = []


def say(text):
    print("vm-test: " + text, flush=True)


def check(name, passed, detail=""):
    results.append(passed)
    detail = " ".join(detail.split())
    if len(detail) > 100:
        detail = detail[:97] + "..."
    say("%s %s%s" % ("ok  " if passed else "FAIL", name, "" if passed or not detail else ": " + detail))
    return passed


def wait_for(condition, timeout, interval=0.2):
    """condition()'s first true value within timeout seconds, else None."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


class Line:
    """One of the guest's serial lines, as a terminal at its far end: its
    bytes with their arrival times, and the screen they draw."""

    def __init__(self, conn, name, log_path, rate=None, rows=24):
        self.conn = conn
        self.name = name
        self.rate = rate
        self.lock = threading.Lock()
        self.data = bytearray()
        self.screen = pyte.Screen(80, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.log = open(log_path, "wb")
        self.open = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = self.conn.recv(self.rate // 10 if self.rate else 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.open = False
                return
            with self.lock:
                self.data += chunk
                self.stream.feed(chunk)
            self.log.write(chunk)
            self.log.flush()
            if self.rate:
                time.sleep(len(chunk) / self.rate)

    def send(self, data):
        self.conn.sendall(data)

    def mark(self):
        with self.lock:
            return len(self.data)

    def text_since(self, mark):
        with self.lock:
            return bytes(self.data[mark:]).decode("utf-8", "replace")

    def rows(self):
        with self.lock:
            return list(self.screen.display)

    def state(self):
        """The far end's terminal state: cursor hidden, its attributes,
        the character sets, and whether the keypad is left in application
        mode (the last of ESC = and ESC >)."""
        with self.lock:
            screen = self.screen
            keypad = self.data.rfind(b"\x1b=") > self.data.rfind(b"\x1b>")
            return {
                "cursor hidden": screen.cursor.hidden,
                "attributes set": screen.cursor.attrs != screen.default_char,
                "line drawing set": screen.charset != 0
                or screen.g0_charset is not pyte.charsets.LAT1_MAP,
                "keypad in application mode": keypad,
            }


class Shell:
    """The guest's root shell on ttyS1: one command at a time, its output
    and exit status framed by markers."""

    def __init__(self, line):
        self.line = line
        self.count = 0

    def ready(self, timeout):
        def answered():
            self.count += 1
            mark = self.line.mark()
            self.line.send(b"echo @@ready%d\n" % self.count)
            return wait_for(lambda: "@@ready%d\n" % self.count in self.line.text_since(mark), 2)

        return wait_for(answered, timeout, interval=0)

    def run(self, command, timeout=STEP_TIMEOUT):
        """(exit status, output) of a shell command; status None on a time-out."""
        self.count += 1
        n = self.count
        encoded = base64.b64encode(command.encode()).decode()
        mark = self.line.mark()
        self.line.send(
            (
                "echo @@begin%d; bash -c \"$(echo %s | base64 -d)\" </dev/null 2>&1; echo \"@@end%d $?\"\n"
                % (n, encoded, n)
            ).encode()
        )
        pattern = re.compile(r"@@begin%d\n(.*)@@end%d (\d+)\n" % (n, n), re.S)
        found = wait_for(lambda: pattern.search(self.line.text_since(mark)) or not self.line.open,
                         timeout, 0.1)
        if found is True:
            raise RuntimeError("the machine is gone (its root shell's line closed)")
        if not found:
            return None, self.line.text_since(mark)
        return int(found.group(2)), found.group(1)

    def output(self, command, timeout=STEP_TIMEOUT):
        return self.run(command, timeout)[1]


class Monitor:
    """qemu's QMP monitor: commands, and the events that come between."""

    def __init__(self, conn, log_path):
        self.conn = conn
        self.file = conn.makefile("rb")
        self.log = open(log_path, "w")
        self.events = []
        self.lock = threading.Lock()
        self._message()
        self.execute("qmp_capabilities")

    def _message(self):
        line = self.file.readline()
        if not line:
            raise RuntimeError("the monitor closed")
        self.log.write(line.decode())
        self.log.flush()
        return json.loads(line)

    def execute(self, command, **arguments):
        with self.lock:
            request = {"execute": command}
            if arguments:
                request["arguments"] = arguments
            self.log.write(">> " + json.dumps(request) + "\n")
            self.conn.sendall(json.dumps(request).encode() + b"\n")
            while True:
                message = self._message()
                if "event" in message:
                    self.events.append(message)
                    continue
                if "error" in message:
                    raise RuntimeError("%s: %s" % (command, message["error"].get("desc")))
                return message.get("return")

    def hmp(self, command_line):
        return self.execute("human-monitor-command", **{"command-line": command_line})

    def event_seen(self, name, **data):
        self.execute("query-status")  # reads what events came meanwhile
        return any(
            e["event"] == name and all(e.get("data", {}).get(k) == v for k, v in data.items())
            for e in self.events
        )


class Machine:
    def __init__(self, work, disk, kernel, initrd):
        self.work = work
        self.logs = os.path.join(work, "log")
        self.sockets = tempfile.mkdtemp(prefix="korval-vm-")
        self.listeners = {}
        for name in ("ttyS0", "ttyS1", "ttyS2", "qmp"):
            self.listeners[name] = self._listen(name)
        accel = "kvm" if kvm_usable(kernel) else "tcg"
        self.accel = accel
        append = "root=/dev/vda rw console=ttyS2,115200 nomodeset"
        command = [
            "qemu-system-x86_64", "-machine", "pc,accel=" + accel, "-m", "1024", "-smp", "2",
            "-kernel", kernel, "-initrd", initrd, "-append", append,
            "-drive", "file=%s,format=raw,if=virtio" % disk,
            "-display", "none", "-vga", "std", "-nic", "none", "-no-reboot",
            "-device", "qemu-xhci,id=xhci",
        ]
        if accel == "kvm":
            command += ["-cpu", "host"]
        for name in ("ttyS0", "ttyS1", "ttyS2"):
            command += ["-chardev", "socket,id=%s,path=%s" % (name, self._path(name)),
                        "-serial", "chardev:" + name]
        command += ["-chardev", "socket,id=qmp,path=%s" % self._path("qmp"),
                    "-mon", "chardev=qmp,mode=control"]
        self.qemu_log = open(os.path.join(self.logs, "qemu.log"), "wb")
        self.qemu = subprocess.Popen(command, stdout=self.qemu_log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        conns = {name: self._accept(name) for name in self.listeners}
        self.monitor = Monitor(conns["qmp"], os.path.join(self.logs, "qmp.log"))
        self.lines = {
            "ttyS0": Line(conns["ttyS0"], "ttyS0", os.path.join(self.logs, "ttyS0.raw"), SLOW_RATE),
            "ttyS1": Line(conns["ttyS1"], "ttyS1", os.path.join(self.logs, "ttyS1.raw")),
            "ttyS2": Line(conns["ttyS2"], "ttyS2", os.path.join(self.logs, "console.log")),
        }
        self.shell = Shell(self.lines["ttyS1"])
        self.usb_count = 0

    def _path(self, name):
        return os.path.join(self.sockets, name + ".sock")

    def _listen(self, name):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self._path(name))
        listener.listen(1)
        listener.settimeout(1)
        return listener

    def _accept(self, name):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            if self.qemu.poll() is not None:
                raise RuntimeError("qemu ended at once (see %s/qemu.log)" % self.logs)
            try:
                conn, _ = self.listeners[name].accept()
                conn.settimeout(None)
                return conn
            except socket.timeout:
                continue
        raise RuntimeError("qemu did not connect %s" % name)

    def plug_usb(self):
        """A USB serial adapter on the xHCI bus, its far end a new Line."""
        self.usb_count += 1
        name = "usb%d" % self.usb_count
        self.listeners[name] = self._listen(name)
        self.monitor.execute(
            "chardev-add", id=name,
            backend={"type": "socket", "data": {
                "addr": {"type": "unix", "data": {"path": self._path(name)}}, "server": False}},
        )
        line = Line(self._accept(name), name, os.path.join(self.logs, name + ".raw"))
        self.monitor.execute("device_add", driver="usb-serial", id="adapter", chardev=name,
                             bus="xhci.0")
        return line

    def unplug_usb(self):
        self.monitor.execute("device_del", id="adapter")
        gone = wait_for(lambda: self.monitor.event_seen("DEVICE_DELETED", device="adapter"), 30)
        self.monitor.events.clear()
        if gone:
            self.monitor.execute("chardev-remove", id="usb%d" % self.usb_count)
        return gone

    def vga_screen(self):
        """The first virtual console as the display holds it: 25 rows of
        (character, attribute) pairs, taken from VGA memory where it holds
        the kernel's screen of tty1 (vcsa1); None while the two differ."""
        dump = os.path.join(self.sockets, "vga.bin")
        self.monitor.hmp("pmemsave 0xb8000 32768 \"%s\"" % dump)
        with open(dump, "rb") as f:
            memory = f.read()
        status, out = self.shell.run("base64 -w0 /dev/vcsa1")
        if status != 0:
            return None
        vcsa = base64.b64decode(out.strip())
        rows, cols = vcsa[0], vcsa[1]
        cells = vcsa[4:4 + rows * cols * 2]
        at = memory.find(cells)
        while at >= 0 and at % (cols * 2):
            at = memory.find(cells, at + 1)
        if at < 0:
            return None
        return [
            [(bytes([cells[2 * (r * cols + c)]]).decode("cp437"), cells[2 * (r * cols + c) + 1])
             for c in range(cols)]
            for r in range(rows)
        ]

    def screendump(self, name):
        path = os.path.join(self.logs, name + ".ppm")
        self.monitor.execute("screendump", filename=path)
        return path

    def stop(self):
        try:
            self.monitor.execute("quit")
        except (OSError, RuntimeError):
            pass
        try:
            self.qemu.wait(20)
        except subprocess.TimeoutExpired:
            self.qemu.kill()
            self.qemu.wait()
        shutil.rmtree(self.sockets, ignore_errors=True)


def die_with_parent():
    """In qemu's child before exec: killed when the harness ends, however it ends."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def kvm_usable(kernel):
    """Whether KVM runs a guest here: /dev/kvm can be opened, and the
    kernel, started under it, prints its first line within 10 seconds
    (on some hosts /dev/kvm is there but a guest never runs)."""
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
    except OSError:
        return False
    probe = subprocess.Popen(
        ["qemu-system-x86_64", "-machine", "pc,accel=kvm", "-m", "256", "-kernel", kernel,
         "-append", "console=ttyS0", "-display", "none", "-nic", "none", "-serial", "stdio",
         "-monitor", "none", "-no-reboot"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    seen = []
    reader = threading.Thread(target=lambda: seen.append(b"Linux version" in probe.stdout.read(4096)),
                              daemon=True)
    reader.start()
    reader.join(10)
    probe.kill()
    probe.wait()
    return bool(seen and seen[0])


# The menu of a line's board, as image.board_ini() writes it.
def menu_texts(line):
    return ["VM Board " + line, "Make A Selection", "Item One", "Item Two", "Item Three",
            "Failing Item"]


def serial_menu_shown(line, name):
    """The whole menu is on the line's screen: its texts, and its last row,
    drawn last, full."""
    rows = line.rows()
    text = "\n".join(rows)
    return all(t in text for t in menu_texts(name)) and len(rows[-1].rstrip()) == 80


# The VGA text mode's sixteen colours, as qemu draws them.
VGA_COLOURS = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def nearest_colour(rgb):
    """The VGA colour nearest rgb (the DAC's 6-bit values come out scaled)."""
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, VGA_COLOURS[i])))


def dump_matches(path, screen):
    """The share of blank cells of screen whose colour in the screen dump
    (a PPM of 9x16-pixel cells) is their attribute's background."""
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(None, 4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4] if len(fields) > 4 else b""
    blank = matched = 0
    for r, row in enumerate(screen):
        for c, (ch, attribute) in enumerate(row):
            if ch != " ":
                continue
            blank += 1
            x, y = c * 9 + 4, r * 16 + 8
            if x < width and y < height:
                at = 3 * (y * width + x)
                colour = nearest_colour(tuple(pixels[at:at + 3]))
                matched += colour in ((attribute >> 4) & 7, attribute >> 4)
    return matched / blank if blank else 0.0


def console_text(screen):
    return "\n".join("".join(ch for ch, _ in row) for row in screen)


def console_menu_shown(machine):
    screen = machine.vga_screen()
    if not screen:
        return None
    text = console_text(screen)
    # The version line is drawn last, below the last full row.
    whole = len(console_text(screen[-2:-1]).rstrip()) == 80 and "Version" in text.splitlines()[-1]
    return screen if whole and all(t in text for t in menu_texts("tty1")) else None


def ran_file(machine, line):
    return machine.shell.output("cat /var/lib/korval/%s/ran 2>/dev/null" % line)


class FirstFrame(threading.Thread):
    """Watches the first serial line from boot on: when the first whole
    menu arrived, what its counter read then, and when item 1's output
    followed."""

    def __init__(self, line):
        super().__init__(daemon=True)
        self.line = line
        self.shown = self.ran = None
        self.counter = ""
        self.mark = 0
        self.start()

    def run(self):
        end = time.monotonic() + BOOT_TIMEOUT
        while time.monotonic() < end and self.shown is None:
            if serial_menu_shown(self.line, "ttyS0"):
                self.shown = time.monotonic()
                self.counter = "\n".join(self.line.rows()[2:5])
                self.mark = self.line.mark()
            time.sleep(0.05)
        end = time.monotonic() + COUNT_SECONDS + 30
        while self.shown and time.monotonic() < end:
            if "item1 on ttyS0 by" in self.line.text_since(self.mark):
                self.ran = time.monotonic()
                return
            time.sleep(0.05)


def check_serial_boot(machine, first):
    """The first menu on ttyS0 at 960 bytes a second, and its time-out."""
    line = machine.lines["ttyS0"]
    first.join()
    shown, ran, mark = first.shown, first.ran, first.mark
    if not check("ttyS0: the menu is on the line", bool(shown), "not within %d s" % BOOT_TIMEOUT):
        say("ttyS0 screen:\n" + "\n".join(line.rows()))
        return False
    check("ttyS0: the count reads %d once the frame has arrived" % COUNT_SECONDS,
          str(COUNT_SECONDS) in first.counter, "the counter rows: %r" % first.counter)
    if not check("ttyS0: the time-out runs item 1", bool(ran), "no item 1 output in 40 s"):
        return False
    took = ran - shown
    check("ttyS0: the count starts once the frame has arrived (time-out %.1f s after it)" % took,
          COUNT_SECONDS - 1 <= took <= COUNT_SECONDS + 6,
          "expected %d s; the count ran while the frame was still on its way" % COUNT_SECONDS
          if took < COUNT_SECONDS - 1 else "expected %d s" % COUNT_SECONDS)
    check("ttyS0: item 1 ran as the user korval", "item1 on ttyS0 by korval" in line.text_since(mark),
          line.text_since(mark)[-200:])
    return True


def choose_on_serial(machine, key, expected, what):
    line = machine.lines["ttyS0"]
    if not wait_for(lambda: serial_menu_shown(line, "ttyS0"), STEP_TIMEOUT, 0.1):
        return check("ttyS0: " + what, False, "the menu did not come back")
    mark = line.mark()
    line.send(key)
    found = wait_for(lambda: expected in line.text_since(mark), 30, 0.1)
    return check("ttyS0: " + what, bool(found), "no %r on the line" % expected)


def check_serial_keys(machine):
    choose_on_serial(machine, b"2", "item2 on ttyS0 by korval", "the digit 2 runs item 2 as korval")
    # A vt220's keypad is kept in numeric mode, where its 3 sends "3" (in
    # application mode it would send ESC O s, which is no digit).
    line = machine.lines["ttyS0"]
    check("ttyS0: the keypad is in numeric mode while the menu shows",
          not line.state()["keypad in application mode"])
    choose_on_serial(machine, b"3", "item3 on ttyS0 by korval",
                     "the keypad's 3 in numeric mode (3) runs item 3 as korval")
    choose_on_serial(machine, b"4", "korval-loop: item 4 (exit 3) ended with exit status 3",
                     "a failing item gets korval-loop's line")


def check_console(machine):
    screen = wait_for(lambda: console_menu_shown(machine), BOOT_TIMEOUT, 0.5)
    if not check("tty1: the menu is on the console (VGA text memory)", bool(screen)):
        current = machine.vga_screen()
        say("tty1 screen:\n" + (console_text(current) if current else "(VGA memory differs from vcsa1)"))
        return
    with open(os.path.join(machine.logs, "tty1-menu.txt"), "w") as text:
        text.write(console_text(screen) + "\n")
    share = dump_matches(machine.screendump("tty1-menu"), screen)
    check("tty1: the monitor's screen dump shows the menu's colours (%.0f%% of its blank cells)"
          % (100 * share), share >= 0.9)
    # The console's keypad gives digits with NumLock on (off, its 3 is Page
    # Down); NumLock is put back off after it, as the later checks expect.
    for keys, item, what in ((["2"], 2, "the digit 2"),
                             (["num_lock", "kp_3", "num_lock"], 3, "the keypad's 3 with NumLock on")):
        wait_for(lambda: console_menu_shown(machine), STEP_TIMEOUT, 0.5)
        for key in keys:
            machine.monitor.hmp("sendkey " + key)
        key = " ".join(keys)
        expected = "item%d on tty1 by korval" % item
        found = wait_for(lambda: expected in ran_file(machine, "tty1"), 30, 0.5)
        check("tty1: %s (sendkey %s) runs item %d as korval" % (what, key, item), bool(found),
              "not in /var/lib/korval/tty1/ran")
    wait_for(lambda: console_menu_shown(machine), STEP_TIMEOUT, 0.5)
    machine.monitor.hmp("sendkey 4")

    def failure_line():
        shown = machine.vga_screen()
        return shown and "korval-loop: item 4 (exit 3) ended with exit status 3" in console_text(shown)

    check("tty1: a failing item gets korval-loop's line", bool(wait_for(failure_line, 15, 0.3)))


def check_journal(machine):
    out = machine.shell.output("journalctl -u korval-serial@ttyS0 -o short --no-pager")
    loop_lines = [l for l in out.splitlines() if "korval-loop[" in l or "korval-loop:" in l]
    for command in ("echo item1 on ttyS0", "echo item2 on ttyS0", "echo item3 on ttyS0", "exit 3"):
        check("journal: korval-serial@ttyS0 shows the round of %r" % command,
              any(command in l for l in loop_lines),
              "%d lines of korval-loop in the unit's journal" % len(loop_lines))
    check("journal: the failing item's exit status 3 is logged",
          any("exit 3" in l and re.search(r"\b3\b", l.replace("exit 3", "")) for l in loop_lines))


def unit_state(machine, unit):
    return machine.shell.output("systemctl is-active %s" % unit).strip()


def check_no_wait_at_boot(machine):
    """The boot ends with no job left: well within the 90 s that a job
    waiting for the absent adapter's device would hold it."""
    start = time.monotonic()
    settled = wait_for(lambda: not machine.shell.output("systemctl list-jobs --no-legend").strip(), 60, 1)
    jobs = machine.shell.output("systemctl list-jobs --no-legend").strip()
    check("boot: the absent USB adapter holds no job (boot settled %.0f s after the shell)"
          % (time.monotonic() - start), bool(settled), "waiting: " + jobs.replace("\n", "; "))
    state = machine.shell.output("systemctl is-system-running --wait", timeout=BOOT_TIMEOUT).strip()
    check("boot: the system is running", state == "running",
          "%s; failed: %s" % (state, machine.shell.output("systemctl --failed --no-legend").strip()))


def plug_and_see_menu(machine, what):
    start = time.monotonic()
    usb = machine.plug_usb()
    appeared = wait_for(lambda: machine.shell.run("test -c /dev/ttyUSB0")[0] == 0, 30, 0.5)
    check("usb: %s, the adapter is /dev/ttyUSB0 (%.1f s)" % (what, time.monotonic() - start),
          bool(appeared), machine.shell.output("ls /dev/ttyUSB* /sys/bus/usb/devices 2>&1").strip())
    shown = wait_for(lambda: serial_menu_shown(usb, "ttyUSB0"), 60, 0.1)
    check("usb: %s, the adapter gets the menu (%.1f s)" % (what, time.monotonic() - start),
          bool(shown), "korval-serial@ttyUSB0 is %s" % unit_state(machine, "korval-serial@ttyUSB0"))
    return bool(shown)


def check_usb(machine):
    ran = plug_and_see_menu(machine, "plugged in")
    machine.unplug_usb()
    stopped = wait_for(lambda: unit_state(machine, "korval-serial@ttyUSB0")
                       in ("inactive", "failed"), 30, 1)
    check("usb: unplugged, its unit stops", ran and bool(stopped),
          unit_state(machine, "korval-serial@ttyUSB0") if ran else "it never ran")
    time.sleep(2)
    plug_and_see_menu(machine, "plugged in again")
    machine.unplug_usb()


def console_cursor_shown(machine):
    """The VGA cursor's visibility, from the CRT controller's cursor
    registers (read while no one draws on the console)."""
    out = machine.shell.output(
        "perl -e 'open(P, \"+<\", \"/dev/port\") or die; binmode P; "
        "for $r (10, 11) { sysseek(P, 0x3d4, 0); syswrite(P, chr($r)); "
        "sysseek(P, 0x3d5, 0); sysread(P, $v, 1); print ord($v), \" \"; }'"
    )
    start, end = (int(v) for v in out.split()[:2])
    return not (start & 0x20) and (start & 0x1F) <= (end & 0x1F)


# Reads what tty1 gets within 4 seconds, in raw mode, and prints it in hex.
READ_CONSOLE = (
    "perl -MPOSIX -e 'open(T, \"+<\", \"/dev/tty1\") or die; $t = POSIX::Termios->new; "
    "$t->getattr(fileno T); $t->setlflag(0); $t->setiflag(0); $t->setcc(VMIN, 0); "
    "$t->setcc(VTIME, 40); $t->setattr(fileno T, TCSANOW); sysread(T, $b, 8); "
    "print unpack(\"H*\", $b), \"\\n\"'"
)


def console_keypad_sends(machine):
    """What the keypad's 2 sends on tty1 now, in hex."""
    key = threading.Timer(1.5, lambda: machine.monitor.hmp("sendkey kp_2"))
    key.start()
    out = machine.shell.output(READ_CONSOLE)
    key.join()
    return out.strip()


def wait_quiet(line, quiet, timeout):
    """Waits until no byte has come on line for quiet seconds."""
    last = [line.mark(), time.monotonic()]

    def still():
        if line.mark() != last[0]:
            last[:] = [line.mark(), time.monotonic()]
        return time.monotonic() - last[1] >= quiet

    wait_for(still, timeout, 0.1)


def check_clean(machine, how):
    line = machine.lines["ttyS0"]
    wait_quiet(line, 2, 30)  # what the line still had in flight, at 960 bytes a second
    rows = line.rows()
    text = "\n".join(rows)
    left = [t for t in menu_texts("ttyS0") if t in text] + (["▓"] if "▓" in text else [])
    check("ttyS0: after %s no menu is left" % how, not left, "still there: %s" % ", ".join(left))
    dirty = [k for k, v in line.state().items() if v]
    check("ttyS0: after %s cursor, attributes and keypad are reset" % how, not dirty,
          ", ".join(dirty))

    screen = machine.vga_screen()
    if not check("tty1: after %s the display holds the console's screen" % how, bool(screen)):
        return
    machine.screendump("tty1-after-" + how.split()[0])
    text = console_text(screen)
    left = [t for t in menu_texts("tty1") if t in text] + (["▓"] if "▓" in text else [])
    check("tty1: after %s no menu is left" % how, not left, "still there: %s" % ", ".join(left))
    attributes = sorted({a for row in screen for ch, a in row if a != 0x07})
    check("tty1: after %s the attributes are reset" % how, not attributes,
          "cells in attributes %s" % ", ".join("0x%02x" % a for a in attributes))
    check("tty1: after %s the cursor is shown" % how, console_cursor_shown(machine))
    sent = console_keypad_sends(machine)
    check("tty1: after %s the keypad is reset (its 2 sends %s)" % (how, sent or "nothing"),
          bool(sent) and not sent.startswith("1b4f"))


def check_stop(machine):
    status, out = machine.shell.run("systemctl stop korval-serial@ttyS0 korval@tty1")
    check("stop: systemctl stop korval-serial@ttyS0 korval@tty1", status == 0, out.strip())
    check_clean(machine, "systemctl stop")
    machine.shell.run("systemctl start korval-serial@ttyS0 korval@tty1")
    line = machine.lines["ttyS0"]
    check("start: the menu is back on ttyS0",
          bool(wait_for(lambda: serial_menu_shown(line, "ttyS0"), STEP_TIMEOUT, 0.1)))
    check("start: the menu is back on tty1",
          bool(wait_for(lambda: console_menu_shown(machine), STEP_TIMEOUT, 0.5)))


def check_isolate(machine):
    status, out = machine.shell.run("systemctl isolate rescue.target", timeout=120)
    check("isolate: systemctl isolate rescue.target", status == 0, out.strip())
    wait_for(lambda: unit_state(machine, "korval-serial@ttyS0") == "inactive"
             and unit_state(machine, "korval@tty1") == "inactive", 30, 1)
    check_clean(machine, "isolate rescue.target")
    machine.shell.run("systemctl isolate multi-user.target", timeout=120)
    line = machine.lines["ttyS0"]
    check("isolate: back in multi-user.target, the menu is back on ttyS0",
          bool(wait_for(lambda: serial_menu_shown(line, "ttyS0"), STEP_TIMEOUT, 0.1)),
          "korval-serial@ttyS0 is %s" % unit_state(machine, "korval-serial@ttyS0"))
    check("isolate: back in multi-user.target, the menu is back on tty1",
          bool(wait_for(lambda: console_menu_shown(machine), STEP_TIMEOUT, 0.5)),
          "korval@tty1 is %s" % unit_state(machine, "korval@tty1"))


def check_purge(machine):
    status, out = machine.shell.run("dpkg --purge korval", timeout=120)
    check("purge: dpkg --purge korval", status == 0, out.strip()[-300:])
    left = machine.shell.output(
        "find /etc/systemd /lib/systemd /usr/lib/systemd /run/systemd/system "
        "/var/lib/systemd/deb-systemd-helper-enabled -name '*korval*' 2>/dev/null"
    ).split()
    check("purge: no unit file or link of korval's is left", not left, " ".join(left))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--deb", required=True, help="the korval .deb to install")
    parser.add_argument("--work", required=True, help="the work folder (the base is kept there)")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    logs = os.path.join(work, "log")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    began = time.monotonic()

    say("making the base image (kept in %s) ..." % work)
    tarball, kernel, initrd = image.make_base(work, os.path.join(logs, "image.log"))
    disk = os.path.join(work, "disk.img")
    image.make_image(tarball, args.deb, disk, os.path.join(logs, "image.log"))
    say("image ready after %.0f s; booting ..." % (time.monotonic() - began))

    # A stop of the harness (CI's time limit, Ctrl-C) still ends qemu.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    machine = Machine(work, disk, kernel, initrd)
    try:
        say("qemu (%s) pid %d; logs in %s" % (machine.accel, machine.qemu.pid, logs))
        if not check("boot: the root shell answers on ttyS1", bool(machine.shell.ready(BOOT_TIMEOUT))):
            return 1
        first = FirstFrame(machine.lines["ttyS0"])
        check_no_wait_at_boot(machine)
        if check_serial_boot(machine, first):
            check_serial_keys(machine)
        check_console(machine)
        check_journal(machine)
        check_usb(machine)
        check_stop(machine)
        check_isolate(machine)
        check_purge(machine)
    except RuntimeError as error:
        check("the run", False, str(error))
    finally:
        machine.stop()
        os.remove(disk)
    failed = results.count(False)
    say("run time %.0f s (qemu with %s)" % (time.monotonic() - began, machine.accel))
    say("%d passed, %d failed" % (results.count(True), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
