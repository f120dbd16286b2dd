"""The virtual machine's disk: a Debian 12 root made with mmdebstrap.

The base (kernel, systemd, udev and the harness's root shell) is made once
and kept as a tarball in the work folder, named by a hash of what goes into
it; each run unpacks it, installs the .deb with dpkg, enables the units as
the README says, seeds the board folders and packs it all into a fresh ext4
image, so that no run sees what an earlier one left.
"""

import glob
import hashlib
import os
import shutil
import subprocess
import tempfile

SUITE = "bookworm"
PACKAGES = ["linux-image-amd64", "systemd", "systemd-sysv", "udev", "kmod"]
IMAGE_SIZE = "2G"

# A root shell on the second serial line, for the harness: no prompt, no
# echo, raw bytes both ways.  It outlives an isolate, so the harness keeps
# its hands on the machine in rescue mode too.
SHELL_UNIT = """\
[Unit]
Description=Root shell for the VM test on ttyS1
IgnoreOnIsolate=yes

[Service]
ExecStartPre=/bin/stty -F /dev/ttyS1 raw -echo
ExecStart=/bin/bash --noprofile --norc
StandardInput=tty
StandardOutput=tty
StandardError=journal
TTYPath=/dev/ttyS1
Environment=SYSTEMD_PAGER=cat SYSTEMD_COLORS=0 TERM=dumb
Restart=always

[Install]
WantedBy=multi-user.target
"""

# What the README says to boot the menu on the first virtual console, the
# first serial line and a USB adapter.
README_ENABLE = [
    "systemctl disable getty@tty1.service",
    "systemctl enable korval@tty1.service",
    "systemctl mask serial-getty@ttyS0.service",
    "systemctl enable korval-serial@ttyS0.service",
    "systemctl mask serial-getty@ttyUSB0.service",
    "systemctl enable korval-serial@ttyUSB0.service",
]

BOARD_LINES = ["tty1", "ttyS0", "ttyUSB0"]


def mirror_url():
    """This machine's own Debian mirror, as its apt sources name it."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as sources:
            for line in sources:
                if line.startswith("URIs:") and len(line.split()) > 1:
                    return line.split()[1]
    try:
        with open("/etc/apt/sources.list") as sources:
            for line in sources:
                if line.startswith("deb "):
                    fields = [f for f in line.split()[1:] if not f.startswith("[")]
                    if fields:
                        return fields[0]
    except FileNotFoundError:
        pass
    raise RuntimeError("no Debian mirror found in /etc/apt")


def base_key(url):
    recipe = "\n".join([SUITE, url, " ".join(PACKAGES), SHELL_UNIT])
    return hashlib.sha256(recipe.encode()).hexdigest()[:12]


def make_base(work, log):
    """The cached base tarball (made when missing) and its kernel and initrd."""
    url = mirror_url()
    key = base_key(url)
    tarball = os.path.join(work, "base-%s.tar" % key)
    kernel = os.path.join(work, "vmlinuz-%s" % key)
    initrd = os.path.join(work, "initrd-%s" % key)
    if all(os.path.exists(p) for p in (tarball, kernel, initrd)):
        return tarball, kernel, initrd
    for old in glob.glob(os.path.join(work, "base-*.tar")) + glob.glob(
        os.path.join(work, "vmlinuz-*")
    ) + glob.glob(os.path.join(work, "initrd-*")):
        os.remove(old)
    partial = tarball + ".partial"
    hooks = [
        "--customize-hook=echo korval-vm >\"$1/etc/hostname\"",
        "--customize-hook=cat >\"$1/etc/systemd/system/vmtest-shell.service\" <<'EOF'\n"
        + SHELL_UNIT
        + "EOF",
        "--customize-hook=chroot \"$1\" systemctl enable vmtest-shell.service",
        "--customize-hook=cp \"$1\"/boot/vmlinuz-* %s.partial" % kernel,
        "--customize-hook=cp \"$1\"/boot/initrd.img-* %s.partial" % initrd,
    ]
    command = (
        ["mmdebstrap", "--variant=minbase", "--mode=root", "--format=tar"]
        + ["--include=" + ",".join(PACKAGES)]
        + hooks
        + [SUITE, partial, "deb %s %s main" % (url, SUITE)]
    )
    with open(log, "ab") as out:
        subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, check=True)
    os.rename(kernel + ".partial", kernel)
    os.rename(initrd + ".partial", initrd)
    os.rename(partial, tarball)
    return tarball, kernel, initrd


def board_ini(line):
    """KORVAL.INI of a line's board: items that say who ran them, and one that fails."""
    items = [
        ("Item One", "echo item1 on %s by $(id -un)|tee -a ran" % line),
        ("Item Two", "echo item2 on %s by $(id -un)|tee -a ran" % line),
        ("Item Three", "echo item3 on %s by $(id -un)|tee -a ran" % line),
        ("Failing Item", "exit 3"),
    ]
    text = "[KORVAL]\r\nBBS_NAME = VM Board %s\r\nNUMBER_ITEMS = %d\r\n" % (line, len(items))
    for number, (desc, command) in enumerate(items, 1):
        text += "ITEM_%d_DESC = %s\r\nITEM_%d_COMM = %s\r\n" % (number, desc, number, command)
    return text


def in_root(root, command, log):
    with open(log, "ab") as out:
        subprocess.run(
            ["chroot", root, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
             "/bin/sh", "-c", command],
            stdout=out, stderr=subprocess.STDOUT, check=True,
        )


def make_image(tarball, deb, image, log):
    """A fresh disk image: the base with korval installed and enabled."""
    root = tempfile.mkdtemp(prefix="root-", dir=os.path.dirname(image))
    try:
        subprocess.run(["tar", "-xf", tarball, "-C", root], check=True)
        shutil.copy(deb, os.path.join(root, "tmp", "korval.deb"))
        in_root(root, "dpkg -i /tmp/korval.deb && rm /tmp/korval.deb", log)
        in_root(root, " && ".join(README_ENABLE), log)
        for line in BOARD_LINES:
            folder = os.path.join(root, "var/lib/korval", line)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "KORVAL.INI"), "w", newline="") as ini:
                ini.write(board_ini(line))
        in_root(root, "chown -R korval:korval /var/lib/korval", log)
        if os.path.exists(image):
            os.remove(image)
        with open(log, "ab") as out:
            subprocess.run(
                ["mkfs.ext4", "-q", "-F", "-L", "root", "-d", root, image, IMAGE_SIZE],
                stdout=out, stderr=subprocess.STDOUT, check=True,
            )
    finally:
        shutil.rmtree(root, ignore_errors=True)
