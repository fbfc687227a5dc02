// Bytes the renderer sends for a reference session (a banner-sized text, a
// screen clear, eight prompt and answer lines typed key by key) against the
// floor: the visible text's bytes in the terminal's encoding plus CR LF per
// line. Also the echo of typed characters against their own bytes. Each
// charset and terminal profile is measured; a door session (a status bar
// over the window, which scrolls at its bottom) is measured as well.
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/ansi/probe.h"
#include "platform/ansi/renderer.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"

namespace {

struct Counts {
    long sent = 0;
};

class BenchBackend final : public ConsoleBackend {
public:
    Renderer renderer;
    Counts counts;
    std::deque<uint16_t> keys;
    long echoSent = 0, echoFloor = 0;
    bool inEcho = false;
    long markSent = 0;
    uint8_t lastKey = 0;

    void Start(uint8_t& column, uint8_t& row) override {
        column = row = 1;
        renderer.SetCursor(1, 1);
    }
    void Paint() override {
        renderer.Paint(VideoDisplayMemory(), VideoRowBytes(), video.touched, console.cursorX, console.cursorY);
    }
    void Scrolled(uint8_t l, uint8_t t, uint8_t r, uint8_t b) override {
        if (l == 1 && r == video.columns) renderer.NoteScroll(t, b);
    }
    void Beep() override {}
    void Poll() override {}
    bool KeyWaiting() override { return !keys.empty(); }
    KeyRead ReadKey(uint16_t& key, bool) override {
        CloseEcho();
        if (keys.empty()) return KeyRead::Gone;
        key = keys.front();
        keys.pop_front();
        lastKey = static_cast<uint8_t>(key);
        // A printable key's echo: everything sent until the next key read.
        if (lastKey >= 0x20) {
            inEcho = true;
            markSent = counts.sent;
            uint8_t g[3];
            echoFloor += renderer.CellBytes(lastKey, g);
        }
        return KeyRead::Key;
    }
    void CloseEcho() {
        if (inEcho) echoSent += counts.sent - markSent;
        inEcho = false;
    }
    void DiscardKeys() override { keys.clear(); }
    void Shown(const uint8_t*, int) override {}
    void Stop() override {}
};

const char* const kBanner[] = {
    "               V e l m o r  T e s h  A p p l y  v 1 . o",
    "     _____ ___  __    __   ___  ____    ____  ____  ____  __    _  _",
    "    /  __//   \\|  |  |  | /   \\|  _ \\  /    \\|  _ \\|  _ \\|  |  | || |  \xA1\xA6\xBD\xD6",
    "   |  |__ | | ||  |  |  || | | || |_) ||  ||  || |_) | |_) |  |  | `' |  \xA1\xA6\xBD\xD6",
    "   |__   || | ||  |__|  || | | ||  _ < |  __  ||  __/|  __/|  |__ \\  /   \xA1\xA6\xBD\xD6",
    "   ___|  ||___/|_____|__| \\___/ |_| \\_\\|_|  |_||_|   |_|   |_____| |_|  \xA1\xA6\xBD\xD6",
    "                 Code: Corvalen   Gfx: Corvalen",
    " ",
};
const char* const kPrompts[] = {
    "\xD6 Handle:",
    "\xD6 Nombre:",
    "\xD6 Tel...:",
    "\xD6 Board.:",
    "\xD6 Grupos:",
    "\xD6 Oficio:",
    "\xD6 Razones por las que te queres adherir a ZVK:",
    "\xD6 Otros.:",
};
const char* const kAnswers[] = {
    "Corvalen",
    "Juan Pe\244a",
    "555-1234",
    "La Caverna BBS",
    "ZVK, Velmor",
    "Programador",
    "Porque me gusta el arte ANSI y la escena",
    "Nada m\xA0s",
};

long FloorOf(const std::string& text, const Renderer& r) {
    long n = 2;  // CR LF
    uint8_t g[3];
    for (unsigned char c : text) n += r.CellBytes(c, g);
    return n;
}

// The door's status bar: two rows of cells stored straight into video
// memory, in bright white on blue with the caller's name blinking.
long PaintBar(const Renderer& r, int columns) {
    const char* const rows[2] = {
        "Juan Perez                   SecLvl:[10 ] Left: 60          Flags:[AsCqf-]  523kb",
        "Buenos Aires                 CnfAxs:[ZVK] UL:1235(7)         DL:0(0)            ",
    };
    long floor = 0;
    uint8_t g[3];
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < columns; ++x) {
            const uint16_t at = static_cast<uint16_t>((y * columns + x) * 2);
            const uint8_t ch = x < 80 ? static_cast<uint8_t>(rows[y][x]) : ' ';
            VideoPoke(kColourTextSegment, at, ch);
            VideoPoke(kColourTextSegment, static_cast<uint16_t>(at + 1), y == 0 && x < 28 ? 0x9F : 0x1F);
            floor += r.CellBytes(ch, g);
        }
    }
    return floor;
}

BenchBackend& TheBackend() {
    static BenchBackend backend;
    return backend;
}

// A terminal as the renderer is told of it.
struct Terminal {
    const char* name;
    TerminalCaps caps;
};

struct Session {
    const char* name;
    int columns, rows;
    int answerLength;  // 0: the reference answers
};

struct Result {
    long sent, floor;
};

