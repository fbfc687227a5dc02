#!/usr/bin/env python3
"""applydoor.exe with its caller on a COM port, under Wine.

The port is a pseudo-terminal made here and named in the Wine prefix as
COMn (dosdevices/comN, a free N); the door, started in tmux for its local
console, has it as FOSSIL port 1 (APPLY_FOSSIL=1=COMn) and mirrors its
window to it (APPLY_REMOTE=fossil). This script plays the caller on the
pseudo-terminal's other side.

  serial_session.py BITS PREFIX DOOR RECORDS CASE
CASE form: the caller answers the form over the line; the door ends with 0
and applys.txt holds the block the Linux build writes for these answers.
CASE hangup: the caller hangs up after the first answer; the door ends
with 255 and appends nothing.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

PROMPTS = [b"Handle:", b"Nombre:", b"Tel...:", b"Board.:", b"Grupos:", b"Oficio:", b"ZVK:", b"Otros.:"]
ANSWERS = [b"Zorro", b"Juan Pe\xa4a", b"555-0101", b"La Cueva", b"ninguno", b"sysop", b"porque s\xa1", b"fin"]
LABELS = [b"Handle:", b"Nombre:", b"Tel:", b"Board:", b"Grupos:", b"Oficio:", b"Razones:", b"Otros:"]


def reference_block():
    block = b"-" * 55 + b"\r\n"
    for label, answer in zip(LABELS, ANSWERS):
        block += label + b"\r\n" + answer + b"\r\n"
    return block + b"- End Of Apply Of: " + ANSWERS[0] + b" -\r\n"


def claim_com(prefix, device):
    """A COM name of the prefix of its own, pointing at device."""
    devices = os.path.join(prefix, "dosdevices")
    for n in range(20 + os.getpid() % 100, 250):
        link = os.path.join(devices, "com%d" % n)
        try:
            os.symlink(device, link)
            return n, link
        except FileExistsError:
            continue
    sys.exit("serial_session.py: no free COM name in " + devices)


class Caller:
    def __init__(self, master):
        self.master = master
        self.received = b""

    def wait_for(self, text, seconds, start=0):
        end = time.monotonic() + seconds
        while text not in self.received[start:]:
            left = end - time.monotonic()
            if left <= 0:
                return -1
            ready, _, _ = select.select([self.master], [], [], min(left, 0.2))
            if ready:
                try:
                    self.received += os.read(self.master, 4096)
                except OSError:  # the door has not opened the port yet
                    time.sleep(0.05)
        return self.received.index(text, start)

    def send(self, data):
        os.write(self.master, data)


def wait_exit(status, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(status) and open(status).read().strip():
            return int(open(status).read())
        time.sleep(0.1)
    return None


def main():
    bits, prefix, door, records, case = sys.argv[1:6]
    loader = "/usr/lib/wine/wine64" if bits == "64" else "/usr/lib/wine/wine"
    if shutil.which("tmux") is None:
        sys.exit("serial_session.py: tmux is missing: install the Debian package tmux")
    work = tempfile.mkdtemp()
    socket = "apply-serial-%d" % os.getpid()
    master, slave = pty.openpty()
    tty.setraw(slave)
    n, link = claim_com(prefix, os.ttyname(slave))
    try:
        dos = "Z:" + work.replace("/", "\\")
        subprocess.run([records, "write", work, "1", "dropFileDir=" + dos, "captureDir=" + dos,
                        "callerName=Juan Perez", "conferenceAccess=zvk", "securityLevel=10", "timeAllowed=60m",
                        "statusBarOn=1", "emulation=ANS", "localSession=0", "fossilPort=1", "modemSpeed=38400",
                        "connectBaud=38400", "parity=N", "dataBits=8", "stopBits=1"], check=True)
        status = os.path.join(work, "status")
        command = ("cd '%s' && env WINEPREFIX='%s' WINEDEBUG=-all SYSTEM='%s' APPLY_FOSSIL=1=COM%d "
                   "APPLY_REMOTE=fossil '%s' '%s' 1; echo $? >'%s'; sleep 60") % (work, prefix, dos, n, loader, door,
                                                                                   status)
        subprocess.run(["tmux", "-L", socket, "new-session", "-d", "-s", "s", "-x", "80", "-y", "25", command],
                       check=True)
        caller = Caller(master)
        at = 0
        for q, (prompt, answer) in enumerate(zip(PROMPTS, ANSWERS)):
            at = caller.wait_for(prompt, 60 if q == 0 else 20, at)
            if at < 0:
                print("the caller never saw %r; the line carried %r" % (prompt, caller.received[-400:]))
                return 1
            at += 1
            if q == 0:
                os.close(slave)  # the door has the port open: the caller's side alone is ours
                slave = -1
            if case == "hangup" and q == 1:
                os.close(master)
                master = -1
                started = time.monotonic()
                code = wait_exit(status, 30)
                if code != 255:
                    print("after the hang-up the door ended with %s, not 255" % code)
                    return 1
                if os.path.exists(os.path.join(work, "applys.txt")) and os.path.getsize(
                        os.path.join(work, "applys.txt")) > 0:
                    print("the hang-up left a block in applys.txt")
                    return 1
                print("hang-up on COM%d: the door ended with 255 %.2f s later, nothing appended" %
                      (n, time.monotonic() - started))
                return 0
            caller.send(answer + b"\r")
        code = wait_exit(status, 30)
        if code != 0:
            print("the door ended with %s; the line carried %r" % (code, caller.received[-400:]))
            return 1
        with open(os.path.join(work, "applys.txt"), "rb") as f:
            applys = f.read()
        if applys != reference_block():
            print("applys.txt is not the block of these answers: %r" % applys)
            return 1
        print("form over COM%d: %d bytes to the caller, the block as the Linux build writes it" %
              (n, len(caller.received)))
        return 0
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
        os.unlink(link)
        for fd in (master, slave):
            if fd >= 0:
                os.close(fd)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
