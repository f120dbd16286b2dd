"""korval's keys in real terminal emulators: xterm, rxvt-unicode and mlterm.

    emulator_test.py --korval BINARY --fixtures TESTS_FOLDER EMULATOR CASE
    emulator_test.py --list      (every EMULATOR.CASE, as a CMake list)

Each case runs korval in the emulator on its own X server (x_session.py),
types real keys into the window and checks what korval made of them:
KV.BAT, the fields saved in KORVAL.INI, and the screen.  The exit code is
0 when the case passed, 1 when it failed (saying why), SKIP_CODE when it
cannot run here.
"""
import argparse
import os
import sys

from x_session import EMULATORS, SKIP_CODE, Failure, Session, Skip, poll, read_file

THREE_ITEMS = (
    b"\r\n[KORVAL]\r\nBBS_NAME = The Korval BBS\r\nNUMBER_ITEMS = 3\r\n"
    b"ITEM_1_DESC = Start the BBS\r\nITEM_1_COMM = CALL BBS.BAT\r\n"
    b"ITEM_2_DESC = Local logon for the sysop\r\nITEM_2_COMM = CALL LOCAL.BAT\r\n"
    b"ITEM_3_DESC = Message packer\r\nITEM_3_COMM = PACK.EXE -ALL\r\n")
COMMANDS = {1: b"CALL BBS.BAT", 2: b"CALL LOCAL.BAT", 3: b"PACK.EXE -ALL"}

# The keypad's keys other than digits, by their names with NumLock off
# (each is typed by its keycode: with NumLock on the same key is a digit).
KEYPAD_WITHOUT_DIGITS = ["KP_Up", "KP_Down", "KP_Left", "KP_Right", "KP_Begin", "KP_Home",
                         "KP_End", "KP_Prior", "KP_Next", "KP_Insert", "KP_Delete"]
KEYPAD_DIGITS = ["KP_0", "KP_1", "KP_2", "KP_3", "KP_4", "KP_5", "KP_6", "KP_7", "KP_8", "KP_9"]

# Text as a user pastes it: blanks and the bytes of key sequences ([ ~ digits).
PASTED = "Pasted [1~2] 42 ok!"

# Name -> (function of the session and the tests folder, how korval is run).
CASES = {}


def case(args=(), ini=THREE_ITEMS, loggers=False, tmux=False):
    """A case, run on korval `args` over `ini` (bytes, or the name of a file in
    tests/config/fixtures); `loggers` and `tmux`: see Session."""
    def register(function):
        CASES[function.__name__] = (function, {"args": args, "ini": ini, "loggers": loggers,
                                               "tmux": tmux})
        return function
    return register


def check(condition, message, session=None):
    if not condition:
        raise Failure(message + ("\n" + session.report() if session else ""))


def batch(command):
    return b"@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n" + command


def booted(session):
    """What KV.BAT says was booted: its command line, or that there is none."""
    kv_bat = read_file(session.file("KV.BAT"))
    if kv_bat is None:
        return "no KV.BAT"
    header = batch(b"")
    if kv_bat.startswith(header):
        return f"KV.BAT's command {kv_bat[len(header):]!r}"
    return f"KV.BAT {kv_bat!r}"


# --- the boot menu -----------------------------------------------------------


def with_count(screen_text, count):
    """A golden menu screen with `count` in both countdown boxes."""
    rows = screen_text.split("\n")
    rows[3] = rows[3][:3] + count + rows[3][5:75] + count + rows[3][77:]
    return "\n".join(rows)


def menu_shown(session):
    session.wait_until(lambda: session.count_shown(session.rows()) is not None,
                       "the menu's countdown does not show")


def press_until_booted(session, key):
    """Types `key` until korval ends: a key that lands between two steps of the
    count is discarded with the typeahead, as on the PC, so it is typed
    again (at most three times, a second apart)."""
    for _ in range(3):
        session.key(key)
        try:
            return session.wait_for_exit(timeout=1.2)
        except Failure:
            pass
    return session.wait_for_exit()


