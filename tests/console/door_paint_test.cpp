// A door's session through the console and the renderer, in the ANSI-BBS
// profile, for each kind of terminal a start-up query can find: after every
// paint the strict ANSI-BBS model shows what video memory holds. (The same
// sessions in the VT profile go to an emulator of its own:
// tests/console/vt_emulator_check.py.)
#include <gtest/gtest.h>

#include <string>

#include "tests/console/bbs_term.h"
#include "tests/console/door_session.h"

namespace {

struct Kind {
    const char* name;
    bool region, lineEdit, blackErase, answered;
    int extraRows;
};

TEST(DoorPaint, EveryPaintOfADoorSessionShowsVideoMemoryOnAnAnsiBbsTerminal) {
    const Kind kinds[] = {
        {"never answers", false, false, false, false, 0},
        {"scroll region", true, false, true, true, 0},
        {"delete and insert line", false, true, true, true, 0},
        {"neither", false, false, true, true, 0},
        {"scroll region, two rows more than the screen", true, false, true, true, 2},
        {"delete and insert line, two rows more than the screen", false, true, true, true, 2},
    };
    const struct {
        const char* name;
        int columns, rows, answerLength;
    } sessions[] = {
        {"80x25", 80, 25, 0},
        {"80x25, answers wrapping on the bottom row", 80, 25, 126},
        {"40x25", 40, 25, 0},
    };
    for (Charset cs : {Charset::Cp437, Charset::Utf8}) {
        for (const Kind& kind : kinds) {
            for (const auto& session : sessions) {
                DoorSessionSetup setup;
                setup.columns = session.columns;
                setup.rows = session.rows;
                setup.answerLength = session.answerLength;
                setup.charset = cs;
                setup.profile = TerminalProfile::AnsiBbs;
                setup.caps.region = kind.region;
                setup.caps.lineEdit = kind.lineEdit;
                setup.caps.blackErase = kind.blackErase;
                setup.caps.rows = kind.answered ? static_cast<uint16_t>(session.rows + kind.extraRows) : 0;
                setup.caps.columns = kind.answered ? static_cast<uint16_t>(session.columns) : 0;
                BbsTerm term(session.columns, session.rows + kind.extraRows, cs == Charset::Utf8);
                term.region = kind.region;
                term.lineEdit = kind.lineEdit;
                term.blackErase = kind.blackErase;
                int paints = 0;
                std::string first;
                RunDoorSession(setup, [&](const std::string& bytes) {
                    term.Feed(bytes);
                    ++paints;
                    const std::string diff = term.Differences(VideoDisplayMemory(), VideoRowBytes(), session.columns,
                                                              session.rows, console.cursorX, console.cursorY, cs);
                    if (first.empty() && !diff.empty()) first = "paint " + std::to_string(paints) + ": " + diff;
                });
                EXPECT_EQ(first, "") << kind.name << ", " << session.name;
                EXPECT_GT(term.lineScrolls + term.lineEdits, 0) << kind.name << ", " << session.name;
            }
        }
    }
}

}  // namespace
