#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "doorkit/state.h"
#include "doorkit/statusbar.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/bios.h"
#include "records_fixture.h"

using namespace doorkit_test;

namespace {

uint32_t fakeTicks = 0;
uint32_t FakeTicks() { return fakeTicks; }
uint32_t freeBytes = 523456;
uint32_t FakeFree() { return freeBytes; }

constexpr uint8_t kSentinel = 0xEE;

std::string Row(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += static_cast<char>(video.colourMemory[(row - 1) * 160 + (c - 1) * 2]);
    return s;
}
uint8_t Attr(int row, int col) { return video.colourMemory[(row - 1) * 160 + (col - 1) * 2 + 1]; }
// Columns (1-based) of a row whose character cell is no longer the sentinel.
std::string Painted(int row) {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += video.colourMemory[(row - 1) * 160 + (c - 1) * 2] == kSentinel ? '.' : '#';
    return s;
}

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetTickSource(FakeTicks);
        SetFreeHeapSource(FakeFree);
        fakeTicks = 1000;
        freeBytes = 523456;
        doorKit.unitStartTicks = 1000;
        doorKit.graphicsMode.Set("ASC");
        config = ConfigImage();
        config.Byte(1546, 15).Byte(1547, 1).Byte(1548, 14);
        caller = CallerImage();
        caller.Text(0, "Juan Perez")
            .Text(31, "Madrid, ES")
            .Text(202, "abcde")
            .Byte(214, 5)
            .Long(227, 7)
            .Long(231, 0)
            .Real(235, 1234.5)
            .Real(243, 0.4)
            .Long(368, 3600)
            .Byte(754, 1);
        memset(video.colourMemory, kSentinel, sizeof video.colourMemory);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        SetFreeHeapSource(nullptr);
        doorKit.timeLimitOn = false;
    }
    void Draw(uint8_t mode) {
        config.CopyTo(doorKit.configRecord);
        caller.CopyTo(doorKit.callerRecord);
        DrawStatusBar(mode);
    }
    // The text of one item: `width` characters from `col` of `row`.
    static std::string Item(int row, int col, int width) { return Row(row).substr(col - 1, width); }

    RecordImage config = ConfigImage();
    RecordImage caller = CallerImage();
};

TEST_F(StatusBarTest, ClearThenAllItemsFillBothRows) {
    Draw(4);
    Draw(1);
    EXPECT_EQ(Row(1), "Juan Perez                   SecLvl:[5  ] Left: 60          Flags:[aScqf-] 523kb");
    EXPECT_EQ(Row(2), "Madrid, ES                   CnfAxs:[ABC] UL:1235(7)         DL:0(0)            ");
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(row, col), 0x1F) << row << "," << col;
    EXPECT_EQ(video.colourMemory[320], kSentinel);  // row 3 untouched
}

TEST_F(StatusBarTest, AllItemsLeaveTheGapsUnpainted) {
    Draw(1);
    EXPECT_EQ(Painted(1), std::string(28, '#') + "." + std::string(12, '#') + "." + std::string(17, '#') + "." +
                              std::string(14, '#') + "." + std::string(5, '#'));
    EXPECT_EQ(Painted(2), std::string(28, '#') + "." + std::string(12, '#') + "." + std::string(38, '#'));
}

TEST_F(StatusBarTest, FlagLetters) {
    const struct {
        const char* mode;
        uint8_t s, c, q, f;
        const char* text;
    } cases[] = {
        {"ASC", 1, 0, 0, 0, "Flags:[aScqf-]"},
        {"ANS", 1, 1, 1, 1, "Flags:[ASCQF-]"},
        {"ans", 0, 0, 0, 0, "Flags:[ascqf-]"},
        {"ANS", 0, 0xFF, 0, 2, "Flags:[AsCqF-]"},
    };
    for (const auto& c : cases) {
        doorKit.graphicsMode.Set(c.mode);
        caller.Byte(754, c.s).Byte(755, c.c).Byte(757, c.q).Byte(758, c.f);
        Draw(5);
        EXPECT_EQ(Item(1, 61, 14), c.text) << c.mode;
    }
}

