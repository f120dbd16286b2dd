"""Records what a terminal emulator sends for each key: run inside it.

    key_logger.py LOG

Puts the terminal in raw mode, writes "ready" to LOG, then one line per
read (the bytes in hex, "1b 5b 42"), and stops after a read of "Q" alone,
giving the terminal its modes back.  The test types one key at a time and
waits for its line.
"""
import os
import sys
import termios
import tty


def main():
    with open(sys.argv[1], "w", buffering=1) as log:
        modes = termios.tcgetattr(0)
        tty.setraw(0)
        try:
            log.write("ready\n")
            while True:
                read = os.read(0, 1024)
                if read in (b"Q", b""):
                    break
                log.write(read.hex(" ") + "\n")
        finally:
            termios.tcsetattr(0, termios.TCSADRAIN, modes)


if __name__ == "__main__":
    main()
