// The console backend on the caller's terminal, a byte stream both ways:
// the key decoder, the charset and the renderer over the host's terminal
// (host.h: its modes, its input and output). Video memory is read through
// the video interface, as any backend reads it.
#pragma once

#include <stdint.h>

#include "platform/ansi/key_queue.h"
#include "platform/ansi/keys.h"
#include "platform/ansi/probe.h"
#include "platform/ansi/renderer.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/video.h"

// The one decision of the terminal's charset and profile, from the
// environment: APPLY_CHARSET, else the locale (LC_ALL, LC_CTYPE, LANG);
// APPLY_TERMINAL=ansi-bbs|vt, by default ansi-bbs on a cp437 terminal.
// Under APPLY_CHARSET=auto (or auto:NAME) the charset is the one `found`
// says, when the terminal's answers said one; else NAME, else the locale's.
// False when APPLY_TERMINAL names no profile (`charset` is set even so).
bool ChooseTerminalFromSettings(Charset& charset, TerminalProfile& profile, const TerminalFindings* found = nullptr);

class TerminalBackend final : public ConsoleBackend {
public:
    static constexpr int kKeyQueueSize = 128;
    // The bound of each of the start-up query's two bursts (probe.h), from
    // its bytes leaving to its last answer: a terminal that answers nothing
    // costs this once.
    static constexpr int kCursorReportMs = 150;

    void Start(uint8_t& column, uint8_t& row) override;
    void Paint() override;
    void Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) override;
    void Beep() override;
    void Poll() override;
    bool KeyWaiting() override { return !keys_.Empty(); }
    KeyRead ReadKey(uint16_t& key, bool wait) override;
    KeyRead ReadKeyUntil(uint16_t& key, uint32_t untilTick) override;
    void DiscardKeys() override;
    void Shown(const uint8_t*, int) override {}
    void Stop() override;
    // What the start-up query learnt (nothing: no answer, or not asked).
    const TerminalFindings& Findings() const { return found_; }

private:
    // After a stop: the modes set again, the whole screen drawn anew.
    void Resume();
    // The start-up query (probe.h), each burst within kCursorReportMs; bytes typed
    // meanwhile are kept in typed_ for the key decoder.
    void AskTerminal();
    // Reads what input there is, waiting up to waitMs (-1: until some comes).
    void ReadInput(int waitMs);
    void Feed(const uint8_t* bytes, int count);
    void TakeDecoded();
    // The screen as video memory holds it, read into screen_ and touched_
    // for the renderer.
    void PaintScreen();
    uint32_t ScreenBytes() const;

    Renderer renderer_;
    KeyDecoder decoder_;
    KeyQueue<kKeyQueueSize> keys_;
    uint32_t inputBytes_ = 0;  // bytes read from the terminal so far
    bool inputEnded_ = false;
    bool started_ = false;
    uint16_t columns_ = 0;  // the screen the renderer was started on
    uint16_t rows_ = 0;
    TerminalFindings found_;
    uint8_t typed_[64] = {};
    int typedCount_ = 0;
    // No initialisers: Start stores into them before a paint reads them, and
    // the one backend is then zero-initialised storage rather than a
    // constant image in the program's initialised data.
    uint8_t screen_[kVideoSegmentBytes];
    uint8_t touched_[kVideoSegmentBytes / 2];
};
