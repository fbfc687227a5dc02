#!/usr/bin/env python3
"""The Windows door end to end, under Wine, with the caller on the Linux side.

The tests' Windows BBS (bbs_standin.exe) listens on 127.0.0.1, writes
DOOR32.SYS with each accepted socket's handle and starts the door's command
line with the socket inherited: applydoor-run.exe, which starts applydoor.exe.
This script is the caller, a plain socket client that answers the form as a
person at a telnet client would, and checks what the run left: the block in
applys.txt byte for byte the one the Linux build writes for the same keys, the
run log's line, the BBS's own line on the connection after the door.

  door_e2e.py CASE BITS PREFIX STANDIN DOOR_TREE LINUX_TREE [README]

CASE: form, hangup, two-nodes, launcher-settings, refused, readme-mystic or
readme-synchronet. BITS is the
stand-in's (64 or 32); DOOR_TREE the Windows tree whose applydoor-run.exe and
applydoor.exe it starts (the other bitness's for the crossed cases);
LINUX_TREE the Linux build, whose applylocal writes the reference block.
"""
import os
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PROMPTS = [b"Handle:", b"Nombre:", b"Tel...:", b"Board.:", b"Grupos:", b"Oficio:", b"ZVK:", b"Otros.:"]
# CP437 letters: A4h is n with tilde, A1h i with acute.
ANSWERS = [b"Zorro", b"Juan Pe\xa4a", b"555-0101", b"La Cueva", b"ninguno", b"sysop", b"porque s\xa1", b"fin"]
# FFh is a letter of CP437 too: on the wire the telnet caller doubles it.
OTHER_ANSWERS = [b"Lobo", b"Ana Perez", b"555-0202", b"El Nido", b"dos", b"coder", b"para ver", b"nada\xffmas"]
WAIT = 60  # seconds for anything the programs show; a slow machine only takes longer
HERE = os.path.dirname(os.path.abspath(__file__))


def fail(why):
    print("door_e2e.py: " + why)
    sys.exit(1)


def windows_path(path):
    """The path as Wine shows it: drive Z: is /."""
    return "Z:" + path.replace("/", "\\")


# What Debian's telnet answers to the door's offers (WILL ECHO, WILL SGA,
# WILL BINARY, DO BINARY).
AGREED = bytes([255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0])


class Caller:
    """A caller on the Linux side: by default a client that never answers a
    negotiation and ends a line with CR LF; with `telnet`, one that agrees
    to the door's offers as Debian's telnet does, ends a line with CR NUL and
    doubles the FFh of its text (IAC IAC)."""

    def __init__(self, port, telnet=False):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.got = b""
        self.pos = 0
        self.telnet = telnet
        if telnet:
            self.sock.sendall(AGREED)

    def wait_for(self, text):
        end = time.time() + WAIT
        while self.got.find(text, self.pos) < 0:
            if time.time() > end:
                fail("%r did not come within %d s; the caller got %r" % (text, WAIT, self.got[-400:]))
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                fail("the connection ended before %r; the caller got %r" % (text, self.got[-400:]))
            self.got += data
        self.pos = self.got.find(text, self.pos) + 1

    def answer(self, q, answers):
        self.wait_for(PROMPTS[q])
        if self.telnet:
            self.sock.sendall(answers[q].replace(b"\xff", b"\xff\xff") + b"\r\x00")
        else:
            self.sock.sendall(answers[q] + b"\r\n")

    def read_to_end(self):
        end = time.time() + WAIT
        while time.time() < end:
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            if not data:
                return
            self.got += data
        fail("the BBS did not end the connection within %d s" % WAIT)