def expect_boot(session, item, key):
    """`key` boots `item`: exit 0 and its KV.BAT, while the count still ran."""
    status = press_until_booted(session, key)
    check(status == 0, f"{key}: korval ended with {status}", session)
    check(read_file(session.file("KV.BAT")) == batch(COMMANDS[item]),
          f"{key} should boot item {item}, not: {booted(session)}", session)
    if item == 1:
        # Item 1 is also what the count's end boots: the key must have ended
        # the run before that.
        check(session.last_count is not None and session.last_count > 1,
              f"{key} did not end the count: it ran out (last seen {session.last_count})",
              session)
    expect_terminal_left_clean(session)


def expect_terminal_left_clean(session):
    screen = session.screen.update()
    check(not "".join(screen.display).strip(), "the screen is not cleared at exit", session)
    check(not screen.cursor.hidden, "the cursor is left hidden at exit", session)


def expect_steps_without_boot(session, keys):
    """Each key takes a step of the count (at least one: the clock may add
    one) and none boots an item."""
    for key in keys:
        menu_shown(session)
        before = session.count_shown(session.rows())
        check(before > 1, f"the count ran down to {before} before {key} was typed", session)
        session.key(key)
        session.wait_until(lambda: session.status() is not None or
                           (session.count_shown(session.rows()) or 99) < before,
                           f"{key} took no step of the count")
        check(session.status() is None,
              f"{key} ended the menu: {booted(session)}", session)


# PC text colours -> pyte's names for the eight base colours.
PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
GOLDEN_ATTRIBUTES = {"s": 8, "c": 27, "r": 28, "y": 30, "w": 31}


def base_colour(name):
    """pyte's colour name or 256-colour hex as one of the eight base colours."""
    import pyte.graphics

    if name in PC_COLOURS:
        return name
    if name.startswith("bright") and name[6:] in PC_COLOURS:
        return name[6:]
    palette = pyte.graphics.FG_BG_256
    if name in palette[:16]:
        return ["black", "red", "green", "brown", "blue", "magenta", "cyan",
                "white"][palette.index(name) % 8]
    return name


def expect_colours(session, golden_attributes):
    """Every cell in the colours of the golden attribute dump (foreground and
    background as base colours: the bright half depends on the terminal)."""
    screen = session.screen.update()
    wrong = []
    for row, letters in enumerate(golden_attributes.splitlines()):
        for col, letter in enumerate(letters):
            attribute = GOLDEN_ATTRIBUTES[letter]
            cell = screen.buffer[row][col]
            want = (PC_COLOURS[attribute & 7], PC_COLOURS[(attribute >> 4) & 7])
            got = (base_colour(cell.fg), base_colour(cell.bg))
            if got != want:
                wrong.append(f"  {row},{col} {cell.data!r}: {got} for {want}")
    check(not wrong, f"{len(wrong)} cells in the wrong colours:\n" + "\n".join(wrong[:8]))


@case()
def menu_screen_and_keypad_digit(session, fixtures):
    """The menu as drawn, then NumLock on: the keypad's 2 boots item 2."""
    session.set_numlock(True)
    menu_shown(session)
    with open(os.path.join(fixtures, "menu", "fixtures", "boot_3_items.txt")) as golden:
        golden_text = golden.read()
    with open(os.path.join(fixtures, "menu", "fixtures", "boot_3_items.attr")) as golden:
        golden_attributes = golden.read()

    def as_golden():
        shown = session.screen.text()
        return shown == with_count(golden_text, shown.split("\n")[3][3:5])

    session.wait_until(as_golden, "the menu differs from boot_3_items.txt", timeout=5)
    expect_colours(session, golden_attributes)
    expect_boot(session, 2, "KP_2")


@case()
def menu_keypad_enter(session, fixtures):
    """NumLock off: keypad Enter is Enter, it boots item 1 at once."""
    session.set_numlock(False)
    menu_shown(session)
    expect_boot(session, 1, "KP_Enter")


