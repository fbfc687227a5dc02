// Randomised, seeded runs of the key decoder: typed keys and terminal
// sequences, cut into reads at random points and delivered with random
// pauses, the way a slow or busy link hands them over. The decoder is driven
// as the terminal backend drives it: a pending Esc or sequence is ticked when
// its wait runs out before the next read.
#include "platform/ansi/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDelay = KeyDecoder::kEscDelayMs;

// The fixed seed, or PROPERTY_SEED to rerun another one.
uint32_t Seed(uint32_t fixed) {
    const char* s = std::getenv("PROPERTY_SEED");
    return s != nullptr && *s != '\0' ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : fixed;
}

// One thing the user did, as the terminal sends it, and the keys it must give.
struct Token {
    std::string bytes;
    std::vector<uint16_t> keys;
    bool loneEsc = false;
    bool alt = false;  // Alt+key: Esc and the key in one burst
};

constexpr uint32_t kAltWindow = KeyDecoder::kAltWindowMs;

// Complete sequences and the keys they stand for.
const Token kSequences[] = {
    {"\x1b[A", {0x4800}},     {"\x1b[B", {0x5000}},    {"\x1b[C", {0x4D00}},     {"\x1b[D", {0x4B00}},
    {"\x1bOA", {0x4800}},     {"\x1bOD", {0x4B00}},    {"\x1b[H", {0x4700}},     {"\x1b[F", {0x4F00}},
    {"\x1bOH", {0x4700}},     {"\x1bOF", {0x4F00}},    {"\x1b[1~", {0x4700}},    {"\x1b[4~", {0x4F00}},
    {"\x1b[7~", {0x4700}},    {"\x1b[8~", {0x4F00}},   {"\x1b[2~", {0x5200}},    {"\x1b[3~", {0x5300}},
    {"\x1b[5~", {0x4900}},    {"\x1b[6~", {0x5100}},   {"\x1bOP", {0x3B00}},     {"\x1bOQ", {0x3C00}},
    {"\x1bOR", {0x3D00}},     {"\x1bOS", {0x3E00}},    {"\x1b[[A", {0x3B00}},    {"\x1b[[E", {0x3F00}},
    {"\x1b[15~", {0x3F00}},   {"\x1b[17~", {0x4000}},  {"\x1b[18~", {0x4100}},   {"\x1b[19~", {0x4200}},
    {"\x1b[20~", {0x4300}},   {"\x1b[21~", {0x4400}},  {"\x1b[23~", {0x8500}},   {"\x1b[24~", {0x8600}},
    {"\x1b[1;5C", {0x7400}},  {"\x1b[1;5D", {0x7300}}, {"\x1b[1;3A", {0x9800}},  {"\x1b[1;2A", {0x4800}},
    {"\x1b[1;5H", {0x7700}},  {"\x1b[1;3F", {0x9F00}}, {"\x1b[5;5~", {0x8400}},  {"\x1b[3;3~", {0xA300}},
    {"\x1b[1;2P", {0x5400}},  {"\x1b[1;5S", {0x6100}}, {"\x1b[15;2~", {0x5800}}, {"\x1b[21;5~", {0x6700}},
    {"\x1b[24;3~", {0x8C00}}, {"\x1bO5P", {0x5E00}},   {"\x1b[Z", {0x0F00}},     {"\x1bOM", {kKeyEnter}},
};

// Sequences a terminal may send that are no key: they must give nothing.
const char* const kUnknown[] = {
    "\x1b[200~", "\x1b[201~",  "\x1b[?1;2c",    "\x1b[>0;276;0c",    "\x1b[I", "\x1b[O",  "\x1b[99~",
    "\x1b[0~",   "\x1b[97;5u", "\x1b[<0;10;5M", "\x1b[1;2;3;4;5;6m", "\x1bOx", "\x1b[ q", "\x1b[10000000~",
};

// Control keys and what the decoder makes of them.
const Token kControls[] = {
    {"\x01", {0x1E01}},    {"\x04", {0x2004}},        {"\x06", {0x2106}},        {"\x13", {0x1F13}},
    {"\x1a", {0x2C1A}},    {"\x08", {kKeyBackspace}}, {"\x7f", {kKeyBackspace}}, {"\x09", {kKeyTab}},
    {"\x0d", {kKeyEnter}}, {"\x03", {kBreakMark}},    {"\x00", {0x0300}},
};

