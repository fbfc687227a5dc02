// The Windows console's key events as BIOS key words.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/console.h"

namespace {

TEST(WindowsKeys, ConsoleKeyEventsBecomeTheKeyWordsOfThePcKeyboard) {
    struct Case {
        uint16_t scan, unicode;
        uint32_t state;
        uint16_t word;
    } cases[] = {
        {0x1E, 'a', 0, 0x1E61},                                      // a letter
        {0x1E, 'A', SHIFT_PRESSED, 0x1E41},                          // shifted
        {0x1C, 0x0D, 0, 0x1C0D},                                     // Enter
        {0x0E, 0x08, 0, 0x0E08},                                     // Backspace
        {0x01, 0x1B, 0, 0x011B},                                     // Esc
        {0x1E, 0x01, LEFT_CTRL_PRESSED, 0x1E01},                     // Ctrl-A
        {0x48, 0, ENHANCED_KEY, 0x4800},                             // Up
        {0x3B, 0, 0, 0x3B00},                                        // F1
        {0x1E, 'a', LEFT_ALT_PRESSED, 0x1E00},                       // Alt-A: the scan code alone
        {0x1C, 0x0D, RIGHT_ALT_PRESSED, 0x1C00},                     // Alt-Enter is no Enter
        {0x10, '@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, 0x1040},  // AltGr types its character
        {0x27, 0x00F1, 0, 0x27A4},                                   // ñ is CP437 A4h
        {0x12, 0x20AC, 0, 0},                                        // the euro sign has no CP437 glyph
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsKeyWord(c.scan, c.unicode, c.state), c.word)
            << "scan " << c.scan << " char " << c.unicode << " state " << c.state;
}

}  // namespace