// door: the bar over a window from row 3 and a few closing lines more than
// the window holds, so that it scrolls under the bar. Answers of
// answerLength characters wrap, on the bottom row too.
Result Run(Charset cs, TerminalProfile profile, const TerminalCaps& caps, const Session& session, bool door) {
    BenchBackend& backend = TheBackend();
    backend = BenchBackend{};
    const auto columns = static_cast<uint16_t>(session.columns), rows = static_cast<uint16_t>(session.rows);
    backend.renderer.Reset(columns, rows, cs, profile);
    backend.renderer.SetCaps(caps);
    backend.renderer.SetSink([](const uint8_t*, int n, void* c) { static_cast<Counts*>(c)->sent += n; },
                             &backend.counts);
    VideoSetScreen(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows));
    console = ConsoleState{};
    SetConsoleBackend(&backend);
    ConsoleStartup();

    long floor = 0;
    if (door) {
        floor += PaintBar(backend.renderer, columns);
        SetWindow(1, 3, static_cast<uint8_t>(columns), static_cast<uint8_t>(rows));
    }
    ClearWindow();
    for (const char* line : kBanner) {
        WriteLine(line);
        floor += FloorOf(line, backend.renderer);
    }
    for (int q = 0; q < 8; ++q) {
        WriteLine(kPrompts[q]);
        floor += FloorOf(kPrompts[q], backend.renderer);
        std::string answer = kAnswers[q];
        if (session.answerLength > 0) {
            while (static_cast<int>(answer.size()) < session.answerLength) answer += std::string(" ") + kAnswers[q];
            answer.resize(static_cast<size_t>(session.answerLength));
        }
        for (unsigned char c : answer) backend.keys.push_back(c);
        backend.keys.push_back(0x1C0D);
        PString typed;
        ReadLine(typed);
        backend.CloseEcho();
        floor += FloorOf(answer, backend.renderer);
    }
    if (door) {
        for (const char* line : {"\xAF Your Apply has saved. Wait for response. \xAF", "Bye!", "", ""}) {
            WriteLine(line);
            floor += FloorOf(line, backend.renderer);
        }
    }
    ConsoleFlush();
    SetConsoleBackend(nullptr);
    return Result{backend.counts.sent, floor};
}

double Ratio(long a, long b) { return static_cast<double>(a) / static_cast<double>(b); }

}  // namespace

int main() {
    const struct {
        Charset cs;
        TerminalProfile profile;
        const char* name;
    } runs[] = {
        {Charset::Utf8, TerminalProfile::Vt, "utf8 vt"},
        {Charset::Cp437, TerminalProfile::Vt, "cp437 vt"},
        {Charset::Cp437, TerminalProfile::AnsiBbs, "cp437 ansi-bbs"},
    };
    const Session reference{"80x25", 80, 25, 0};
    for (const auto& r : runs) {
        const Result res = Run(r.cs, r.profile, {}, reference, false);
        std::printf("%-17s session: sent %ld bytes, floor %ld, ratio %.3f (target <= 1.25)\n", r.name, res.sent,
                    res.floor, Ratio(res.sent, res.floor));
        std::printf("%-17s echo: sent %ld bytes for typed characters of %ld bytes, ratio %.3f (target 1.0)\n", r.name,
                    TheBackend().echoSent, TheBackend().echoFloor,
                    Ratio(TheBackend().echoSent, TheBackend().echoFloor));
    }
    // The door sessions, for each kind of terminal a start-up query can
    // find, and one that never answers it (what is assumed then). The
    // query's own bytes go once, before the session: its first burst alone
    // to a terminal that never answers, all of it to one that answers; the
    // last figure counts them in.
    uint8_t query[TerminalProbe::kQueryBytes];
    const long firstBytes = TerminalProbe::FirstQuery(query), queryBytes = TerminalProbe::Query(query);
    std::printf("start-up query of the terminal: %ld bytes sent once, %ld to a terminal that never answers\n",
                queryBytes, firstBytes);
    const Session sessions[] = {
        {"80x25", 80, 25, 0},
        {"80x25, 126-character answers", 80, 25, 126},
        {"40x25", 40, 25, 0},
        {"80x50", 80, 50, 0},
    };
    for (const Session& session : sessions) {
        for (const auto& r : runs) {
            const bool bbs = r.profile == TerminalProfile::AnsiBbs;
            const auto rows = static_cast<uint16_t>(session.rows), columns = static_cast<uint16_t>(session.columns);
            // What a terminal that answered is taken to be: its size known,
            // and (an ANSI-BBS one) one that may erase in black.
            const Terminal vtTerminals[] = {{"never answers", {}}, {"answered", {true, false, false, rows, columns}}};
            const Terminal bbsTerminals[] = {
                {"never answers", {}},
                {"region", {true, false, true, rows, columns}},
                {"delete-line", {false, true, true, rows, columns}},
                {"neither", {false, false, true, rows, columns}},
            };
            const Terminal* terminals = bbs ? bbsTerminals : vtTerminals;
            const int count = bbs ? 4 : 2;
            for (int t = 0; t < count; ++t) {
                const Result res = Run(r.cs, r.profile, terminals[t].caps, session, true);
                const long asked = t == 0 ? firstBytes : queryBytes;
                std::printf("%-17s door %-29s %-14s sent %5ld bytes, floor %5ld, ratio %.3f, with the query %.3f\n",
                            r.name, session.name, terminals[t].name, res.sent, res.floor, Ratio(res.sent, res.floor),
                            Ratio(res.sent + asked, res.floor));
            }
        }
    }
}