// Letters typed on a UTF-8 terminal and their CP437 bytes.
const Token kUtf8[] = {
    {"\xC3\xB1", {0x00A4}},     {"\xC3\xA9", {0x0082}}, {"\xC3\xBC", {0x0081}},
    {"\xC3\x87", {0x0080}},     {"\xC3\x9F", {0x00E1}}, {"\xE2\x95\x93", {0x00D6}},
    {"\xE2\x96\x88", {0x00DB}}, {"\xE2\x82\xAC", {}},  // the euro sign: CP437 has none
    {"\xF0\x9F\x98\x80", {}},                          // beyond the BMP: no CP437 glyph
};

Token RandomToken(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 99);
    const int k = kind(rng);
    auto pick = [&rng](const auto& table) {
        std::uniform_int_distribution<size_t> i(0, std::size(table) - 1);
        return table[i(rng)];
    };
    if (k < 40) {  // printable ASCII
        const uint8_t c = static_cast<uint8_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        return {std::string(1, static_cast<char>(c)), {static_cast<uint16_t>(ScanCodeFor(c) << 8 | c)}};
    }
    if (k < 52) return pick(kUtf8);
    if (k < 75) return pick(kSequences);
    if (k < 83) return {pick(kUnknown), {}};
    if (k < 90) {
        Token t = pick(kControls);
        if (t.bytes.empty()) t.bytes.assign(1, '\0');  // Ctrl-@ is a NUL byte
        return t;
    }
    if (k < 95) {  // Alt with a letter, a control key or a UTF-8 letter: no key at all
        static const char* const kAltKeys[] = {"x", "Q", "1", "\r", "\x7f", "\t", "\xC3\xB1", "\xE2\x95\x93"};
        return {std::string("\x1b") + pick(kAltKeys), {}, false, true};
    }
    return {"\x1b", {kKeyEsc}, true};
}

// A read: bytes that arrive together at one time.
struct Read {
    uint32_t at;
    std::string bytes;
};

std::string Show(const std::vector<Read>& reads) {
    std::string s;
    char buf[16];
    for (const Read& r : reads) {
        std::snprintf(buf, sizeof buf, "@%u:", r.at);
        s += buf;
        for (unsigned char c : r.bytes) {
            if (c >= 0x21 && c < 0x7F) s += static_cast<char>(c);
            else {
                std::snprintf(buf, sizeof buf, "<%02X>", c);
                s += buf;
            }
        }
        s += ' ';
    }
    return s;
}

// Feeds the reads as the terminal backend does. Returns the keys; fails the
// test if a pending state outlives its own deadline (the backend would spin
// or wait for ever).
std::vector<uint16_t> Drive(KeyDecoder& d, const std::vector<Read>& reads) {
    std::vector<uint16_t> keys;
    uint32_t now = 0;
    auto take = [&] {
        uint16_t k;
        while (d.Pop(k)) keys.push_back(k);
    };
    auto settleBefore = [&](uint32_t t) {
        if (!d.Pending()) return;
        const int32_t w = d.WaitMs(now);
        EXPECT_GE(w, 0);
        EXPECT_LE(w, static_cast<int32_t>(kDelay));
        if (now + static_cast<uint32_t>(w) > t) return;
        d.Tick(now + static_cast<uint32_t>(w));
        EXPECT_FALSE(d.Pending()) << "still pending after its wait ran out";
        take();
    };
    for (const Read& r : reads) {
        settleBefore(r.at);
        now = r.at;
        for (unsigned char b : r.bytes) d.Feed(b, now);
        take();
    }
    settleBefore(now + 10 * kDelay);
    EXPECT_FALSE(d.Pending());
    EXPECT_EQ(d.WaitMs(now + 10 * kDelay), -1);
    return keys;
}

