#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "doorkit/fields.h"
#include "platform/hosted_pc/video_memory.h"
#include "records_fixture.h"
#include "tests/support/text.h"

using namespace doorkit_test;

using testsupport::P;

namespace {

struct PadCase {
    const char* text;
    int8_t width;
    std::string right;
    std::string left;
};

TEST(PadHelpers, Table) {
    const PadCase cases[] = {
        {"abcd", 6, "abcd  ", "  abcd"},
        {"abcdef", 3, "abc", "abc"},
        {"abcdef", 5, "abcde", "abcde"},  // a long text keeps its left end
        {"0kb", 5, "0kb  ", "  0kb"},
        {"512kb", 5, "512kb", "512kb"},
        {"anything", 0, "", ""},
        {"", 3, "   ", "   "},
        {"x", 60, "x" + std::string(49, ' '), std::string(49, ' ') + "x"},  // 60 acts as 50
        {"", 50, std::string(50, ' '), std::string(50, ' ')},               // the 50th is a blank too
        {"", 49, std::string(49, ' '), std::string(49, ' ')},
        {"y", 50, "y" + std::string(49, ' '), std::string(49, ' ') + "y"},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' width " + std::to_string(c.width));
        EXPECT_EQ(Str(PadRight(P(c.text), c.width)), c.right);
        EXPECT_EQ(Str(PadLeft(P(c.text), c.width)), c.left);
    }
}

TEST(PadHelpers, LeaveTheirArgumentAlone) {
    const PString text = P("abc");
    PadRight(text, 1);
    PadLeft(text, 10);
    EXPECT_EQ(Str(text), "abc");
}

TEST(UpperText, OnlyAsciiLettersChange) {
    EXPECT_EQ(Str(UpperText(P("c:\\bbs\\ans"))), "C:\\BBS\\ANS");
    EXPECT_EQ(Str(UpperText(P("az{`@[\xA4\x81"
                              "09"))),
              "AZ{`@[\xA4\x81"
              "09");  // CP437 n-tilde, u-umlaut stay
    EXPECT_EQ(Str(UpperText(P(""))), "");
}

TEST(NumberText, Table) {
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-5, "-5"},
        {7, "7"},
        {255, "255"},
        {-60, "-60"},
        {2147483647, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(NumberText(c.value)), c.text) << c.value;
}

class PutStatusTextTest : public ::testing::Test {
protected:
    void SetUp() override { memset(video.colourMemory, 0xEE, sizeof video.colourMemory); }
    static uint8_t Char(int row, int col) { return video.colourMemory[(row - 1) * 160 + (col - 1) * 2]; }
    static uint8_t Attr(int row, int col) { return video.colourMemory[(row - 1) * 160 + (col - 1) * 2 + 1]; }
};

TEST_F(PutStatusTextTest, StoresCharacterAndAttributeCells) {
    PutStatusText(1, 1, P("X"), 15, 1);
    EXPECT_EQ(Char(1, 1), 'X');
    EXPECT_EQ(Attr(1, 1), 0x1F);
    EXPECT_EQ(Char(1, 2), 0xEE);  // nothing past the text

    PutStatusText(10, 3, P("ab"), 7, 0);
    EXPECT_EQ(Char(3, 10), 'a');
    EXPECT_EQ(Char(3, 11), 'b');
    EXPECT_EQ(Attr(3, 11), 0x07);
    EXPECT_EQ(Char(3, 9), 0xEE);
}

TEST_F(PutStatusTextTest, RunsPastColumn80IntoTheNextRow) {
    PutStatusText(80, 1, P("AB"), 7, 0);
    EXPECT_EQ(Char(1, 80), 'A');
    EXPECT_EQ(Char(2, 1), 'B');
}

TEST_F(PutStatusTextTest, AttributeIsASumModulo256) {
    const struct {
        uint8_t fore, back, attribute;
    } cases[] = {
        {143, 1, 0x9F},  // blink bit from the foreground
        {20, 1, 0x24},   // foreground carries into the background
        {142, 9, 0x1E},  // the carry clears bit 7
        {0, 0, 0x00},   {15, 15, 0xFF},
    };
    for (const auto& c : cases) {
        PutStatusText(5, 5, P("z"), c.fore, c.back);
        EXPECT_EQ(Attr(5, 5), c.attribute) << int(c.fore) << " on " << int(c.back);
    }
}

TEST_F(PutStatusTextTest, EmptyTextWritesNothing) {
    PutStatusText(1, 1, P(""), 15, 1);
    PutStatusText(0, 0, P(""), 15, 1);
    for (uint8_t b : video.colourMemory) ASSERT_EQ(b, 0xEE);
}

// The bar always goes to B800h, even while the monochrome screen is shown.
TEST_F(PutStatusTextTest, WritesColourMemoryWhateverTheMode) {
    memset(video.monoMemory, 0x11, sizeof video.monoMemory);
    const uint8_t mode = video.mode;
    video.mode = 7;
    PutStatusText(1, 1, P("Q"), 7, 0);
    video.mode = mode;
    EXPECT_EQ(video.monoMemory[0], 0x11);
    EXPECT_EQ(Char(1, 1), 'Q');
}

}  // namespace