TEST_F(StatusBarTest, CallerTextsAreCutOrPaddedTo28) {
    caller.Text(0, std::string(28, 'a') + "bc").Text(31, "");
    Draw(2);
    EXPECT_EQ(Item(1, 1, 29), std::string(28, 'a') + static_cast<char>(kSentinel));
    EXPECT_EQ(Item(2, 1, 29), std::string(28, ' ') + static_cast<char>(kSentinel));

    // A name length byte of 40 shows the 28 bytes after it, whatever they are.
    caller.Bytes(0, std::string(1, '\x28') + std::string(26, 'n')).Text(27, "DETAIL");
    Draw(2);
    EXPECT_EQ(Item(1, 1, 28), std::string(26, 'n') +
                                  "\x06"
                                  "D");
}

TEST_F(StatusBarTest, SecurityLevelAndConferenceAccess) {
    const struct {
        uint8_t level;
        const char* access;
        const char* levelText;
        const char* accessText;
    } cases[] = {
        {5, "abcde", "SecLvl:[5  ]", "CnfAxs:[ABC]"},
        {255, "x", "SecLvl:[255]", "CnfAxs:[X  ]"},
        {0, "", "SecLvl:[0  ]", "CnfAxs:[   ]"},
    };
    for (const auto& c : cases) {
        caller.Byte(214, c.level).Text(202, c.access);
        Draw(1);
        EXPECT_EQ(Item(1, 30, 12), c.levelText);
        EXPECT_EQ(Item(2, 30, 12), c.accessText);
    }
}

// The record's own time is cut toward zero; with the time limit enforced the
// minutes are rounded up, so a fresh grant reads whole for its first minute.
TEST_F(StatusBarTest, MinutesLeftTruncatedOrRoundedUpUnderTheTimeLimit) {
    const struct {
        bool limit;
        int32_t allowed;
        uint32_t elapsedTicks;
        const char* text;
    } cases[] = {
        {false, 3600, 0, "Left: 60         "},     {false, 3600, 1092, "Left: 59         "},  // 59 s gone
        {false, 3599, 0, "Left: 59         "},     {false, 59, 0, "Left: 0          "},
        {false, -59, 0, "Left: 0          "},      {false, -60, 0, "Left: -1         "},
        {false, -120, 0, "Left: -2         "},     {false, INT32_MIN, 0, "Left: -35791394  "},
        {false, 180, 19, "Left: 2          "},  // 1 s gone
        {true, 180, 0, "Left: 3          "},       {true, 180, 19, "Left: 3          "},
        {true, 180, 1092, "Left: 3          "},    {true, 180, 1093, "Left: 2          "},  // 60 s gone
        {true, 60, 37, "Left: 1          "},       {true, 60, 1074, "Left: 1          "},   // 59 s gone
        {true, 3600, 55, "Left: 60         "},     {true, 2700, 55, "Left: 45         "},
        {true, 256 * 60, 19, "Left: 256        "}, {true, 1, 0, "Left: 1          "},
        {true, 0, 0, "Left: 0          "},         {true, -59, 0, "Left: 0          "},
        {true, -61, 0, "Left: -1         "},       {true, INT32_MAX, 0, "Left: 35791395   "},
        {true, INT32_MIN, 0, "Left: -35791394  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.limit ? "limit on, " : "limit off, ") << c.allowed << " s, "
                                        << c.elapsedTicks << " ticks gone");
        doorKit.timeLimitOn = c.limit;
        caller.Long(368, c.allowed);
        fakeTicks = 1000 + c.elapsedTicks;
        Draw(1);
        EXPECT_EQ(Item(1, 43, 17), c.text);
    }
}

TEST_F(StatusBarTest, TransferItems) {
    const struct {
        double amount;
        int32_t count;
        const char* text;  // 19 columns
    } cases[] = {
        {1234.5, 7, "UL:1235(7)         "},
        {1234567890.0, 12345, "UL:1234567890(12345"},  // loses its closing parenthesis
        {-0.3, 0, "UL:-0(0)           "},
        {2.5, -1, "UL:3(-1)           "},
        {1e20, 1, "UL:1000000000000000"},
    };
    for (const auto& c : cases) {
        caller.Real(235, c.amount).Long(227, c.count).Real(243, c.amount).Long(231, c.count);
        Draw(1);
        EXPECT_EQ(Item(2, 43, 19), c.text) << c.amount;
        EXPECT_EQ(Item(2, 62, 19), "DL" + std::string(c.text).substr(2)) << c.amount;
    }
}