class Bbs:
    """The stand-in under Wine (tests/wine.sh), in a directory of its own."""

    def __init__(self, bits, prefix, standin, work, callers, command, settings=None):
        self.work = work
        # The door's settings are the test's alone: none from this
        # process's environment.
        env = dict((k, v) for k, v in os.environ.items() if not k.startswith("APPLY_"))
        env.update(settings or {})
        self.out = open(os.path.join(work, "standin.out"), "w+")
        self.proc = subprocess.Popen(
            ["bash", os.path.join(HERE, "..", "wine.sh"), bits, prefix, standin, windows_path(work), str(callers),
             command],
            stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, close_fds=True)
        end = time.time() + WAIT
        port_file = os.path.join(work, "port")
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.time() > end:
                self.out.seek(0)
                fail("the stand-in did not listen: " + self.out.read())
            time.sleep(0.05)
        self.port = int(open(port_file).read())

    def exits(self):
        """The doors' exit codes, by node, once the stand-in has ended."""
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the stand-in did not end within %d s" % WAIT)
        self.out.seek(0)
        text = self.out.read()
        codes = dict((int(n), int(c)) for n, c in re.findall(r"^node (\d+) exit (-?\d+)$", text, re.M))
        if not codes:
            fail("the stand-in reported no door: " + text)
        return codes, text


def linux_block(linux_tree, answers):
    """What the Linux build's applylocal appends for the same keys."""
    work = tempfile.mkdtemp(prefix="apply-linux-")
    try:
        env = dict(os.environ, APPLY_CHARSET="cp437")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.execve(os.path.join(linux_tree, "applylocal"), ["applylocal"], env)
        got, q = b"", 0
        end = time.time() + WAIT
        while time.time() < end:
            if q < 8 and got.find(PROMPTS[q]) >= 0:
                got = got[got.find(PROMPTS[q]) + 1:]
                os.write(fd, answers[q] + b"\r")
                q += 1
            if not select.select([fd], [], [], 0.5)[0]:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            got += data
        os.waitpid(pid, 0)
        return open(os.path.join(work, "applys.txt"), "rb").read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def log_lines(data_dir):
    path = os.path.join(data_dir, "applydoor-run.log")
    return open(path).read().splitlines() if os.path.exists(path) else []


def setup(work):
    data = os.path.join(work, "data")
    os.mkdir(data)
    config = os.path.join(work, "applydoor.conf")
    with open(config, "w") as f:
        f.write("dataDir=%s\n" % windows_path(data))
    return data, config


def standard_command(door_tree, config):
    return '"%s" -c "%s" {dir}\\DOOR32.SYS' % (windows_path(os.path.join(door_tree, "applydoor-run.exe")),
                                              windows_path(config))


def check_saved(data, expected_blocks, bbs_codes, callers):
    applys = open(os.path.join(data, "applys.txt"), "rb").read()
    blocks = sorted(expected_blocks)
    # The blocks are whole and each once, in whichever order the nodes ended.
    if len(expected_blocks) == 1:
        if applys != expected_blocks[0]:
            fail("applys.txt is %r, not the Linux build's block %r" % (applys, expected_blocks[0]))
    else:
        a, b = blocks
        if applys not in (a + b, b + a):
            fail("applys.txt is %r, not the two blocks whole, one after the other" % applys)
    for node, caller in callers.items():
        if bbs_codes.get(node) != 0:
            fail("node %d's door ended with %s, not 0" % (node, bbs_codes.get(node)))
        if b"BBS: back at the menu of node %d" % node not in caller.got:
            fail("node %d's caller did not see the BBS's line after the door: %r" % (node, caller.got[-300:]))
        if b"Your Apply has saved" not in caller.got:
            fail("node %d's caller was not told the application was saved" % node)
    lines = log_lines(data)
    for node in callers:
        if not any(re.search(r" node=%d caller=\"\w+\" duration=\d+s( terminal=\S+)? exit=0 ended=saved at=\d+$" % node,
                             line) for line in lines):
            fail("no run log line of node %d saved: %r" % (node, lines))


