// A console backend for tests: keys from a list, the console's output bytes
// recorded (all together and write by write), paints and beeps counted. By
// default an empty key list reads as the keyboard gone, so a test that waits
// for more keys ends instead of hanging.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_backend.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"

struct FakeBackend final : ConsoleBackend {
    uint8_t startColumn = 1, startRow = 1;
    std::deque<uint16_t> keys;
    std::string shown;
    int paints = 0, beeps = 0, discards = 0;
    std::vector<std::string> scrolls;
    bool stopped = false;
    bool breakAfterKeys = false;    // Ctrl-Break comes once the keys are used up
    bool emptyIsGone = true;        // false: an empty list is just no key yet
    std::vector<std::string> runs;  // each run of bytes the console showed
    // At exit; by default the test process reports what the console showed
    // last, so a death test can match it.
    std::function<void(FakeBackend&)> onStop = [](FakeBackend& b) {
        std::fprintf(stderr, "shown<%s> keys<%zu>\n", b.shown.c_str(), b.keys.size());
    };

    void Start(uint8_t& column, uint8_t& row) override {
        column = startColumn;
        row = startRow;
    }
    void Paint() override { ++paints; }
    void Scrolled(uint8_t l, uint8_t t, uint8_t r, uint8_t b) override {
        scrolls.push_back(std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
                          std::to_string(b));
    }
    void Beep() override { ++beeps; }
    void Poll() override {}
    bool KeyWaiting() override { return !keys.empty(); }
    KeyRead ReadKey(uint16_t& key, bool) override {
        if (keys.empty()) {
            if (breakAfterKeys) {
                SignalBreak();
                return KeyRead::None;
            }
            return emptyIsGone ? KeyRead::Gone : KeyRead::None;
        }
        key = keys.front();
        keys.pop_front();
        return KeyRead::Key;
    }
    void DiscardKeys() override {
        ++discards;
        keys.clear();
    }
    void Shown(const uint8_t* b, int n) override {
        shown.append(reinterpret_cast<const char*>(b), n);
        runs.emplace_back(reinterpret_cast<const char*>(b), n);
    }
    void Stop() override {
        stopped = true;
        if (onStop) onStop(*this);
    }
};

// Key words from text: each byte as its character code (scan codes do not
// matter to the line editor).
inline std::vector<uint16_t> Keys(const std::string& text) {
    std::vector<uint16_t> k;
    for (unsigned char c : text) k.push_back(c);
    return k;
}