TEST_F(StatusBarTest, FreeMemoryInThousands) {
    const struct {
        uint32_t bytes;
        const char* text;
    } cases[] = {
        {523456, "523kb"}, {999, "  0kb"}, {1000, "  1kb"}, {655360, "655kb"}, {99999999, "99999"},
    };
    for (const auto& c : cases) {
        freeBytes = c.bytes;
        Draw(1);
        EXPECT_EQ(Item(1, 76, 5), c.text) << c.bytes;
    }
}

TEST_F(StatusBarTest, AlertNameBlinksInTheAlertColour) {
    const struct {
        uint8_t background, alert, nameAttr, barAttr;
    } cases[] = {
        {1, 14, 0x9E, 0x1F}, {9, 14, 0x1E, 0x9F},  // the sum carries out of bit 7: no blink
    };
    for (const auto& c : cases) {
        config.Byte(1547, c.background).Byte(1548, c.alert);
        caller.Byte(760, 1);
        Draw(4);
        Draw(1);
        for (int col = 1; col <= 28; ++col) ASSERT_EQ(Attr(1, col), c.nameAttr) << col;
        EXPECT_EQ(Attr(1, 29), c.barAttr);
        EXPECT_EQ(Attr(2, 1), c.barAttr);  // the detail never blinks
    }
}

TEST_F(StatusBarTest, ModesPaintTheirOwnItems) {
    const std::string none(80, '.');
    const struct {
        uint8_t mode;
        bool emptyName;
        std::string row1, row2;
    } cases[] = {
        {2, false, std::string(28, '#') + std::string(52, '.'), std::string(28, '#') + std::string(52, '.')},
        {3, false, std::string(42, '.') + std::string(17, '#') + std::string(16, '.') + std::string(5, '#'), none},
        {3, true, std::string(75, '.') + std::string(5, '#'), none},
        {5, false, std::string(60, '.') + std::string(14, '#') + std::string(6, '.'), none},
        {0, false, none, none},
        {7, false, none, none},
        {255, false, none, none},
    };
    for (const auto& c : cases) {
        memset(video.colourMemory, kSentinel, sizeof video.colourMemory);
        caller.Text(0, c.emptyName ? "" : "Juan Perez");
        Draw(c.mode);
        EXPECT_EQ(Painted(1), c.row1) << "mode " << int(c.mode);
        EXPECT_EQ(Painted(2), c.row2) << "mode " << int(c.mode);
    }
}

TEST_F(StatusBarTest, BlankModesUseBarOrBlack) {
    Draw(4);
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Row(2), std::string(80, ' '));
    EXPECT_EQ(Attr(2, 80), 0x1F);
    Draw(6);
    EXPECT_EQ(Row(1), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(1, col) | Attr(2, col), 0) << col;
    EXPECT_EQ(video.colourMemory[320], kSentinel);
}

TEST(AmountText, Table) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {0.4, "0"},
        {0.5, "1"},
        {2.5, "3"},
        {-2.5, "-3"},
        {-0.3, "-0"},
        {1234.5, "1235"},
        {0.49999999999999994, "0"},
        {2251799813685248.5, "2251799813685249"},
        {999999999999999872.0, "999999999999999872"},
        {1e18, "1000000000000000000"},
        {123456789012345678901.0, "123456789012345684000"},  // exactly ...683968
        {-1e20, "-100000000000000000000"},
        {9.999999999999999e35, "999999999999999895000000000000000000"},
        {1e36, "1.00000000000000004E+36"},  // exactly 1000000000000000042420...
        {-1.5e300, "-1.50000000000000008E+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(AmountText(RealOf(c.amount))), c.text) << c.amount;
}

TEST(AmountText, NonFiniteAmountsReadAsWords) {
    EXPECT_EQ(Str(AmountText(RealOf(NAN))), "NaN");
    EXPECT_EQ(Str(AmountText(RealOf(-NAN))), "NaN");
    EXPECT_EQ(Str(AmountText(RealOf(INFINITY))), "Inf");
    EXPECT_EQ(Str(AmountText(RealOf(-INFINITY))), "-Inf");
}

