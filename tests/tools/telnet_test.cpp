// The telnet layer on its own: client bytes in, door bytes and replies out,
// in pieces of every size; and the door's bytes on their way to the wire.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/launcher/telnet.h"

using namespace records::telnet;

namespace {

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

const std::string kOffers =
    B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kWill, kBinary, kIac, kDo, kBinary});
// What Debian's telnet answers to the offers.
const std::string kAgreed =
    B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary});

struct Out {
    std::string door, replies;
};

// Feeds `in` to a started session in pieces of `piece` bytes (0: whole).
Out Feed(State& s, const std::string& in, size_t piece = 0) {
    Out o;
    if (piece == 0) piece = in.size() + 1;
    for (size_t at = 0; at < in.size(); at += piece)
        FromClient(s, std::string_view(in).substr(at, piece), o.door, o.replies);
    return o;
}

State Started() {
    State s;
    std::string offers;
    Start(s, offers);
    EXPECT_EQ(offers, kOffers);
    return s;
}

}  // namespace

TEST(TelnetFromClient, CommandsAreTakenOutWhereverTheReadsSplitThem) {
    struct Case {
        const char* name;
        std::string in;
        std::string door;
        std::string replies;
    };
    const Case cases[] = {
        {"plain keys", "abc\x1b[A", "abc\x1b[A", ""},
        {"IAC IAC is one FFh", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), ""},
        {"CR NUL goes on to the door", B({'x', '\r', 0, 'y'}), B({'x', '\r', 0, 'y'}), ""},
        {"CR LF is one CR", "x\r\ny", "x\ry", ""},
        {"CR CR LF is two", "\r\r\n", "\r\r", ""},
        {"a lone LF or NUL stays", B({'\n', 0}), B({'\n', 0}), ""},
        {"CR, a command, LF", B({'\r', kIac, 241, '\n'}), "\r", ""},
        {"NOP, GA, AYT, IP, BRK dropped", B({kIac, 241, 'a', kIac, 249, kIac, 246, kIac, 244, kIac, 243, 'b'}), "ab",
         ""},
        {"IAC and a byte that is no command", B({kIac, 7, 'a'}), "a", ""},
        {"window size read and ignored", B({kIac, kSb, kWindowSize, 0, 132, 0, 43, kIac, kSe, 'k'}), "k", ""},
        {"window size with FFh doubled", B({kIac, kSb, kWindowSize, 1, kIac, kIac, 0, 50, kIac, kSe}), "", ""},
        {"unknown subnegotiation", B({kIac, kSb, 24, 0, 'V', 'T', kIac, kSe, 'z'}), "z", ""},
        {"a subnegotiation cut short by a command", B({kIac, kSb, 24, 'x', kIac, kDo, 24, 'q'}), "q",
         B({kIac, kWont, 24})},
        {"IAC SB IAC SE: no option", B({kIac, kSb, kIac, kSe, 'q'}), "q", ""},
        {"SE outside a subnegotiation", B({kIac, kSe, 'q'}), "q", ""},
        {"the client agrees to every offer", kAgreed, "", ""},
        {"DO for an option not offered", B({kIac, kDo, 24}), "", B({kIac, kWont, 24})},
        {"WILL for an option not offered", B({kIac, kWill, kWindowSize}), "", B({kIac, kDont, kWindowSize})},
        {"WILL SGA from the client is refused", B({kIac, kWill, kSuppressGoAhead}), "",
         B({kIac, kDont, kSuppressGoAhead})},
        {"WONT and DONT for options that are off", B({kIac, kWont, 24, kIac, kDont, 24}), "", ""},
        {"a refusal is answered once, however often it is asked",
         B({kIac, kDo, 5, kIac, kDo, 5, kIac, kWill, 24, kIac, kDo, 5, kIac, kWill, 24}), "",
         B({kIac, kWont, 5, kIac, kDont, 24})},
        {"a refusal one way is no refusal the other", B({kIac, kDo, 24, kIac, kWill, 24, kIac, kDo, 24}), "",
         B({kIac, kWont, 24, kIac, kDont, 24})},
    };
    for (const Case& c : cases) {
        for (size_t piece : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            State s = Started();
            const Out o = Feed(s, c.in, piece);
            EXPECT_EQ(o.door, c.door);
            EXPECT_EQ(o.replies, c.replies);
        }
    }
}

TEST(TelnetFromClient, WindowSizeIsReadWholeEvenWithFFh) {
    State s = Started();
    Feed(s, B({kIac, kSb, kWindowSize, 1, kIac, kIac, 0, 50, kIac, kSe}), 1);
    EXPECT_EQ(s.windowColumns, 0x1FF);
    EXPECT_EQ(s.windowRows, 50);
    EXPECT_EQ(s.parse, Parse::Data);
}

