// The key decoder (bytes with their arrival time to key words), the charset
// choice and the screen size from APPLY_SCREEN.
#include "platform/ansi/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ansi/key_queue.h"
#include "platform/cp437/cp437.h"
#include "platform/hosted/screen_size.h"
#include "platform/hosted_pc/video_memory.h"

namespace {

std::vector<uint16_t> Decode(const std::string& bytes) {
    KeyDecoder d;
    for (unsigned char b : bytes) d.Feed(b, 1000);
    d.Finish();
    std::vector<uint16_t> keys;
    uint16_t k;
    while (d.Pop(k)) keys.push_back(k);
    return keys;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<uint16_t> keys;
};

TEST(KeyDecoder, BytesAndSequencesGiveBiosKeys) {
    const KeyCase cases[] = {
        {"letters", "aZ", {0x1E61, 0x2C5A}},
        {"enter", "\r", {kKeyEnter}},
        {"CR NUL, the telnet line end, is one Enter", std::string("a\r\0\r\0", 5), {0x1E61, kKeyEnter, kKeyEnter}},
        {"NUL after another key is Ctrl-@", std::string("\rx\0", 3), {kKeyEnter, 0x2D78, 0x0300}},
        {"del is backspace", "\x7f", {kKeyBackspace}},
        {"ctrl-h is backspace", "\x08", {kKeyBackspace}},
        {"ctrl-c is the break mark", "\x03", {kBreakMark}},
        {"ctrl-d, ctrl-f, ctrl-z", "\x04\x06\x1a", {0x2004, 0x2106, 0x2C1A}},
        {"up", "\x1b[A", {0x4800}},
        {"down ss3", "\x1bOB", {0x5000}},
        {"ctrl-right", "\x1b[1;5C", {0x7400}},
        {"alt-left", "\x1b[1;3D", {0x9B00}},
        {"home end", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
        {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
        {"f1-f4 ss3", "\x1bOP\x1bOS", {0x3B00, 0x3E00}},
        {"f5 f10 f12", "\x1b[15~\x1b[21~\x1b[24~", {0x3F00, 0x4400, 0x8600}},
        {"shift-f1 ctrl-f5", "\x1b[1;2P\x1b[15;5~", {0x5400, 0x6200}},
        {"linux console f1", "\x1b[[A", {0x3B00}},
        {"shift-tab", "\x1b[Z", {0x0F00}},
        {"unknown sequences give nothing", "\x1b[200~\x1b[?1;2c\x1b[I\x1b[99~", {}},
        {"alt+a in one read is no key",
         "\x1b"
         "a",
         {}},
        {"alt+esc in one read is no key", "\x1b\x1b", {}},
        {"lone esc at the end of input", "x\x1b", {0x2D78, kKeyEsc}},
        {"cut sequence is dropped", "\x1b[1;", {}},
        {"utf8 n-tilde", "\xC3\xB1", {0x00A4}},
        {"utf8 box and block", "\xE2\x95\x93\xE2\x96\x88", {0x00D6, 0x00DB}},
        {"utf8 without a cp437 glyph is ignored",
         "\xE2\x82\xAC"
         "a",
         {0x1E61}},
        {"utf8 that would be a control code is ignored", "\xE2\x98\xBA", {}},
        {"utf8 house is 7Fh, a character", "\xE2\x8C\x82", {0x007F}},
        {"cp437 letters pass as they are", "\xA4\x82\x81\xFF", {0x00A4, 0x0082, 0x0081, 0x00FF}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

// Bytes as they arrive, a read at a time: {milliseconds, bytes}.
struct TimedRead {
    uint32_t at;
    std::string bytes;
};

std::vector<uint16_t> DecodeReads(const std::vector<TimedRead>& reads, TerminalProfile profile = TerminalProfile::Vt) {
    KeyDecoder d(profile);
    for (const TimedRead& r : reads) {
        d.Tick(r.at);
        for (unsigned char b : r.bytes) d.Feed(b, r.at);
    }
    d.Finish();
    std::vector<uint16_t> keys;
    uint16_t k;
    while (d.Pop(k)) keys.push_back(k);
    return keys;
}

// Alt+key is Esc and the key in one burst: the pair yields nothing, so it
// neither types nor erases. An Esc that a pause follows is the Esc key.
TEST(KeyDecoder, EscInOneBurstWithAKeyIsAltAndYieldsNothing) {
    constexpr uint32_t kAlt = KeyDecoder::kAltWindowMs;
    constexpr uint16_t a = 0x1E61, b = 0x3062, c = 0x2E63, d = 0x2064, x = 0x2D78;
    const struct {
        const char* name;
        std::vector<TimedRead> reads;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"abc alt+x d", {{0, "abc"}, {200, "\x1bx"}, {400, "d"}}, {a, b, c, d}},
        {"alt+enter does not end the line", {{0, "abc"}, {200, "\x1b\r"}}, {a, b, c}},
        {"alt+backspace, alt+tab, alt+ctrl-a", {{0, "\x1b\x7f\x1b\t\x1b\x01"}}, {}},
        {"alt+x split over two reads in the window", {{0, "\x1b"}, {kAlt, "x"}}, {}},
        {"esc, then x just after the window", {{0, "\x1b"}, {kAlt + 1, "x"}}, {kKeyEsc, x}},
        {"esc alone, then d", {{0, "abc"}, {200, "\x1b"}, {400, "d"}}, {a, b, c, kKeyEsc, d}},
        {"esc, then d before the delay ran out", {{0, "\x1b"}, {20, "d"}}, {kKeyEsc, d}},
        {"alt+n-tilde takes the whole character",
         {{0,
           "\x1b\xC3\xB1"
           "a"}},
         {a}},
        {"alt+ctrl-c is still the break", {{0, "\x1b\x03"}}, {kBreakMark}},
        {"alt before an arrow (esc esc [ A)", {{0, "\x1b\x1b[A"}}, {0x4800}},
        {"alt+esc, then x later", {{0, "\x1b\x1b"}, {100, "x"}}, {x}},
        {"esc [ split over reads stays a sequence", {{0, "\x1b"}, {12, "["}, {25, "A"}}, {0x4800}},
        {"alt+[ alone is dropped like a cut sequence", {{0, "\x1b["}, {200, "d"}}, {d}},
    };
    for (const auto& t : cases) EXPECT_EQ(DecodeReads(t.reads), t.keys) << t.name;
    EXPECT_EQ(DecodeReads({{0,
                            "\x1b\xA4"
                            "a"}}),
              std::vector<uint16_t>{a})
        << "cp437 alt+high byte";
}

// An ANSI-BBS terminal: doorway pairs for extended keys, the telnet line
// end, and Esc followed by a key taken as two keys however fast.
TEST(KeyDecoder, AnsiBbsTerminalKeys) {
    constexpr uint16_t a = 0x1E61, x = 0x2D78, semicolon = 0x273B;
    const struct {
        const char* name;
        std::vector<TimedRead> reads;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"F1 as NUL and its scan code", {{0, std::string("\0\x3b", 2)}}, {0x3B00}},
        {"up, end and Alt+X as doorway pairs", {{0, std::string("\0\x48\0\x4f\0\x2d", 6)}}, {0x4800, 0x4F00, 0x2D00}},
        {"a doorway pair split by a long pause", {{0, std::string("\0", 1)}, {500, "\x3b"}}, {0x3B00}},
        {"NUL NUL is no Ctrl-Break", {{0, std::string("\0\0", 2)}}, {0x0300}},
        {"CR NUL is one Enter", {{0, std::string("a\r\0x", 4)}}, {a, kKeyEnter, x}},
        {"CR NUL in two reads", {{0, "\r"}, {300, std::string("\0", 1)}}, {kKeyEnter}},
        {"CR NUL then an extended key", {{0, std::string("\r\0\0\x3b", 4)}}, {kKeyEnter, 0x3B00}},
        {"CR, then a NUL after another key", {{0, std::string("\rx\0\x3b", 4)}}, {kKeyEnter, x, 0x3B00}},
        {"Esc and a key in one burst are two keys", {{0, "\x1bx"}}, {kKeyEsc, x}},
        {"Esc Enter", {{0, "a\x1b\r"}}, {a, kKeyEsc, kKeyEnter}},
        {"Esc Esc", {{0, "\x1b\x1b"}}, {kKeyEsc, kKeyEsc}},
        {"Esc then a doorway pair", {{0, std::string("\x1b\0\x3b", 3)}}, {kKeyEsc, 0x3B00}},
        {"VT sequences still decode", {{0, "\x1b[A\x1bOP"}}, {0x4800, 0x3B00}},
        {"a lone Esc waits as before", {{0, "\x1b"}, {200, ";"}}, {kKeyEsc, semicolon}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeReads(c.reads, TerminalProfile::AnsiBbs), c.keys) << c.name;
    // A doorway NUL waits for its scan code without a deadline, so the
    // backend's wait is not cut short by it.
    KeyDecoder d(TerminalProfile::AnsiBbs);
    d.Feed(0x00, 0);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(d.WaitMs(10000), -1);
    // The same bytes on a VT: NUL is Ctrl-@ and Esc with a key in one burst is Alt.
    EXPECT_EQ(DecodeReads({{0, std::string("\0\x3b\x1bx", 4)}}), (std::vector<uint16_t>{0x0300, 0x273B}));
}

TEST(TerminalProfile, FromApplyTerminalThenTheCharset) {
    const struct {
        const char* setting;
        Charset charset;
        bool valid;
        TerminalProfile profile;
    } cases[] = {
        {nullptr, Charset::Cp437, true, TerminalProfile::AnsiBbs},
        {"", Charset::Cp437, true, TerminalProfile::AnsiBbs},
        {nullptr, Charset::Utf8, true, TerminalProfile::Vt},
        {"vt", Charset::Cp437, true, TerminalProfile::Vt},
        {"VT", Charset::Cp437, true, TerminalProfile::Vt},
        {"ansi-bbs", Charset::Utf8, true, TerminalProfile::AnsiBbs},
        {"ANSI-BBS", Charset::Cp437, true, TerminalProfile::AnsiBbs},
        {"ansi", Charset::Cp437, false, TerminalProfile::Vt},
        {"vt100", Charset::Cp437, false, TerminalProfile::Vt},
        {"ansi-bbs ", Charset::Cp437, false, TerminalProfile::Vt},
    };
    for (const auto& c : cases) {
        TerminalProfile p = TerminalProfile::Vt;
        EXPECT_EQ(ChooseTerminalProfile(c.setting, c.charset, p), c.valid) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(p, c.profile) << (c.setting ? c.setting : "unset");
    }
}

// "Mu", a letter, "oz" as a caller's terminal sends them: the letter in
// UTF-8 or as its CP437 byte, cut into reads at any of the byte boundaries,
// with the same pause between all of them. Whatever the cut and the pause,
// the keys are the CP437 letter's; a character CP437 has no glyph for
// gives none. Nothing is left waiting on the clock after any read.
TEST(KeyDecoder, TypedLettersInEitherEncodingUnderAnySplitAndPause) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<uint16_t> keys;
    } letters[] = {
        {"n-tilde in UTF-8", "\xC3\xB1", {0x00A4}},
        {"n-tilde in CP437", "\xA4", {0x00A4}},
        {"e-acute in UTF-8", "\xC3\xA9", {0x0082}},
        {"e-acute in CP437", "\x82", {0x0082}},
        {"u-umlaut in UTF-8", "\xC3\xBC", {0x0081}},
        {"u-umlaut in CP437", "\x81", {0x0081}},
        {"box corner in UTF-8", "\xE2\x95\x93", {0x00D6}},
        {"box corner in CP437 (a UTF-8 lead byte)", "\xD6", {0x00D6}},
        {"emoji, no CP437 glyph", "\xF0\x9F\x98\x80", {}},
    };
    const uint32_t pauses[] = {0, 50, 500};
    for (const auto& letter : letters) {
        const std::string bytes = "Mu" + letter.bytes + "oz";
        std::vector<uint16_t> want = {0x324D, 0x1675};
        want.insert(want.end(), letter.keys.begin(), letter.keys.end());
        want.insert(want.end(), {0x186F, 0x2C7A});
        const unsigned cuts = 1u << (bytes.size() - 1);
        for (TerminalProfile profile : {TerminalProfile::Vt, TerminalProfile::AnsiBbs}) {
            for (uint32_t pause : pauses) {
                for (unsigned cut = 0; cut < cuts; ++cut) {
                    std::vector<TimedRead> reads = {{1000, ""}};
                    for (size_t i = 0; i < bytes.size(); ++i) {
                        reads.back().bytes += bytes[i];
                        if (i + 1 < bytes.size() && (cut >> i & 1)) reads.push_back({reads.back().at + pause, ""});
                    }
                    KeyDecoder d(profile);
                    std::vector<uint16_t> got;
                    bool waits = false;
                    for (const TimedRead& r : reads) {
                        d.Tick(r.at);
                        for (unsigned char b : r.bytes) d.Feed(b, r.at);
                        waits = waits || d.WaitMs(r.at) != -1;
                        for (uint16_t k; d.Pop(k);) got.push_back(k);
                    }
                    d.Finish();
                    for (uint16_t k; d.Pop(k);) got.push_back(k);
                    const std::string what = std::string(letter.name) +
                                             (profile == TerminalProfile::Vt ? ", vt" : ", ansi-bbs") + ", pause " +
                                             std::to_string(pause) + ", cut " + std::to_string(cut);
                    EXPECT_EQ(got, want) << what;
                    EXPECT_FALSE(waits) << what;
                }
            }
        }
    }
}

// Bytes that are no well-formed UTF-8 character: each is its CP437
// character, and the byte that broke a held character counts as any other.
TEST(KeyDecoder, MalformedUtf8IsCp437Characters) {
    constexpr uint16_t a = 0x1E61;
    const KeyCase cases[] = {
        {"overlong C0 80", "\xC0\x80", {0x00C0, 0x0080}},
        {"overlong E0 80 80", "\xE0\x80\x80", {0x00E0, 0x0080, 0x0080}},
        {"overlong F0 80 80 80", "\xF0\x80\x80\x80", {0x00F0, 0x0080, 0x0080, 0x0080}},
        {"surrogate ED A0 80", "\xED\xA0\x80", {0x00ED, 0x00A0, 0x0080}},
        {"beyond 10FFFFh: F4 90 80 80", "\xF4\x90\x80\x80", {0x00F4, 0x0090, 0x0080, 0x0080}},
        {"F5h and above are no lead", "\xF5\x80", {0x00F5, 0x0080}},
        {"lone continuation",
         "\x80"
         "a",
         {0x0080, a}},
        {"truncated lead, then ASCII",
         "\xC3"
         "a",
         {0x00C3, a}},
        {"lead and one continuation of three, then ASCII",
         "\xE2\x95"
         "a",
         {0x00E2, 0x0095, a}},
        {"a lead breaks a lead", "\xC3\xC3\xB1", {0x00C3, 0x00A4}},
        {"Enter breaks a lead", "\xD6\r", {0x00D6, kKeyEnter}},
        {"Ctrl-C breaks a lead", "\xD6\x03", {0x00D6, kBreakMark}},
        {"Esc breaks a lead and starts a sequence", "\xD6\x1b[A", {0x00D6, 0x4800}},
        {"a held lead is dropped when input ends", "a\xC3", {a}},
        // The cost of the rule: CP437 box corner, e-acute is one UTF-8
        // character (U+0582, which CP437 has no glyph for).
        {"a CP437 lead byte before a continuation byte is UTF-8", "\xD6\x82", {}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

// A held lead shows nothing until its character is complete or broken,
// however long that takes; a lone Esc's wait is not held up by it.
TEST(KeyDecoder, HeldLeadWaitsWithoutADeadline) {
    KeyDecoder d;
    uint16_t k;
    d.Feed(0xC3, 0);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(d.WaitMs(0), -1);
    d.Tick(60000);
    EXPECT_FALSE(d.Pop(k));
    d.Feed(0xB1, 60000);
    ASSERT_TRUE(d.Pop(k));
    EXPECT_EQ(k, 0x00A4);
    d.Feed(0xD6, 61000);
    d.Tick(70000);
    EXPECT_FALSE(d.Pop(k));
    d.Feed(0x1B, 70000);  // breaks the held ╓: it shows now, the Esc waits
    ASSERT_TRUE(d.Pop(k));
    EXPECT_EQ(k, 0x00D6);
    EXPECT_EQ(d.WaitMs(70000), int32_t{KeyDecoder::kEscDelayMs});
    d.Tick(70000 + KeyDecoder::kEscDelayMs);
    ASSERT_TRUE(d.Pop(k));
    EXPECT_EQ(k, kKeyEsc);
}

// Alt with a letter typed in UTF-8: Esc and the lead in one burst take the
// whole character, however late its other bytes come; a held byte after
// Alt's own is still a character when the sequence breaks. An Esc that a
// pause follows is the Esc key, then the letter.
TEST(KeyDecoder, AltWithAUtf8Letter) {
    constexpr uint16_t a = 0x1E61;
    const struct {
        const char* name;
        TerminalProfile profile;
        std::vector<TimedRead> reads;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"alt+n-tilde, its last byte 500 ms later",
         TerminalProfile::Vt,
         {{0, "\x1b\xC3"}, {500, "\xB1"}, {600, "a"}},
         {a}},
        {"alt+box corner byte by byte", TerminalProfile::Vt, {{0, "\x1b\xE2"}, {50, "\x95"}, {100, "\x93"}}, {}},
        {"alt+CP437 lead byte, then a", TerminalProfile::Vt, {{0, "\x1b\xC3"}, {300, "a"}}, {a}},
        {"alt+CP437 lead byte, a continuation byte, then a",
         TerminalProfile::Vt,
         {{0, "\x1b\xE2\x95"}, {300, "a"}},
         {0x0095, a}},
        {"esc, a pause, then n-tilde",
         TerminalProfile::Vt,
         {{0, "\x1b"}, {50, "\xC3"}, {100, "\xB1"}},
         {kKeyEsc, 0x00A4}},
        {"ansi-bbs: esc and n-tilde in one burst are two keys",
         TerminalProfile::AnsiBbs,
         {{0, "\x1b\xC3\xB1"}},
         {kKeyEsc, 0x00A4}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeReads(c.reads, c.profile), c.keys) << c.name;
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
    KeyDecoder d;
    uint16_t k;
    d.Feed(0x1B, 100);
    EXPECT_EQ(d.WaitMs(100), int32_t{KeyDecoder::kEscDelayMs});
    d.Tick(100 + KeyDecoder::kEscDelayMs - 1);
    EXPECT_FALSE(d.Pop(k));
    EXPECT_EQ(d.WaitMs(100 + KeyDecoder::kEscDelayMs - 1), 1);
    d.Tick(100 + KeyDecoder::kEscDelayMs);
    ASSERT_TRUE(d.Pop(k));
    EXPECT_EQ(k, kKeyEsc);
    EXPECT_EQ(d.WaitMs(500), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheDelayIsOneKey) {
    KeyDecoder d;
    uint16_t k;
    d.Feed(0x1B, 0);
    d.Tick(10);
    d.Feed('[', 12);
    d.Tick(20);
    d.Feed('A', 25);
    ASSERT_TRUE(d.Pop(k));
    EXPECT_EQ(k, 0x4800);
    EXPECT_FALSE(d.Pop(k));
}

TEST(KeyDecoder, SlowSequenceTailNeverInsertsBytes) {
    // ESC [ arrives, then the delay passes: the rest must not type "A".
    KeyDecoder d;
    uint16_t k;
    d.Feed(0x1B, 0);
    d.Feed('[', 1);
    d.Tick(100);
    EXPECT_FALSE(d.Pop(k));
}

TEST(Charset, ChoiceFromApplyCharsetThenLocale) {
    struct Case {
        const char *apply, *all, *ctype, *lang;
        Charset want;
    } cases[] = {
        {"cp437", "en_US.UTF-8", nullptr, nullptr, Charset::Cp437},
        {"utf8", nullptr, nullptr, "C", Charset::Utf8},
        {"UTF-8", nullptr, nullptr, nullptr, Charset::Utf8},
        {"bogus", nullptr, nullptr, "es_AR.UTF-8", Charset::Utf8},
        {nullptr, "C", "en_US.UTF-8", "en_US.UTF-8", Charset::Cp437},  // LC_ALL wins
        {nullptr, "", "es_AR.utf8", nullptr, Charset::Utf8},           // empty means unset
        {nullptr, nullptr, nullptr, "C.UTF-8", Charset::Utf8},
        {nullptr, nullptr, nullptr, "en_US.ISO-8859-1", Charset::Cp437},
        {nullptr, nullptr, nullptr, nullptr, Charset::Cp437},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseCharset(c.apply, c.all, c.ctype, c.lang), c.want)
            << (c.apply ? c.apply : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Charset, EveryGlyphRoundTripsAndNoneIsAControlByte) {
    for (int b = 0; b < 256; ++b) {
        uint8_t g[3];
        for (Charset cs : {Charset::Utf8, Charset::Cp437}) {
            const int n = GlyphBytes(cs, static_cast<uint8_t>(b), g);
            for (int i = 0; i < n; ++i) EXPECT_FALSE(g[i] < 0x20 || g[i] == 0x7F) << b;
        }
        if (b >= 0x7F) {
            uint8_t back = 0;
            ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), back)) << b;
            EXPECT_EQ(back, b);
        }
    }
}

TEST(ScreenSize, ApplyScreenValues) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t cols, rows;
    } cases[] = {
        {"80x25", true, 80, 25},
        {"40x25", true, 40, 25},
        {"80x50", true, 80, 50},
        {"80X43", true, 80, 43},
        {"80x300", true, 80, 204},
        {"40x999", true, 40, 255},
        {"80x0", false, 0, 0},
        {"x25", false, 0, 0},
        {"80x", false, 0, 0},
        {"80x25x", false, 0, 0},
        {"", false, 0, 0},
        {"eighty", false, 0, 0},
        // Only 40 or 80 columns: the door refuses the rest, and the
        // launcher sizes its terminal by the same reading.
        {"132x43", false, 0, 0},
        {"120x50", false, 0, 0},
        {"800x25", false, 0, 0},
        {"080x25", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint16_t cols = 0, rows = 0;
        EXPECT_EQ(ParseScreenSize(c.text, cols, rows), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(cols, c.cols) << c.text;
            EXPECT_EQ(rows, c.rows) << c.text;
        }
    }
}

TEST(VideoMemory, PokeAndPeekOnlyReachTheTwoTextSegments) {
    VideoSetScreen(80, 25);
    VideoPoke(kColourTextSegment, 10, 'A');
    VideoPoke(kMonoTextSegment, 10, 'M');
    VideoPoke(0xA000, 10, 'X');
    VideoPoke(kColourTextSegment, 40000, 'X');
    EXPECT_EQ(VideoPeek(kColourTextSegment, 10), 'A');
    EXPECT_EQ(VideoPeek(kMonoTextSegment, 10), 'M');
    EXPECT_EQ(VideoPeek(0xA000, 10), 0);
    EXPECT_EQ(VideoPeek(kColourTextSegment, 40000), 0);
    EXPECT_EQ(video.touched[5], 1);  // the colour page is the one shown
    video.mode = 7;
    EXPECT_EQ(VideoDisplaySegment(), kMonoTextSegment);
    video.mode = 3;
    EXPECT_EQ(VideoDisplaySegment(), kColourTextSegment);
}

}  // namespace

// The ring keeps the order across its wrap and refuses a key when full,
// keeping what it holds.
TEST(KeyQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    KeyQueue<3> q;
    uint16_t k = 0;
    EXPECT_FALSE(q.Pop(k));
    for (uint16_t next = 1, expect = 1; next <= 10; ++next) {
        ASSERT_TRUE(q.Push(next));
        if (q.Full()) {
            EXPECT_FALSE(q.Push(99));
            EXPECT_EQ(q.Count(), 3);
            ASSERT_TRUE(q.Pop(k));
            EXPECT_EQ(k, expect++);
            ASSERT_TRUE(q.Pop(k));
            EXPECT_EQ(k, expect++);
        }
    }
    EXPECT_EQ(q.Room(), 1);  // 9 and 10 left
    ASSERT_TRUE(q.Pop(k));
    EXPECT_EQ(k, 9);
    ASSERT_TRUE(q.Pop(k));
    EXPECT_EQ(k, 10);
    EXPECT_TRUE(q.Empty());
    q.Push(5);
    q.Clear();
    EXPECT_FALSE(q.Pop(k));
}