@case()
def menu_keypad_without_numlock(session, fixtures):
    """NumLock off: the keypad's arrows, Home, End, PgUp and Insert each take a
    step and boot nothing (KP_End is the keypad's 1, KP_Down its 2)."""
    session.set_numlock(False)
    expect_steps_without_boot(session, ["KP_Down", "KP_End", "KP_Home", "KP_Prior",
                                        "KP_Insert"])
    expect_boot(session, 3, "3")


@case()
def menu_alt_and_function_keys(session, fixtures):
    """Alt+digit, F-keys and Shift+Delete each take a step and boot nothing."""
    expect_steps_without_boot(session, ["alt+2", "alt+1", "F1", "F5", "F10", "shift+Delete"])
    expect_boot(session, 3, "3")


@case(tmux=True)
def tmux_keypad(session, fixtures):
    """In tmux in the emulator, NumLock off: the keypad's arrows, End and Home
    take steps, its Enter boots item 1.  (The menu ends by itself, so a test
    killed midway leaves no korval running in tmux for long.)"""
    session.set_numlock(False)
    expect_steps_without_boot(session, ["KP_Down", "KP_End", "KP_Home"])
    expect_boot(session, 1, "KP_Enter")


# --- the item editor ---------------------------------------------------------


def field_row(session):
    """The description or command row of the option dialog being typed in,
    the dialog's inside without its margins."""
    for row in session.rows():
        inside = row[6:75].strip()
        if inside.startswith("Enter Program Description #"):
            return inside
    return None


def edit_description(session, option, current, typing, expected):
    """Opens option `option`, types into its description with `typing` (a
    function of the session), ends it with the keypad's Enter and keeps the
    command.  Returns what the field showed when `expected` did not show
    within five seconds (the editing goes on with it), else None."""
    session.wait_for_text("Pick An Option To Change!")
    session.type(str(option))
    session.key("Return")
    session.wait_for_text(f"Current Value = {current}")
    typing(session)
    prompt = f"Enter Program Description #{option} :"
    shown = lambda: (field_row(session) or prompt)[len(prompt):].strip()
    poll(lambda: (session.rows(), shown() == expected)[1], 5)
    typed_in = shown()
    session.key("KP_Enter")
    session.wait_until(lambda: "Enter Program Command Line" in session.screen.text(),
                       f"option {option}: the keypad's Enter did not end the description")
    session.key("Return")
    session.wait_until(lambda: field_row(session) is None and
                       f" {typed_in} " in "".join(session.rows()),
                       f"option {option}: its slot does not show {typed_in!r}")
    return None if typed_in == expected else typed_in


def typed(*steps):
    """A typing function: each step is text (typed) or a list of key names."""
    def typing(session):
        for step in steps:
            if isinstance(step, list):
                session.key(*step)
            else:
                session.type(step)
    return typing


def saved_fields(path):
    fields = {}
    for line in (read_file(path) or b"").decode("latin-1").splitlines():
        key, equals, value = line.partition("=")
        if equals:
            fields[key.strip()] = value.strip()
    return fields


