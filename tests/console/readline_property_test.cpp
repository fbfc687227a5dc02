// Randomised, seeded runs of the line editor over several lines in a row,
// checked against a small model of its keys and of the template that one
// line leaves for the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_state.h"
#include "tests/support/fake_console.h"

namespace {

uint32_t Seed(uint32_t fixed) {
    const char* s = std::getenv("PROPERTY_SEED");
    return s != nullptr && *s != '\0' ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : fixed;
}

// The editor as its users know it. `edit` is what the edit buffer holds and
// Ctrl-D/Ctrl-F may copy from: the previous line up to the furthest point it
// reached, then overwritten by the current typing.
struct EditorModel {
    std::string edit;

    struct Outcome {
        std::string line;
        size_t widest = 0;  // the longest the line was while being edited
    };

    Outcome Line(const std::vector<uint16_t>& keys) {
        Outcome o;
        std::string& line = o.line;
        // Furthest position this line's typing (and its line end) has
        // written; characters copied from the template do not count, as
        // they only take over what is already there.
        size_t reached = 0;
        auto put = [&](char c) {
            if (line.size() < edit.size()) edit[line.size()] = c;
            else edit.push_back(c);
            line.push_back(c);
            reached = std::max(reached, line.size());
            o.widest = std::max(o.widest, line.size());
        };
        auto copyOne = [&] {
            const size_t i = line.size();
            if (i >= 126 || i >= edit.size() || static_cast<uint8_t>(edit[i]) < 0x20) return false;
            line.push_back(edit[i]);
            o.widest = std::max(o.widest, line.size());
            return true;
        };
        for (uint16_t key : keys) {
            const uint8_t c = key & 0xFF;
            if (c == 0x0D) {
                put('\r');
                line.pop_back();
                edit.resize(reached);  // the next line's template ends where this one's typing reached
                return o;
            }
            if (c == 0x08 || c == 0x13) {
                if (!line.empty()) line.pop_back();
            } else if (c == 0x1B || c == 0x01) {
                line.clear();
            } else if (c == 0x04) {
                copyOne();
            } else if (c == 0x06) {
                while (copyOne()) {
                }
            } else if (c >= 0x20 && line.size() < 126) {
                put(static_cast<char>(c));
            }
        }
        ADD_FAILURE() << "a line without Enter";
        return o;
    }
};

// Keys for one line, ending in Enter.
std::vector<uint16_t> RandomLine(std::mt19937& rng) {
    static const uint16_t kEditing[] = {0x0E08, 0x1F13, 0x011B, 0x1E01, 0x2004, 0x2106};
    static const uint16_t kIgnored[] = {0x2C1A, 0x3002, 0x1205, 0x2207, 0x0F09, 0x1C0A, 0x250B, 0x2E03, 0x0300,
                                        0x2B1C, 0x0C1F, 0x4800, 0x4B00, 0x3B00, 0x5300, 0x8600, 0x0F00, 0x7400};
    std::vector<uint16_t> keys;
    std::uniform_int_distribution<int> pct(0, 99);
    const int style = pct(rng);
    const int count = style < 15 ? std::uniform_int_distribution<int>(120, 200)(rng)  // past the limit
                                 : std::uniform_int_distribution<int>(0, 40)(rng);
    const int typing = style < 15 ? 97 : 60;  // how much of it is plain typing
    for (int i = 0; i < count; ++i) {
        const int k = pct(rng);
        if (k < typing) {
            const uint8_t c = static_cast<uint8_t>(pct(rng) < 85 ? std::uniform_int_distribution<int>(0x20, 0x7E)(rng)
                                                                 : std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
            keys.push_back(static_cast<uint16_t>(0x1E00 | c));  // the editor reads only the character
        } else if (k < typing + (100 - typing) * 2 / 3) {
            keys.push_back(kEditing[std::uniform_int_distribution<size_t>(0, std::size(kEditing) - 1)(rng)]);
        } else {
            keys.push_back(kIgnored[std::uniform_int_distribution<size_t>(0, std::size(kIgnored) - 1)(rng)]);
        }
    }
    keys.push_back(0x1C0D);
    return keys;
}

std::string Printable(const std::vector<uint16_t>& keys) {
    std::string s;
    char buf[8];
    for (uint16_t k : keys) {
        std::snprintf(buf, sizeof buf, "%04X ", k);
        s += buf;
    }
    return s;
}

class ReadLineProperty : public ::testing::TestWithParam<uint16_t> {
protected:
    FakeBackend fake;
    void TearDown() override { SetConsoleBackend(nullptr); }
};

std::string RowText(int y, int from, int count) {
    std::string s;
    for (int x = from; x < from + count; ++x)
        s += static_cast<char>(VideoDisplayMemory()[(y - 1) * VideoRowBytes() + (x - 1) * 2]);
    return s;
}

// Each line: 0 to 126 characters, none a control code, exactly the model's;
// a line that never grew to the row's width is what its row shows, the rest
// of the row blank (the rubouts leave spaces).
TEST_P(ReadLineProperty, LinesMatchTheModelAndTheScreen) {
    const uint16_t columns = GetParam();
    const uint32_t seed = Seed(4093u + columns);
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        VideoSetScreen(columns, 25);
        console = ConsoleState{};
        SetConsoleBackend(&fake);
        ConsoleStartup();
        ClearWindow();
        EditorModel model;
        const int lines = std::uniform_int_distribution<int>(2, 8)(rng);
        std::string history;
        for (int n = 0; n < lines; ++n) {
            const std::vector<uint16_t> keys = RandomLine(rng);
            const EditorModel::Outcome want = model.Line(keys);
            fake.keys.assign(keys.begin(), keys.end());
            PString line;
            ReadLine(line);
            const std::string got(reinterpret_cast<const char*>(line.Data()), line.Length());
            history += "line " + std::to_string(n) + ": " + Printable(keys) + "\n";
            const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " columns " +
                                      std::to_string(columns) + "\n" + history;
            ASSERT_TRUE(fake.keys.empty()) << "keys left after Enter\n" << where;
            ASSERT_LE(got.size(), 126u) << where;
            ASSERT_TRUE(std::none_of(got.begin(), got.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; }))
                << where;
            ASSERT_EQ(got, want.line) << where;
            ASSERT_EQ(console.cursorX, 1) << where;
            if (want.widest < columns) {
                const std::string row = RowText(console.cursorY - 1, 1, columns);
                ASSERT_EQ(row, got + std::string(columns - got.size(), ' ')) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ReadLineProperty, ::testing::Values(80, 40));

}  // namespace
