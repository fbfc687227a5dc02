// The terminal key decoder: input bytes, each with the time it arrived, to
// BIOS-style key words (scan code high, character code low). Escape
// sequences (CSI, SS3) become keys without a character code; a lone Esc is
// the Esc key once nothing has followed it for kEscDelayMs. Esc and another
// byte in one burst (within kAltWindowMs) is how these terminals send
// Alt+key: a PC keyboard gives such a key no character code, so it yields
// nothing at all.
//
// A well-formed UTF-8 character (2 to 4 bytes, no overlong form, no
// surrogate) is that character's CP437 code, or nothing when CP437 has no
// glyph for it; any other byte of 80h and above is a CP437 character of its
// own. A caller's terminal may send either, whatever the door's output
// charset, so the rule is the same for every caller. A lead byte is held
// until its character is complete or broken, however long that takes (a
// slow line may split a character anywhere); a broken one gives each held
// byte as its CP437 character, and the byte that broke it then counts as
// any other. Input that ends drops a held character.
//
// A NUL straight after a CR is the telnet line end (CR NUL), which a BBS
// terminal sends for Enter, and is dropped in either profile: the telnet
// layer passes it on, and this is the one place that takes it.
//
// An ANSI-BBS terminal sends keys its own way: in "doorway" mode an
// extended key is NUL and its PC scan code (F1 is 00h 3Bh), and its Alt
// keys come as doorway pairs too, so there an Esc followed by a key is two
// keys.
#pragma once

#include <stdint.h>

#include "platform/ansi/key_queue.h"
#include "platform/ansi/profile.h"

// Ctrl-C: the decoder's Ctrl-Break, never a key word of its own.
constexpr uint16_t kBreakMark = 0x0000;

constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyEnter = 0x1C0D;

// The BIOS scan code of a key that types this ASCII byte (0 when none).
uint8_t ScanCodeFor(uint8_t ascii);

class KeyDecoder {
public:
    static constexpr uint32_t kEscDelayMs = 40;
    // A terminal writes Alt+key as one burst, so both bytes normally come in
    // one read; the window also covers a burst the host hands over in two
    // reads and one character time at 2400 bit/s. No typist follows Esc with
    // another key this fast.
    static constexpr uint32_t kAltWindowMs = 5;
    static constexpr int kQueueSize = 64;

    explicit constexpr KeyDecoder(TerminalProfile profile = TerminalProfile::Vt) : profile_(profile) {}
    void SetProfile(TerminalProfile profile) { profile_ = profile; }

    void Feed(uint8_t b, uint32_t nowMs);
    // Time has passed: an Esc with nothing after it becomes the Esc key; an
    // unfinished sequence is dropped.
    void Tick(uint32_t nowMs);
    // Input has ended: settles whatever is pending as Tick does, and drops
    // a held UTF-8 character.
    void Finish();
    // Milliseconds until Tick has something to settle; -1 when nothing waits
    // (a doorway NUL waits for its scan code, and a UTF-8 character for
    // the rest of its bytes, however long that takes).
    int32_t WaitMs(uint32_t nowMs) const;
    // An Esc or a sequence waits for time to pass.
    bool Pending() const { return state_ != State::Ground && state_ != State::Doorway && state_ != State::Utf8; }

    // Decoded keys, oldest first (kBreakMark for Ctrl-C).
    bool Pop(uint16_t& key);
    // Cursor-position reports still to come from a query whose wait is
    // over: the next `count` ESC [ row ; column R are dropped, not read as
    // a modified F3.
    void ExpectReports(uint8_t count) { reportsDue_ = count; }

private:
    enum class State : uint8_t { Ground, Esc, Csi, CsiLinux, Ss3, Utf8, Doorway };

    void Ground(uint8_t b);
    void Emit(uint16_t key);
    void Settle();
    void DecodeCsi(uint8_t final);
    void DecodeSs3(uint8_t final);
    bool DecodeLetterKey(uint8_t final, uint16_t mod);
    void StartSequence(State s);
    bool StartUtf8(uint8_t lead);
    void BreakUtf8();
    void AltKey(uint8_t b);

    TerminalProfile profile_;
    State state_ = State::Ground;
    bool afterCr_ = false;  // the byte before was a CR
    uint32_t startMs_ = 0;  // when the latest byte of what is pending arrived
    // CSI parameters.
    uint16_t params_[4] = {};
    uint8_t paramCount_ = 0;
    uint8_t reportsDue_ = 0;
    uint8_t length_ = 0;
    bool private_ = false;
    // Esc came straight after an Esc (Alt+Esc, or Alt before a sequence).
    bool altEsc_ = false;
    // UTF-8: the bytes so far, how many more, the range the next one is in.
    uint8_t held_[3] = {};
    uint8_t heldCount_ = 0;
    uint8_t need_ = 0;
    uint8_t nextLow_ = 0x80;
    uint8_t nextHigh_ = 0xBF;
    uint32_t codePoint_ = 0;
    bool dropChar_ = false;  // the character is the second half of Alt+key
    KeyQueue<kQueueSize> queue_;
};