@case(args=["/C"], ini="three_items.ini")
def editor_keys_and_paste(session, fixtures):
    """In the editor's description field: keys without a character type
    nothing, none eats the key after it, a paste is saved exactly, and
    the keypad's digits with NumLock on are digits."""
    with open(os.path.join(fixtures, "config", "fixtures", "editor_screen.txt")) as golden:
        golden_text = golden.read()
    session.set_numlock(False)
    session.wait_until(lambda: session.screen.text() == golden_text,
                       "the editor differs from editor_screen.txt")

    edits = [
        ("Start The BBS", typed("pad", KEYPAD_WITHOUT_DIGITS, "ok"), "padok"),
        ("Mail Tosser", typed("alt", ["alt+x", "alt+1"], "ok"), "altok"),
        ("DOS Shell", typed("sh", ["shift+Delete", "shift+Home", "shift+F11"], "ift"), "shift"),
        ("PROGRAM DESCRIPTION HERE", typed("fn", ["F1", "F2", "F5", "F10", "F12"], "keys"),
         "fnkeys"),
        ("PROGRAM DESCRIPTION HERE", lambda s: s.paste(PASTED), PASTED),
        # With NumLock on:
        ("PROGRAM DESCRIPTION HERE", typed("kp", KEYPAD_DIGITS), "kp0123456789"),
    ]
    mistyped = []
    for option, (current, typing, expected) in enumerate(edits, 1):
        if option == 6:
            session.set_numlock(True)
        shown = edit_description(session, option, current, typing, expected)
        if shown is not None:
            mistyped.append(f"  option {option}: {shown!r} for {expected!r}")
    check(not mistyped, "the description fields show\n" + "\n".join(mistyped), session)
    session.wait_for_text("Pick An Option To Change!")
    session.key("Escape")
    status = session.wait_for_exit()
    check(status == 0, f"korval /C ended with {status}", session)

    fields = saved_fields(session.file("KORVAL.INI"))
    wanted = {f"ITEM_{n}_DESC": expected for n, (_, _, expected) in enumerate(edits, 1)}
    wanted.update({"NUMBER_ITEMS": "6", "ITEM_1_COMM": "bbs.sh", "ITEM_2_COMM": "toss.sh",
                   "ITEM_3_COMM": "command"})
    wrong = {key: fields.get(key) for key, value in wanted.items() if fields.get(key) != value}
    check(not wrong, f"KORVAL.INI saved {wrong}, not {wanted}")
    check(read_file(session.file("KV.BAT")) is None, "the editor wrote a KV.BAT")
    expect_terminal_left_clean(session)


# --- the terminal after korval -------------------------------------------------

GIVEN_BACK_KEYS = ["alt+x", "KP_Down", "KP_Enter", "F1", "Delete"]


def log_keys(session, which):
    """Types GIVEN_BACK_KEYS into key_logger.py; the bytes sent for each."""
    log = lambda: session.logged_keys(which)
    if not poll(lambda: log()[:1] == ["ready"], 10):
        raise Failure(f"key_logger.py did not start {which} korval")
    logged = []
    for key in GIVEN_BACK_KEYS:
        lines = len(log())
        session.key(key)
        logged.append(log()[lines] if poll(lambda: len(log()) > lines, 5) else "(nothing)")
    session.key("Q")
    return logged


@case(loggers=True)
def terminal_given_back(session, fixtures):
    """After korval the keys send what they sent before it: the keypad's
    mode and Alt's are given back."""
    session.set_numlock(False)
    before = log_keys(session, "before")
    menu_shown(session)
    expect_boot(session, 1, "Return")
    after = log_keys(session, "after")
    differ = [f"  {key}: {b} before, {a} after" for key, b, a in
              zip(GIVEN_BACK_KEYS, before, after) if a != b]
    check(not differ, "keys send other bytes after korval:\n" + "\n".join(differ))


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(f"{emulator}.{name}" for emulator in EMULATORS for name in CASES), end="")
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--korval", required=True)
    parser.add_argument("--fixtures", required=True, help="the tests folder of the checkout")
    parser.add_argument("emulator", choices=sorted(EMULATORS))
    parser.add_argument("case", choices=sorted(CASES))
    options = parser.parse_args()
    run, how = CASES[options.case]
    if isinstance(how["ini"], str):
        with open(os.path.join(options.fixtures, "config", "fixtures", how["ini"]), "rb") as ini:
            how["ini"] = ini.read()
    session = None
    try:
        session = Session(options.emulator, options.korval, **how)
        run(session, options.fixtures)
    except Skip as skip:
        print(f"SKIPPED: {options.emulator}: {skip}")
        return SKIP_CODE
    except Failure as failure:
        print(f"FAILED: {options.emulator} {options.case}: {failure}")
        return 1
    finally:
        if session:
            session.close()
    print(f"passed: {options.emulator} {options.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
