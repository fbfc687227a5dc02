// What the launcher writes to a log or a terminal cannot move that terminal:
// every control character is escaped, whatever form it comes in, and the
// letters of the caller's name stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/cli.h"

using records::Printable;

TEST(Printable, EscapesEveryControlAndKeepsLetters) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain text", "Ana Perez", "Ana Perez"},
        {"a line feed and a CR", "a\nb\rc", "a\\x0Ab\\x0Dc"},
        {"an escape sequence", "\x1b[2J", "\\x1B[2J"},
        {"DEL", "x\x7f", "x\\x7F"},
        {"C1 CSI as a raw byte",
         "\x9b"
         "2J",
         "\\x9B2J"},
        {"C1 CSI as UTF-8",
         "\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"UTF-8 letters, also those with a continuation byte of 80h-9Fh", "Mu\xc3\xb1oz \xc4\x99 \xe2\x82\xac",
         "Mu\xc3\xb1oz \xc4\x99 \xe2\x82\xac"},
        {"U+00A0 and above stay", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
        {"CP437 letters above 9Fh stay, those below are escaped", "Mu\xa4oz Jos\x82", "Mu\xa4oz Jos\\x82"},
        {"a sequence cut short is bytes", "\xe2\x82", "\xe2\\x82"},
        {"a backslash stays", "C:\\BBS", "C:\\BBS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(c.in), c.out);
    }
}