def case_form(args, work):
    bits, prefix, standin, door_tree, linux_tree = args[:5]
    data, config = setup(work)
    bbs = Bbs(bits, prefix, standin, work, 1, standard_command(door_tree, config))
    caller = Caller(bbs.port)
    for q in range(8):
        caller.answer(q, ANSWERS)
    caller.read_to_end()
    codes, _ = bbs.exits()
    check_saved(data, [linux_block(linux_tree, ANSWERS)], codes, {1: caller})
    # The door spoke telnet on the socket: the Linux relay's offers first.
    offers = bytes([255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 0])
    if not caller.got.startswith(offers):
        fail("the connection did not open with the relay's telnet offers: %r" % caller.got[:24])


def case_hangup(args, work):
    bits, prefix, standin, door_tree = args[:4]
    data, config = setup(work)
    bbs = Bbs(bits, prefix, standin, work, 1, standard_command(door_tree, config))
    caller = Caller(bbs.port)
    for q in range(3):
        caller.answer(q, ANSWERS)
    caller.wait_for(PROMPTS[3])
    caller.sock.close()
    hung_up = time.time()
    # The launcher writes the run's line as soon as the door has ended.
    while not log_lines(data) and time.time() < hung_up + WAIT:
        time.sleep(0.01)
    ended = time.time() - hung_up
    lines = log_lines(data)
    codes, _ = bbs.exits()
    if not lines:
        fail("the door did not end after the hang-up")
    if ended >= 1.0:
        fail("the door ended %.2f s after the hang-up, not within 1 s" % ended)
    if codes.get(1) != 255 or not re.search(r" exit=255 ended=hung up", lines[0]):
        fail("the door did not end as hung up with 255: exit %s, log %r" % (codes.get(1), lines))
    if os.path.exists(os.path.join(data, "applys.txt")) and os.path.getsize(os.path.join(data, "applys.txt")):
        fail("the hang-up left text in applys.txt")
    print("ended %.3f s after the hang-up" % ended)


def case_two_nodes(args, work):
    bits, prefix, standin, door_tree, linux_tree = args[:5]
    data, config = setup(work)
    bbs = Bbs(bits, prefix, standin, work, 2, standard_command(door_tree, config))
    first = Caller(bbs.port)
    # The first door runs when the second caller comes.
    first.wait_for(PROMPTS[0])
    first.pos = 0
    second = Caller(bbs.port, telnet=True)
    # Both doors run at once: the answers go in turn, one to each.
    for q in range(8):
        first.answer(q, ANSWERS)
        second.answer(q, OTHER_ANSWERS)
    first.read_to_end()
    second.read_to_end()
    codes, _ = bbs.exits()
    # The echo of the typed FFh goes out as IAC IAC.
    if b"nada\xff\xffmas" not in second.got:
        fail("the door's echo of FFh was not doubled on the wire: %r" % second.got[-300:])
    check_saved(data, [linux_block(linux_tree, ANSWERS), linux_block(linux_tree, OTHER_ANSWERS)], codes,
                {1: first, 2: second})


def door_report(path):
    return dict(line.split("=", 1) for line in open(path).read().splitlines())


