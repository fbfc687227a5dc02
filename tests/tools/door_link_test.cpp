// The launcher's pseudo-terminal for the door is the size the door's screen
// will be: APPLY_SCREEN read as the door reads it, 80x25 where the door
// refuses the setting.
#include <gtest/gtest.h>

#include "tools/launcher/door_link.h"

TEST(DoorLink, TerminalIsSizedAsTheDoorReadsApplyScreen) {
    const struct {
        const char* setting;
        uint16_t columns, rows;
    } cases[] = {
        {"80x50", 80, 50},    {"40x25", 40, 25},  {"80X43", 80, 43},  {"80x230", 80, 204},
        {"40x1000", 40, 255}, {"120x50", 80, 25}, {"132x43", 80, 25}, {"80x0", 80, 25},
        {"80x25x", 80, 25},   {"", 80, 25},       {nullptr, 80, 25},
    };
    for (const auto& c : cases) {
        uint16_t columns = 0, rows = 0;
        records::DoorScreenSize(c.setting, columns, rows);
        EXPECT_EQ(columns, c.columns) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(rows, c.rows) << (c.setting ? c.setting : "(unset)");
    }
}
