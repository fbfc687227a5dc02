// The launcher's pseudo-terminal for the door is the size the door's screen
// will be: APPLY_SCREEN read as the door reads it, 80x25 where the door
// refuses the setting; unset, the rows of the caller's answer, which is
// taken out of the bytes that go on to the door.
#include <gtest/gtest.h>

#include <string>

#include "tools/launcher/door_link.h"
#include "tools/launcher/relay.h"

TEST(DoorLink, TerminalIsSizedAsTheDoorReadsApplyScreen) {
    const struct {
        const char* setting;
        uint16_t columns, rows;
        bool given;  // the setting gives the size: the caller is not asked
    } cases[] = {
        {"80x50", 80, 50, true},    {"40x25", 40, 25, true},   {"80X43", 80, 43, true},   {"80x230", 80, 204, true},
        {"40x1000", 40, 255, true}, {"120x50", 80, 25, false}, {"132x43", 80, 25, false}, {"80x0", 80, 25, false},
        {"80x25x", 80, 25, false},  {"", 80, 25, false},       {nullptr, 80, 25, false},
    };
    for (const auto& c : cases) {
        uint16_t columns = 0, rows = 0;
        EXPECT_EQ(records::DoorScreenSize(c.setting, columns, rows), c.given) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(columns, c.columns) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(rows, c.rows) << (c.setting ? c.setting : "(unset)");
    }
}

// The caller's answer taken out of its bytes however the reads split them,
// the rest passed on in order; bytes that only begin like an answer go on
// as they came, once the bytes after them say so or the catch lets go.
TEST(DoorLink, TheCallersAnswerIsTakenOutWhereverTheReadsSplitIt) {
    const struct {
        const char* name;
        std::string in;
        bool caught;
        uint16_t row;  // its row, where caught (0: none a screen has)
        std::string out;
    } cases[] = {
        {"keys around an answer", "ab\x1b[40;80Rcd", true, 40, "abcd"},
        {"keys that begin like one", "\x1b[A\x1b[1;5D\x1b\x1b[5~\x1b[;1R\x1b[12R", false, 0,
         "\x1b[A\x1b[1;5D\x1b\x1b[5~\x1b[;1R\x1b[12R"},
        {"an Esc just before it", "\x1b\x1b[24;80Rx", true, 24, "\x1bx"},
        {"only the first answer", "\x1b[30;80R\x1b[31;80R", true, 30, "\x1b[31;80R"},
        {"a number too long", "\x1b[123456;1R", false, 0, "\x1b[123456;1R"},
        {"a row past 16 bits", "\x1b[65537;1R", true, 0, ""},
    };
    for (const auto& c : cases) {
        // Every split of the bytes into two reads.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            records::ReportCatch catcher;
            catcher.Arm();
            std::string out;
            uint16_t row = 99;
            bool caught = catcher.Feed(std::string_view(c.in).substr(0, cut), out, row);
            caught = catcher.Feed(std::string_view(c.in).substr(cut), out, row) || caught;
            catcher.Release(out, true);
            EXPECT_EQ(caught, c.caught) << c.name << ", cut at " << cut;
            if (c.caught) {
                EXPECT_EQ(row, c.row) << c.name << ", cut at " << cut;
            }
            EXPECT_EQ(out, c.out) << c.name << ", cut at " << cut;
        }
    }
    // Not armed: nothing is taken.
    records::ReportCatch idle;
    std::string out;
    uint16_t row = 0;
    EXPECT_FALSE(idle.Feed("\x1b[40;80R", out, row));
    EXPECT_EQ(out, "\x1b[40;80R");
}