def case_launcher_settings(args, work):
    """The door's command line, directory and environment as the launcher
    sets them (report_door.exe instead of applydoor.exe), and the records."""
    bits, prefix, standin, door_tree = args[:4]
    report_door = windows_path(os.path.join(os.path.dirname(standin), "report_door.exe"))
    for options, config_lines, expected in [
        ("", [], {"APPLY_IDLE_SECONDS": "300", "APPLY_TIME_LIMIT": "on", "APPLY_CHARSET": "auto:cp437"}),
        # The configuration's settings under the defaults' place, the
        # options over everything.
        ("--idle 60 --time-limit off", ["APPLY_CHARSET=utf8", "APPLY_IDLE_SECONDS=5"],
         {"APPLY_IDLE_SECONDS": "60", "APPLY_TIME_LIMIT": "off", "APPLY_CHARSET": "utf8"}),
    ]:
        run = tempfile.mkdtemp(dir=work)
        data, config = setup(run)
        with open(config, "a") as f:
            f.write("door=%s\n" % report_door + "".join(line + "\n" for line in config_lines))
        command = '"%s" -c "%s" %s {dir}\\DOOR32.SYS' % (
            windows_path(os.path.join(door_tree, "applydoor-run.exe")), windows_path(config), options)
        bbs = Bbs(bits, prefix, standin, run, 1, command)
        caller = Caller(bbs.port)
        caller.read_to_end()
        codes, text = bbs.exits()
        if codes.get(1) != 0:
            fail("the launcher with report_door ended with %s: %s" % (codes.get(1), text))
        got = door_report(os.path.join(data, "door-env.txt"))
        drop = open(os.path.join(run, "node1", "DOOR32.SYS"), "rb").read().split(b"\r\n")
        node_dir = os.path.join(data, "node1")
        want = dict(expected, arg1="1", cwd=windows_path(data), SYSTEM=windows_path(node_dir),
                    APPLY_SOCKET=drop[1].decode())
        for name, value in want.items():
            if got.get(name, "").lower() != value.lower():
                fail("options %r: the door got %s=%r, not %r (all: %r)" % (options, name, got.get(name), value, got))
        if "APPLY_REPORT_FD" not in got:
            fail("the door got no report channel: %r" % got)
        for name, size in (("CONFIG.1", 10000), ("HVDOOR.1", 1453)):
            path = os.path.join(node_dir, name)
            if not os.path.exists(path) or os.path.getsize(path) != size:
                fail("%s is not a record of %d bytes" % (path, size))
        if b"Zorro" not in open(os.path.join(node_dir, "HVDOOR.1"), "rb").read():
            fail("HVDOOR.1 does not name the caller from DOOR32.SYS")
        if b"BBS: back at the menu of node 1" not in caller.got:
            fail("the caller did not get back to the BBS: %r" % caller.got)

def case_refused(args, work):
    """Runs refused before the door: the exit code, the sysop's line, the
    run log's line, and one line for the caller on the socket."""
    bits, prefix, standin, door_tree = args[:4]
    launcher = windows_path(os.path.join(door_tree, "applydoor-run.exe"))
    log = os.path.join(work, "refused.log")
    config = os.path.join(work, "applydoor.conf")
    with open(config, "w") as f:
        f.write("dataDir=%s\nlog=%s\n" % (windows_path(os.path.join(work, "missing")), windows_path(log)))
    for command, code, said, logged in [
        ('"%s" -c "%s" {dir}\\DOOR32.SYS' % (launcher, windows_path(config)), 1,
         "applydoor-run: data directory ", "exit=1 ended=refused at start-up: data directory "),
        ('"%s" --bogus {dir}\\DOOR32.SYS' % launcher, 2, "applydoor-run: --bogus: unknown option", None),
    ]:
        run = tempfile.mkdtemp(dir=work)
        bbs = Bbs(bits, prefix, standin, run, 1, command)
        caller = Caller(bbs.port)
        caller.read_to_end()
        codes, text = bbs.exits()
        if codes.get(1) != code or said not in text:
            fail("%s: exit %s, not %d, or no %r in %r" % (command, codes.get(1), code, said, text))
        told = b"This door cannot start now; the sysop has been told why." in caller.got
        if logged is not None:
            lines = open(log).read().splitlines() if os.path.exists(log) else []
            if len(lines) != 1 or logged not in lines[0] or "node=1 caller=\"Zorro\"" not in lines[0]:
                fail("the refused run's log is %r, not one line with %r" % (lines, logged))
            if not told:
                fail("the caller was not told the door cannot start: %r" % caller.got)
        elif told:
            fail("a wrong command line told the caller more than the BBS did: %r" % caller.got)
        if b"BBS: back at the menu of node 1" not in caller.got:
            fail("the caller did not get back to the BBS: %r" % caller.got)
    # ENiGMA's DOOR32.SYS: comm type 2 with the handle -1, "none". Refused with
    # a line that says so, and with no Winsock error for a call never made.
    drop = os.path.join(work, "enigma")
    os.mkdir(drop)
    shutil.copy(os.path.join(HERE, "..", "fixtures", "realdrops", "enigma", "DOOR32-stdio", "door32.sys"),
                os.path.join(drop, "DOOR32.SYS"))
    data, config = setup(tempfile.mkdtemp(dir=work))
    command = '"%s" -c "%s" %s' % (launcher, windows_path(config), windows_path(os.path.join(drop, "DOOR32.SYS")))
    bbs = Bbs(bits, prefix, standin, tempfile.mkdtemp(dir=work), 1, command)
    caller = Caller(bbs.port)
    caller.read_to_end()
    codes, text = bbs.exits()
    said = "applydoor-run: DOOR32.SYS line 2: handle -1 names no socket"
    if codes.get(1) != 1 or said not in text or "Winsock error" in text:
        fail("a DOOR32.SYS with handle -1: exit %s, not 1, or no %r (and no Winsock error) in %r"
             % (codes.get(1), said, text))
    if b"BBS: back at the menu of node 1" not in caller.got:
        fail("the caller did not get back to the BBS: %r" % caller.got)