// RFC 1143: answers only to requests that change a state, so two ends that
// both follow it cannot talk each other into a loop.
TEST(TelnetNegotiation, AnswersOnlyWhatChangesAState) {
    struct Step {
        std::string in;
        std::string replies;
        Side echoUs, binaryUs, binaryHim;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using S = Side;
    const Case cases[] = {
        {"agreement, then the same again",
         {{kAgreed, "", S::Yes, S::Yes, S::Yes}, {kAgreed, "", S::Yes, S::Yes, S::Yes}}},
        {"echo refused, then asked for after all",
         {{B({kIac, kDont, kEcho}), "", S::No, S::WantYes, S::WantYes},
          {B({kIac, kDont, kEcho}), "", S::No, S::WantYes, S::WantYes},
          {B({kIac, kDo, kEcho}), B({kIac, kWill, kEcho}), S::Yes, S::WantYes, S::WantYes},
          {B({kIac, kDo, kEcho}), "", S::Yes, S::WantYes, S::WantYes}}},
        {"echo agreed, then switched off",
         {{B({kIac, kDo, kEcho}), "", S::Yes, S::WantYes, S::WantYes},
          {B({kIac, kDont, kEcho}), B({kIac, kWont, kEcho}), S::No, S::WantYes, S::WantYes},
          {B({kIac, kDont, kEcho}), "", S::No, S::WantYes, S::WantYes}}},
        {"binary refused both ways",
         {{B({kIac, kDont, kBinary, kIac, kWont, kBinary}), "", S::WantYes, S::No, S::No},
          {B({kIac, kWill, kBinary}), B({kIac, kDo, kBinary}), S::WantYes, S::No, S::Yes},
          {B({kIac, kWont, kBinary}), B({kIac, kDont, kBinary}), S::WantYes, S::No, S::No}}},
        {"a client that negotiates nothing", {{"hello", "", S::WantYes, S::WantYes, S::WantYes}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s = Started();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& st = c.steps[i];
            EXPECT_EQ(Feed(s, st.in).replies, st.replies);
            EXPECT_EQ(s.options[kEcho].us, st.echoUs);
            EXPECT_EQ(s.options[kBinary].us, st.binaryUs);
            EXPECT_EQ(s.options[kBinary].him, st.binaryHim);
        }
    }
}

// Two ends of this layer talking to each other settle after one exchange:
// a loop would keep the replies coming.
TEST(TelnetNegotiation, TwoEndsSettle) {
    State a, b;
    std::string toB, toA, door;
    Start(a, toB);
    Start(b, toA);
    for (int round = 0; round < 10 && !(toA.empty() && toB.empty()); ++round) {
        std::string nextA, nextB;
        FromClient(b, toB, door, nextA);
        FromClient(a, toA, door, nextB);
        toA = nextA;
        toB = nextB;
    }
    EXPECT_EQ(toA, "");
    EXPECT_EQ(toB, "");
    EXPECT_EQ(door, "");
    EXPECT_TRUE(BinaryOutput(a));
}

TEST(TelnetToClient, FFhDoubledAndBareCrPaddedUntilBinary) {
    struct Case {
        const char* name;
        std::string agreed;  // what the client sent first
        std::string door;
        std::string wire;
    };
    const Case cases[] = {
        {"nothing agreed: CR NUL", "", "a\rb", B({'a', '\r', 0, 'b'})},
        {"nothing agreed: CR LF stays", "", "a\r\nb", "a\r\nb"},
        {"nothing agreed: CR last in the read", "", "a\r", B({'a', '\r', 0})},
        {"nothing agreed: FFh doubled", "", B({0xFF, 'x'}), B({0xFF, 0xFF, 'x'})},
        {"binary output agreed: CR as it is", kAgreed, "a\rb\r", "a\rb\r"},
        {"binary output agreed: FFh still doubled", kAgreed, B({0xFF}), B({0xFF, 0xFF})},
        {"binary refused", B({kIac, kDont, kBinary}), "\r", B({'\r', 0})},
        {"only the client's binary agreed", B({kIac, kWill, kBinary}), "\r", B({'\r', 0})},
        {"ANSI and CP437 bytes pass", kAgreed, "\x1b[1;37m\xb0\xdb", "\x1b[1;37m\xb0\xdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State s = Started();
        Feed(s, c.agreed);
        std::string wire;
        ToClient(s, c.door, wire);
        EXPECT_EQ(wire, c.wire);
    }
}

// Whatever a client sends, the layer ends each run of bytes in a state it
// can read on from, never answers more than one reply per request, and
// passes on no more bytes than came in.
TEST(TelnetFromClient, RandomBytesNeverProduceMoreThanTheyTake) {
    std::mt19937 rng(15);
    for (int run = 0; run < 200; ++run) {
        State s = Started();
        std::string in;
        const int n = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            const unsigned r = rng() % 8;
            in += static_cast<char>(r < 3 ? 0xFF : r < 5 ? 0xF0 + rng() % 16 : rng() % 256);
        }
        int requests = 0;
        for (size_t i = 0; i + 1 < in.size(); ++i)
            if (static_cast<uint8_t>(in[i]) == kIac && static_cast<uint8_t>(in[i + 1]) >= kWill) ++requests;
        const Out o = Feed(s, in, 1 + rng() % 7);
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_LE(o.door.size(), in.size());
        EXPECT_EQ(o.replies.size() % 3, 0u);
        EXPECT_LE(o.replies.size() / 3, static_cast<size_t>(requests));
        // Every reply is a negotiation verb and an option; an option this
        // end never grants is refused at most once each way.
        int refusals[2][256] = {};
        for (size_t i = 0; i + 2 < o.replies.size(); i += 3) {
            EXPECT_EQ(static_cast<uint8_t>(o.replies[i]), kIac);
            const uint8_t verb = static_cast<uint8_t>(o.replies[i + 1]),
                          option = static_cast<uint8_t>(o.replies[i + 2]);
            EXPECT_GE(verb, kWill);
            const bool granted =
                option == kBinary || (verb == kWont && (option == kEcho || option == kSuppressGoAhead));
            if (!granted && (verb == kWont || verb == kDont)) ++refusals[verb == kWont][option];
        }
        for (const auto& side : refusals)
            for (int n : side) EXPECT_LE(n, 1);
        // IAC SE twice ends whatever was open: plain keys come through again.
        const Out after = Feed(s, B({kIac, kSe, kIac, kSe, 'o', 'k'}));
        EXPECT_TRUE(after.door.ends_with("ok")) << after.door;
        EXPECT_EQ(s.parse, Parse::Data);
    }
}
