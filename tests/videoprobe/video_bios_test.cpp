// The emulated video BIOS: its start-up from the environment, the answers of
// each adapter, the BIOS data bytes and the status port's cycle.
#include <stdlib.h>

#include <ostream>
#include <string>

#include "fixture.h"
#include "platform/hosted/startup.h"
#include "platform/runtime/bios.h"

namespace {

struct StartupCase {
    const char* name;
    const char* adapterVar;  // nullptr: unset
    const char* modeVar;
    uint16_t screenColumns;  // of the emulated screen before start-up
    VideoAdapter adapter;
    uint8_t mode;
    uint16_t columns;
};
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

const StartupCase kStartupCases[] = {
    {"default_vga", nullptr, nullptr, 80, VideoAdapter::Vga, 3, 80},
    {"unknown_name_is_vga", "hercules", nullptr, 80, VideoAdapter::Vga, 3, 80},
    {"mcga", "mcga", nullptr, 80, VideoAdapter::Mcga, 3, 80},
    {"ega_color", "ega-color", nullptr, 80, VideoAdapter::EgaColour, 3, 80},
    // A monochrome monitor shows mode 7 only: the EGA's BIOS starts there.
    {"ega_mono", "ega-mono", nullptr, 80, VideoAdapter::EgaMono, 7, 80},
    {"ega_mono_ignores_40_columns", "ega-mono", nullptr, 40, VideoAdapter::EgaMono, 7, 80},
    {"ega_mono_forced_mode3", "ega-mono", "3", 80, VideoAdapter::EgaMono, 3, 80},
    {"cga", "cga", nullptr, 80, VideoAdapter::Cga, 3, 80},
    {"cga_40_columns", "cga", nullptr, 40, VideoAdapter::Cga, 1, 40},
    {"mda", "mda", nullptr, 80, VideoAdapter::Mda, 7, 80},
    {"mda_ignores_40_columns", "mda", nullptr, 40, VideoAdapter::Mda, 7, 80},
    {"forced_mode7", "ega-color", "7", 80, VideoAdapter::EgaColour, 7, 80},
    {"forced_mode0", "vga", "0", 80, VideoAdapter::Vga, 0, 40},
    {"forced_mode2", "cga", "2", 40, VideoAdapter::Cga, 2, 80},
    {"bad_mode_ignored", "ega-mono", "9", 80, VideoAdapter::EgaMono, 7, 80},
    {"mode_not_a_digit_ignored", "vga", "37", 80, VideoAdapter::Vga, 3, 80},
};

class Startup : public VideoFixture, public ::testing::WithParamInterface<StartupCase> {
protected:
    void TearDown() override {
        unsetenv("APPLY_ADAPTER");
        unsetenv("APPLY_VIDEO_MODE");
        VideoFixture::TearDown();
    }
};

TEST_P(Startup, AdapterAndModeFromTheEnvironment) {
    const StartupCase& c = GetParam();
    Reset(VideoAdapter::Mda, 7, 25);  // the opposite of most cases
    video.columns = c.screenColumns;
    if (c.adapterVar) setenv("APPLY_ADAPTER", c.adapterVar, 1);
    else unsetenv("APPLY_ADAPTER");
    if (c.modeVar) setenv("APPLY_VIDEO_MODE", c.modeVar, 1);
    else unsetenv("APPLY_VIDEO_MODE");
    InstallInterrupt(0x10, nullptr);
    VideoBiosStartup();
    EXPECT_EQ(videoBios.adapter, c.adapter);
    EXPECT_EQ(video.mode, c.mode);
    EXPECT_EQ(video.columns, c.columns);
    EXPECT_EQ(VideoDisplaySegment(), c.mode == 7 ? kMonoTextSegment : kColourTextSegment);
    Registers r;
    r.ax = 0x0F00;
    Intr(0x10, r);  // the handler is installed
    EXPECT_EQ(r.ax, Word(static_cast<uint8_t>(c.columns), c.mode));
}

INSTANTIATE_TEST_SUITE_P(Env, Startup, ::testing::ValuesIn(kStartupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoFixture, SelectRefusesModesThatAreNotText) {
    EXPECT_FALSE(SelectVideoAdapter(VideoAdapter::Cga, 4));
    EXPECT_EQ(videoBios.adapter, VideoAdapter::Vga);
    EXPECT_EQ(video.mode, 3);
}

// What each adapter answers; an unanswered call leaves every register.
struct Answers {
    const char* name;
    VideoAdapter adapter;
    uint8_t mode;
    bool combination, stateSize, videoAddressing, egaInfo;
    uint8_t displayCode;  // BL of 1A00h
    uint8_t monitor;      // BH of 12h/BL=10h
};
void PrintTo(const Answers& a, std::ostream* os) { *os << a.name; }

const Answers kAnswers[] = {
    {"vga_mode3", VideoAdapter::Vga, 3, true, true, true, true, 0x08, 0},
    {"vga_mode7", VideoAdapter::Vga, 7, true, true, true, true, 0x07, 1},
    {"mcga", VideoAdapter::Mcga, 3, true, false, true, false, 0x0C, 0},
    {"ega_colour", VideoAdapter::EgaColour, 3, false, false, false, true, 0, 0},
    {"ega_colour_in_mode7", VideoAdapter::EgaColour, 7, false, false, false, true, 0, 0},
    {"ega_mono_in_mode3", VideoAdapter::EgaMono, 3, false, false, false, true, 0, 1},
    {"cga", VideoAdapter::Cga, 3, false, false, false, false, 0, 0},
    {"mda", VideoAdapter::Mda, 7, false, false, false, false, 0, 0},
};

class AdapterAnswers : public VideoFixture, public ::testing::WithParamInterface<Answers> {};

Registers Call(uint16_t ax, uint16_t bx, uint16_t cx) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = 0x1234;
    Intr(0x10, r);
    return r;
}

TEST_P(AdapterAnswers, InterruptTenAsTheAdapterDoes) {
    const Answers& a = GetParam();
    Reset(a.adapter, a.mode, 25);

    Registers r = Call(0x0F00, 0x7700, 0);
    EXPECT_EQ(Lo(r.ax), a.mode);
    EXPECT_EQ(Hi(r.ax), 80);
    EXPECT_EQ(Hi(r.bx), 0) << "active page";

    r = Call(0x1A00, 0xFFFF, 0);
    if (a.combination) {
        EXPECT_EQ(Lo(r.ax), 0x1A);
        EXPECT_EQ(Lo(r.bx), a.displayCode);
        EXPECT_EQ(Hi(r.bx), 0) << "no alternate display";
    } else {
        EXPECT_EQ(r.ax, 0x1A00);
        EXPECT_EQ(r.bx, 0xFFFF);
    }

    r = Call(0x1C00, 0, 0xFFFF);
    EXPECT_EQ(Lo(r.ax), a.stateSize ? 0x1C : 0x00);
    if (a.stateSize) {
        EXPECT_GT(r.bx, 0);
    }

    r = Call(0x1200, 0x0032, 0);
    EXPECT_EQ(r.ax, a.videoAddressing ? 0x1212 : 0x1200);

    r = Call(0x1200, 0xFF10, 0xFFFF);
    if (a.egaInfo) {
        EXPECT_NE(r.cx, 0xFFFF);
        EXPECT_EQ(Hi(r.bx), a.monitor);
    } else {
        EXPECT_EQ(r.bx, 0xFF10);
        EXPECT_EQ(r.cx, 0xFFFF);
    }
    EXPECT_EQ(r.dx, 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoFixture, BiosDataBytesFollowTheScreen) {
    Reset(VideoAdapter::EgaColour, 3, 43);
    EXPECT_EQ(BiosDataByte(0x84), 42);
    EXPECT_EQ(BiosDataByte(0x49), 3);
    EXPECT_EQ(BiosDataByte(0x4A), 80);
    Reset(VideoAdapter::Mda, 7, 25);
    EXPECT_EQ(BiosDataByte(0x84), 24);
    EXPECT_EQ(BiosDataByte(0x49), 7);
}

// One frame of the default cycle: display time broken by horizontal
// retraces, then one vertical retrace (bits 0 and 3), then it repeats.
TEST_F(VideoFixture, StatusPortCyclesAsACga) {
    const RetraceTiming t;
    const uint32_t line = t.lineDisplayReads + t.lineRetraceReads;
    const uint32_t frame = line * t.visibleLines + t.verticalReads;
    uint32_t display = 0, horizontal = 0, vertical = 0, other = 0, entries = 0;
    bool wasVertical = false;
    for (uint32_t i = 0; i < 2 * frame; ++i) {
        const uint8_t s = PortIn(0x3DA);
        if (s == 0x00) ++display;
        else if (s == 0x01) ++horizontal;
        else if (s == 0x09) ++vertical;
        else ++other;
        const bool isVertical = s == 0x09;
        if (isVertical && !wasVertical) ++entries;
        wasVertical = isVertical;
    }
    EXPECT_EQ(videoBios.statusReads, 2 * frame);
    EXPECT_EQ(display, 2 * t.lineDisplayReads * t.visibleLines);
    EXPECT_EQ(horizontal, 2 * t.lineRetraceReads * t.visibleLines);
    EXPECT_EQ(vertical, 2u * t.verticalReads);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(PortIn(0x3D4), 0xFF) << "other ports are not counted";
    EXPECT_EQ(videoBios.statusReads, 2 * frame);
}

}  // namespace
