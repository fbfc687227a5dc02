// A door's session through the real console, painted by the renderer: a
// status bar of two rows stored straight into video memory, a window under
// it cleared (or no bar, the window the whole screen), a banner, prompts and answers typed key by key (long answers
// wrap, on the bottom row too), the bar changed between answers, closing
// lines. After every paint the observer gets the bytes it sent; video
// memory then holds what the terminal must show.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/ansi/renderer.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"

struct DoorSessionSetup {
    int columns = 80, rows = 25;
    int answerLength = 0;  // 0: short answers
    bool bar = true;       // false: the window is the whole screen
    Charset charset = Charset::Utf8;
    TerminalProfile profile = TerminalProfile::Vt;
    TerminalCaps caps;
};

class DoorSessionBackend final : public ConsoleBackend {
public:
    Renderer renderer;
    std::deque<uint16_t> keys;
    std::string pending;
    std::function<void(const std::string&)> painted;
    uint8_t touched[kVideoSegmentBytes / 2] = {};

    void Start(uint8_t& column, uint8_t& row) override {
        column = row = 1;
        renderer.SetCursor(1, 1);
    }
    void Paint() override {
        VideoTakeTouched(touched, static_cast<uint16_t>(video.columns * video.rows));
        renderer.Paint(VideoDisplayMemory(), VideoRowBytes(), touched, console.cursorX, console.cursorY);
        painted(pending);
        pending.clear();
    }
    void Scrolled(uint8_t l, uint8_t t, uint8_t r, uint8_t b) override {
        if (l == 1 && r == video.columns) renderer.NoteScroll(t, b);
    }
    void Beep() override {}
    void Poll() override {}
    bool KeyWaiting() override { return !keys.empty(); }
    KeyRead ReadKey(uint16_t& key, bool) override {
        if (keys.empty()) return KeyRead::Gone;
        key = keys.front();
        keys.pop_front();
        return KeyRead::Key;
    }
    void DiscardKeys() override { keys.clear(); }
    void Shown(const uint8_t*, int) override {}
    void Stop() override {}
};

inline void StoreBar(int columns, int left) {
    const std::string rows[2] = {
        "Juan Perez                   SecLvl:[10 ] Left: " + std::to_string(left) + "          Flags:[AsCqf-]  523kb",
        "Buenos Aires                 CnfAxs:[ZVK] UL:1235(7)         DL:0(0)",
    };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < columns; ++x) {
            const auto at = static_cast<uint16_t>((y * columns + x) * 2);
            const auto ch = static_cast<uint8_t>(x < static_cast<int>(rows[y].size()) ? rows[y][x] : ' ');
            VideoPoke(kColourTextSegment, at, ch);
            VideoPoke(kColourTextSegment, static_cast<uint16_t>(at + 1), y == 0 && x < 10 ? 0x9F : 0x1F);
        }
    }
}

inline void RunDoorSession(const DoorSessionSetup& setup, const std::function<void(const std::string&)>& painted) {
    static DoorSessionBackend backend;
    backend.keys.clear();
    backend.pending.clear();
    backend.painted = painted;
    const auto columns = static_cast<uint16_t>(setup.columns), rows = static_cast<uint16_t>(setup.rows);
    backend.renderer.Reset(columns, rows, setup.charset, setup.profile);
    backend.renderer.SetCaps(setup.caps);
    backend.renderer.SetSink(
        [](const uint8_t* b, int n, void* self) {
            static_cast<DoorSessionBackend*>(self)->pending.append(reinterpret_cast<const char*>(b),
                                                                   static_cast<size_t>(n));
        },
        &backend);
    VideoSetScreen(columns, rows);
    console = ConsoleState{};
    SetConsoleBackend(&backend);
    ConsoleStartup();
    if (setup.bar) {
        StoreBar(setup.columns, 60);
        SetWindow(1, 3, static_cast<uint8_t>(columns), static_cast<uint8_t>(rows));
    }
    console.textAttribute = 0x07;
    ClearWindow();
    const char* const banner[] = {
        "               V e l m o r  T e s h  A p p l y  v 1 . o",
        "   |  |__ | | ||  |  |  || | | || |_) ||  ||  || |_) | |_) |  |  | `' |  \xA1\xA6\xBD\xD6",
        "                 Code: Corvalen   Gfx: Corvalen",
    };
    for (const char* line : banner) WriteLine(line);
    const char* const prompts[] = {"\xD6 Handle:", "\xD6 Nombre:", "\xD6 Tel...:",  "\xD6 Board.:",
                                   "\xD6 Grupos:", "\xD6 Oficio:", "\xD6 Razones:", "\xD6 Otros.:"};
    const char* const answers[] = {"Corvalen",    "Juan Pe\244a", "555-1234",     "La Caverna",
                                   "ZVK, Velmor", "Programador",  "El arte ANSI", "Nada m\xA0s"};
    for (int q = 0; q < 8; ++q) {
        console.textAttribute = 0x0E;
        WriteLine(prompts[q]);
        console.textAttribute = 0x07;
        std::string answer = answers[q];
        while (static_cast<int>(answer.size()) < setup.answerLength) answer += std::string(" ") + answers[q];
        if (setup.answerLength > 0) answer.resize(static_cast<size_t>(setup.answerLength));
        for (unsigned char c : answer) backend.keys.push_back(c);
        backend.keys.push_back(0x1C0D);
        PString typed;
        ReadLine(typed);
        if (setup.bar && q % 3 == 2) StoreBar(setup.columns, 60 - q);
    }
    for (const char* line : {"\xAF Your Apply has saved. \xAF", "Bye!", "", ""}) WriteLine(line);
    ConsoleFlush();
    SetConsoleBackend(nullptr);
}