// Typed input: every key comes out as typed and in order; no byte of a
// sequence shows up as a character; unknown sequences give nothing. Pauses
// inside one key's bytes stay below the Esc delay (as a terminal sends a
// sequence in one go), and inside Alt+key within the Alt window, except
// that those inside a UTF-8 character are any length; pauses
// between keys are any length, except that a lone Esc is followed by a pause
// longer than the Alt window (a typist's pause), and by one of the delay
// before '[' or 'O', since without it the two would be a sequence.
TEST(KeyDecoderProperty, TypedKeysSurviveAnySplitAndTiming) {
    const uint32_t seed = Seed(20240611);
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; ++round) {
        std::vector<Token> tokens(std::uniform_int_distribution<int>(1, 30)(rng));
        for (Token& t : tokens) t = RandomToken(rng);

        std::vector<Read> reads;
        std::vector<uint16_t> want;
        uint32_t t = 1000;
        std::string current;
        auto split = [&](uint32_t gap) {
            if (!current.empty()) reads.push_back({t, current});
            current.clear();
            t += gap;
        };
        std::uniform_int_distribution<int> coin(0, 99);
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& tok = tokens[i];
            // Enter then Ctrl-@ is CR NUL, the telnet line end: one Enter.
            const bool lineEndNul = i > 0 && tokens[i - 1].bytes == "\r" && tok.bytes == std::string(1, '\0');
            if (!lineEndNul) want.insert(want.end(), tok.keys.begin(), tok.keys.end());
            for (size_t b = 0; b < tok.bytes.size(); ++b) {
                current += tok.bytes[b];
                if (b + 1 < tok.bytes.size() && coin(rng) < 35) {
                    // Before a UTF-8 continuation byte any pause at all; after
                    // Alt's Esc one within the window; else within the delay.
                    const uint8_t next = static_cast<uint8_t>(tok.bytes[b + 1]);
                    const uint32_t most = tok.alt && b == 0             ? kAltWindow
                                          : next >= 0x80 && next < 0xC0 ? 20 * kDelay
                                                                        : kDelay - 1;
                    split(std::uniform_int_distribution<uint32_t>(0, most)(rng));
                }
            }
            const bool last = i + 1 == tokens.size();
            const char next = last ? 0 : tokens[i + 1].bytes[0];
            if (tok.loneEsc && (next == '[' || next == 'O')) {
                split(std::uniform_int_distribution<uint32_t>(kDelay, 3 * kDelay)(rng));
            } else if (tok.loneEsc) {
                split(std::uniform_int_distribution<uint32_t>(kAltWindow + 1, 3 * kDelay)(rng));
            } else if (coin(rng) < 50) {
                split(std::uniform_int_distribution<uint32_t>(0, 3 * kDelay)(rng));
            }
        }
        split(0);

        KeyDecoder d;
        const std::vector<uint16_t> got = Drive(d, reads);
        ASSERT_EQ(got, want) << "seed " << seed << " round " << round << ": " << Show(reads);
    }
}

// Found by the run above: the wait ran from the Esc instead of from the
// latest byte, so a sequence arriving in pieces, each within the delay but
// longer than it in all, was cut and its tail typed as characters.
TEST(KeyDecoderProperty, PiecesEachWithinTheDelayStayOneKey) {
    const struct {
        const char* name;
        std::vector<Read> reads;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"F7 in three reads", {{1000, "\x1b"}, {1025, "["}, {1051, "18~"}}, {0x4100}},
        {"device reply in pieces", {{1000, "\x1b"}, {1025, "["}, {1051, ">"}, {1088, "0;"}, {1114, "276;0c"}}, {}},
        {"box glyph byte by byte", {{1000, "\xE2"}, {1030, "\x96"}, {1060, "\x88"}}, {0x00DB}},
        {"a pause of the delay still ends a lone Esc",
         {{1000, "\x1b"}, {1000 + kDelay, "[A"}},
         {kKeyEsc, 0x1A5B, 0x1E41}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        EXPECT_EQ(Drive(d, c.reads), c.keys) << c.name;
    }
}

// Any bytes at all, any timing: the decoder never waits longer than its
// delay, always settles, and never makes more keys than bytes came in.
TEST(KeyDecoderProperty, ArbitraryBytesAlwaysSettle) {
    const uint32_t seed = Seed(977);
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<Read> reads;
        uint32_t t = 5;
        size_t total = 0;
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < n; ++i) {
            Read r{t, {}};
            const int len = std::uniform_int_distribution<int>(1, 40)(rng);
            for (int j = 0; j < len; ++j) {
                // Mostly the bytes sequences are made of, so the parser's
                // states are all reached.
                static const char kBias[] = "\x1b[O;0123456789~ABCDHPZ?<\xC3\xE2\xF0\x80\x95\r\0";
                const bool biased = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
                r.bytes += biased ? kBias[std::uniform_int_distribution<size_t>(0, sizeof kBias - 2)(rng)]
                                  : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
            }
            total += r.bytes.size();
            reads.push_back(r);
            t += std::uniform_int_distribution<uint32_t>(0, 2 * kDelay)(rng);
        }
        for (TerminalProfile profile : {TerminalProfile::Vt, TerminalProfile::AnsiBbs}) {
            KeyDecoder d(profile);
            const std::vector<uint16_t> got = Drive(d, reads);
            ASSERT_LE(got.size(), total) << "seed " << seed << " round " << round << ": " << Show(reads);
            if (HasFailure()) FAIL() << "seed " << seed << " round " << round << ": " << Show(reads);
        }
    }
}

}  // namespace