// The amount text worked out from the host's exact decimal expansion of the
// double (printf writes every digit when asked for enough): the decimal form
// rounded to nearest, halves up, at 18 significant digits, then to a whole
// number with halves away from zero.
std::string DecimalAmountText(double amount) {
    if (isnan(amount)) return "NaN";
    if (isinf(amount)) return amount < 0 ? "-Inf" : "Inf";
    if (amount == 0) return "0";
    // 1074 fraction digits are the most a double has.
    std::vector<char> buffer(1500);
    snprintf(buffer.data(), buffer.size(), "%.1074f", fabs(amount));
    const std::string exact = buffer.data();
    const size_t point = exact.find('.');
    const std::string digits = exact.substr(0, point) + exact.substr(point + 1);
    const size_t first = digits.find_first_not_of('0');
    // The 18 significant digits and the place of the decimal point after
    // them: the value is 0.sig x 10^place.
    std::string sig = digits.substr(first, 18);
    sig.resize(18, '0');
    long place = static_cast<long>(point) - static_cast<long>(first);
    if (first + 18 < digits.size() && digits[first + 18] >= '5') {
        int i = 17;
        while (i >= 0 && sig[i] == '9') sig[i--] = '0';
        if (i >= 0) {
            ++sig[i];
        } else {
            sig = "1" + sig.substr(0, 17);
            ++place;
        }
    }
    std::string whole;
    if (place > 18) {
        whole = sig + std::string(place - 18, '0');
    } else {
        whole = place > 0 ? sig.substr(0, place) : "0";
        const char next = place >= 0 ? sig[place] : '0';
        if (next >= '5') {  // a half or more: away from zero
            int i = static_cast<int>(whole.size()) - 1;
            while (i >= 0 && whole[i] == '9') whole[i--] = '0';
            if (i >= 0) ++whole[i];
            else whole = "1" + whole;
        }
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    }
    if (whole.size() > 36)
        whole = whole.substr(0, 1) + "." + whole.substr(1, 17) + "E+" + std::to_string(whole.size() - 1);
    return (amount < 0 ? "-" : "") + whole;
}

double FromBits(uint64_t bits) {
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

TEST(AmountText, AgreesWithTheExactDecimalExpansion) {
    // The oracle itself, on rows whose texts are known.
    ASSERT_EQ(DecimalAmountText(2.5), "3");
    ASSERT_EQ(DecimalAmountText(-0.3), "-0");
    ASSERT_EQ(DecimalAmountText(123456789012345678901.0), "123456789012345684000");
    ASSERT_EQ(DecimalAmountText(1e36), "1.00000000000000004E+36");

    uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values = {0.0,
                                  -0.0,
                                  FromBits(1),
                                  FromBits(0x800FFFFFFFFFFFFFull),
                                  DBL_MIN,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  0.5,
                                  -0.5,
                                  nextafter(0.5, 0.0),
                                  nextafter(0.5, 1.0)};
    // Any bit pattern: every exponent, subnormals, NaNs and infinities.
    for (int i = 0; i < 4000; ++i) values.push_back(FromBits(next()));
    // Significands at the magnitudes where the rounding happens (2^-60 to 2^130).
    for (int i = 0; i < 4000; ++i) {
        const uint64_t exponent = 1023 - 60 + next() % 191;
        values.push_back(FromBits((next() & 0x800FFFFFFFFFFFFFull) | (exponent << 52)));
    }
    // Halves at every magnitude a double has them, and their neighbours.
    for (int bits = 0; bits <= 52; ++bits) {
        for (int i = 0; i < 20; ++i) {
            // A whole number of `bits` bits (below 2^52), plus one half.
            const double half = static_cast<double>(bits == 0 ? 0 : next() >> (64 - bits)) + 0.5;
            for (double v : {half, nextafter(half, 0.0), nextafter(half, INFINITY)}) {
                values.push_back(v);
                values.push_back(-v);
            }
        }
    }
    // A few units in the last place either side of each power of ten, which
    // covers 10^18, 10^36 and the 18-digit carries (999...9.5 and the like).
    for (int e = -5; e <= 308; ++e) {
        const double p = pow(10.0, e);
        double below = p, above = p;
        for (int i = 0; i < 4; ++i) {
            below = nextafter(below, 0.0);
            above = nextafter(above, INFINITY);
            values.push_back(below);
            values.push_back(-above);
        }
        values.push_back(p);
    }
    int failures = 0;
    for (double v : values) {
        const std::string want = DecimalAmountText(v);
        const std::string got = Str(AmountText(RealOf(v)));
        if (got != want && ++failures <= 10) ADD_FAILURE() << std::hexfloat << v << ": " << got << ", exactly " << want;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