def readme_command(readme, bbs_name):
    """The indented line after the README's <!-- windows-door: NAME --> mark."""
    lines = open(readme).read().splitlines()
    mark = "<!-- windows-door: %s -->" % bbs_name
    if mark not in lines:
        fail("the README has no %s" % mark)
    for line in lines[lines.index(mark) + 1:]:
        if line.startswith("    ") and line.strip():
            return line.strip()
    fail("no indented command line after %s" % mark)


def case_readme(args, work, bbs_name):
    bits, prefix, standin, door_tree, linux_tree, readme = args[:6]
    data, config = setup(work)
    command = readme_command(readme, bbs_name)
    # The program where the README puts it is this tree's; the BBS's codes
    # as that BBS fills them: Mystic's %P and Synchronet's %n are the node's
    # directory with its closing backslash, %N and %# the node number.
    exe = re.search(r"^(\S+\\applydoor-run\.exe)", command)
    if not exe:
        fail("the %s command line names no ...\\applydoor-run.exe: %s" % (bbs_name, command))
    command = command.replace(exe.group(1), '"%s"' % windows_path(os.path.join(door_tree, "applydoor-run.exe")))
    codes = {"mystic": {"%P": "{dir}\\", "%N": "{node}"}, "synchronet": {"%n": "{dir}\\", "%#": "{node}"}}[bbs_name]
    for code, value in codes.items():
        command = command.replace(code, value)
    if "%" in command:
        fail("the %s command line has a code the test does not know: %s" % (bbs_name, command))
    # The sysop's configuration names the data directory (README: beside the
    # program, or APPLY_RUN_CONFIG).
    bbs = Bbs(bits, prefix, standin, work, 1, command, {"APPLY_RUN_CONFIG": windows_path(config)})
    caller = Caller(bbs.port)
    for q in range(8):
        caller.answer(q, ANSWERS)
    caller.read_to_end()
    codes, _ = bbs.exits()
    check_saved(data, [linux_block(linux_tree, ANSWERS)], codes, {1: caller})


def main():
    if len(sys.argv) < 7:
        fail("usage: door_e2e.py CASE BITS PREFIX STANDIN DOOR_TREE LINUX_TREE [README]")
    case, args = sys.argv[1], sys.argv[2:]
    work = tempfile.mkdtemp(prefix="apply-windoor-")
    try:
        if case == "form":
            case_form(args, work)
        elif case == "hangup":
            case_hangup(args, work)
        elif case == "two-nodes":
            case_two_nodes(args, work)
        elif case == "launcher-settings":
            case_launcher_settings(args, work)
        elif case == "refused":
            case_refused(args, work)
        elif case in ("readme-mystic", "readme-synchronet"):
            case_readme(args, work, case[len("readme-"):])
        else:
            fail("no case " + case)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("door_e2e.py %s: passed" % case)


if __name__ == "__main__":
    main()
