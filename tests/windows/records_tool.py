#!/usr/bin/env python3
"""applydoor-records.exe under Wine against the Linux build's applydoor-records.

  records_tool.py BITS PREFIX RECORDS_EXE LINUX_RECORDS

Both write a node's records from the same settings (the files must be the
same bytes), and both read the same applys.txt and run log with list, show
and export (exit code, standard output and standard error must be the same
bytes). The applications file has CP437 answers, a comma and quotes for
CSV, a line a sysop typed between two blocks and a block cut short at the
end; the run log has lines for some blocks and none for others.
"""
import os
import shutil
import subprocess
import sys
import tempfile

LABELS = [b"Handle:", b"Nombre:", b"Tel:", b"Board:", b"Grupos:", b"Oficio:", b"Razones:", b"Otros:"]
APPLICATIONS = [
    [b"Zorro", b"Juan Pe\xa4a", b"555-0101", b"La Cueva", b"ninguno", b"sysop", b"porque s\xa1", b"fin"],
    [b"tigre", b'Ana "la" Ruiz', b"555,0102", b"El Muelle", b"ansi, fido", b"10", b"me gusta", b""],
    [b"ZORRO", b"Otra Vez", b"-", b"-", b"-", b"-", b"-", b"-"],
]
SETTINGS = ["callerName=Juan Pe\\xA4a", "callerDetail=Buenos Aires", "conferenceAccess=zvk", "securityLevel=20",
            "timeAllowed=45m", "statusBarOn=1", "barColor=15", "barBackground=1", "emulation=ANS",
            "localSession=1", "modemSpeed=0", "downloadAmount=1234.5", "uploadCount=7", "parity=N"]


def block(answers):
    text = b"-" * 55 + b"\r\n"
    for label, answer in zip(LABELS, answers):
        text += label + b"\r\n" + answer + b"\r\n"
    return text + b"- End Of Apply Of: " + answers[0] + b" -\r\n"


def run(command, cwd, env=None):
    p = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                       env=env)
    return p.returncode, p.stdout, p.stderr


class Wine:
    """The Windows tool under Wine. The tool fails with a line of its own on
    standard error in some of these cases, so a failed start of Wine is told
    by the tool having written nothing at all: that is tried once more, and
    logged as tests/wine.sh logs its retries."""

    def __init__(self, bits, prefix, tool):
        self.loader = "/usr/lib/wine/wine64" if bits == "64" else "/usr/lib/wine/wine"
        self.prefix, self.tool = prefix, tool
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")

    def __call__(self, args, cwd):
        for attempt in (1, 2):
            code, out, err = run([self.loader, self.tool] + args, cwd, self.env)
            if code == 0 or out or err.startswith(b"applydoor-records") or attempt == 2:
                return code, out, err
            note = "records_tool.py: Wine did not start %s (exit %d, no output of its own): %r; trying once more" % (
                self.tool, code, err[:300])
            print(note, file=sys.stderr)
            with open(os.path.join(os.path.dirname(self.prefix), "wine-retries.log"), "a") as log:
                log.write(note + "\n")


def main():
    bits, prefix, windows_tool, linux_tool = sys.argv[1:5]
    windows = Wine(bits, prefix, windows_tool)
    work = tempfile.mkdtemp()
    failures = 0
    try:
        # The records, written by each tool into a directory of its own.
        for name, tool in (("linux", lambda args, cwd: run([linux_tool] + args, cwd)), ("windows", windows)):
            os.mkdir(os.path.join(work, name))
            code, out, err = tool(["write", name, "1"] + SETTINGS, work)
            if code != 0:
                print("%s write: exit %d: %r" % (name, code, err))
                return 1
        for record in ("CONFIG.1", "HVDOOR.1"):
            with open(os.path.join(work, "linux", record), "rb") as a, open(os.path.join(work, "windows", record),
                                                                             "rb") as b:
                if a.read() != b.read():
                    print("write: %s differs from the Linux tool's" % record)
                    failures += 1

        first, second = block(APPLICATIONS[0]), block(APPLICATIONS[1])
        hand = b"nota del sysop: llamar a Pepe\r\n"
        applys = first + hand + second + block(APPLICATIONS[2]) + block(APPLICATIONS[1])[:97]
        with open(os.path.join(work, "applys.txt"), "wb") as f:
            f.write(applys)
        with open(os.path.join(work, "run.log"), "wb") as f:
            f.write(b'2026-12-23 10:00:00 node=7 caller="z" duration=5s exit=0 ended=saved at=0\n'
                    b'2026-12-23 11:30:05 node=2 caller="t" duration=61s exit=0 ended=saved at=%d\n'
                    b'2026-12-23 12:00:00 node=3 caller="x" duration=1s exit=255 ended=hung up\n' %
                    (len(first) + len(hand)))
        commands = [
            ["list", "--log", "run.log", "applys.txt"],
            ["list", "applys.txt"],
            ["show", "--log", "run.log", "2", "applys.txt"],
            ["show", "zorro", "applys.txt"],
            ["show", "9", "applys.txt"],
            ["export", "--csv", "--log", "run.log", "applys.txt"],
            ["export", "--json", "--log", "run.log", "applys.txt"],
            ["list", "missing.txt"],
        ]
        for args in commands:
            linux = run([linux_tool] + args, work)
            got = windows(args, work)
            if linux != got:
                print("%s: the Linux tool gives %r, the Windows one %r" % (" ".join(args), linux, got))
                failures += 1
        # dump reads the records back through the door kit's own paths.
        dos = "Z:" + os.path.join(work, "windows").replace("/", "\\")
        windows(["write", "windows", "1", "dropFileDir=" + dos] + SETTINGS, work)
        code, out, err = windows(["dump", "windows", "1"], work)
        if code != 0 or b"Buenos Aires" not in out or b"2700" not in out:
            print("dump: exit %d, %r %r" % (code, out[:400], err))
            failures += 1
        if failures == 0:
            print("write, list, show, export: the Windows tool's bytes are the Linux tool's; dump reads the records")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
