#!/usr/bin/python3
# The renderer's bytes in the VT profile replayed on pyte, a terminal
# emulator of its own (Debian's python3-pyte): after every paint of a door's
# session (paint_trace) the emulator's screen must hold video memory's
# glyphs and colours, and its cursor be where the console's is; the rows it
# has past the screen's stay blank. Each case is a kind of terminal the
# renderer can be told of and a session.
#   vt_emulator_check.py PAINT_TRACE
# Exits 77 (skipped) without pyte.
import subprocess
import sys

try:
    import pyte
except ImportError:
    print("vt_emulator_check: python3-pyte is not installed", file=sys.stderr)
    sys.exit(77)

ANSI = [0, 4, 2, 6, 1, 5, 3, 7]  # DOS colour numbers in ANSI's order
NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]

# pyte keeps brightness as bold and has no blink: the colours themselves
# are compared.
def fg_of(attr):
    f = attr & 0x0F
    return "default" if f == 7 else NAMES[ANSI[f & 7]]


def bg_of(attr):
    b = (attr >> 4) & 7
    return "default" if b == 0 else NAMES[ANSI[b]]


CASES = [
    # name, columns, rows, answer length, height known, extra rows, bar
    ("height unknown, 80x25", 80, 25, 0, 0, 0, 1),
    ("height known, 80x25", 80, 25, 0, 1, 0, 1),
    ("height known, answers wrapping on the bottom row", 80, 25, 126, 1, 0, 1),
    ("height unknown, answers wrapping on the bottom row", 80, 25, 126, 0, 0, 1),
    ("height known, 40x25", 40, 25, 0, 1, 0, 1),
    ("two rows more than the screen, 80x25", 80, 25, 0, 1, 2, 1),
    ("two rows more than the screen, height not told", 80, 25, 126, 0, 2, 1),
    ("no bar, height known", 80, 25, 126, 1, 0, 0),
    ("no bar, two rows more than the screen, height not told", 80, 25, 126, 0, 2, 0),
]


def check(trace, name, args):
    out = subprocess.run([trace] + [str(a) for a in args], check=True, capture_output=True, text=True).stdout
    screen = stream = None
    expected = {}
    cursor = (1, 1)
    paints = 0
    for line in out.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "S":
            columns, rows, term_rows = (int(v) for v in rest.split())
            screen = pyte.Screen(columns, term_rows)
            stream = pyte.ByteStream(screen)
        elif kind == "D":
            x, y, cp, attr = rest.split()
            expected[(int(x), int(y))] = (chr(int(cp, 16)), int(attr, 16))
        elif kind == "C":
            cursor = tuple(int(v) for v in rest.split())
        elif kind == "P":
            stream.feed(bytes.fromhex(rest))
            paints += 1
            where = "%s: paint %d" % (name, paints)
            got = (screen.cursor.x + 1, screen.cursor.y + 1)
            if got != cursor:
                return "%s: cursor at %s, the console's at %s" % (where, got, cursor)
            for (x, y), (glyph, attr) in expected.items():
                cell = screen.buffer[y - 1][x - 1]
                if glyph in (" ", "\0"):
                    same = cell.data == " " and cell.bg == bg_of(attr)
                else:
                    same = cell.data == glyph and cell.fg == fg_of(attr) and cell.bg == bg_of(attr)
                if not same:
                    return "%s: cell %d,%d is %r %s/%s, memory holds %r %s/%s" % (
                        where, x, y, cell.data, cell.fg, cell.bg, glyph, fg_of(attr), bg_of(attr))
            for y in range(rows, term_rows):
                if any(screen.buffer[y][x].data != " " for x in range(columns)):
                    return "%s: a glyph on row %d, past the screen" % (where, y + 1)
    if paints == 0:
        return "%s: no paint" % name
    return None


def main():
    trace = sys.argv[1]
    failures = []
    for name, *args in CASES:
        failure = check(trace, name, args)
        print(failure or "%s: every paint as video memory" % name)
        if failure:
            failures.append(failure)
    return 1 if failures else 0


sys.exit(main())
