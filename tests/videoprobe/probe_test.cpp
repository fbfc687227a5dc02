// Adapter class, segment, snow check and screen geometry, first against the
// emulated adapters, then against a scripted BIOS for answers no emulated
// adapter gives.
#include <ostream>
#include <string>

#include "fixture.h"

namespace {

struct ProbeCase {
    const char* name;
    VideoAdapter adapter;
    uint8_t mode;
    uint16_t rows;  // rows of the emulated screen (BIOS byte 0084h + 1)
    uint8_t adapterClass;
    uint16_t segment;
    bool snowCheck;
    uint16_t screenRows;
    uint16_t screenColumns;
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const ProbeCase kProbeCases[] = {
    {"vga_mode3", VideoAdapter::Vga, 3, 25, kAdapterVga, 0xB800, false, 25, 80},
    {"vga_50_rows", VideoAdapter::Vga, 3, 50, kAdapterVga, 0xB800, false, 50, 80},
    {"vga_mode7", VideoAdapter::Vga, 7, 25, kAdapterVga, 0xB000, false, 25, 80},
    {"vga_40_columns", VideoAdapter::Vga, 1, 25, kAdapterVga, 0xB800, false, 25, 40},
    {"mcga_mode3", VideoAdapter::Mcga, 3, 30, kAdapterMcga, 0xB800, false, 30, 80},
    {"ega_colour_43_rows", VideoAdapter::EgaColour, 3, 43, kAdapterEga, 0xB800, false, 43, 80},
    {"ega_mono_mode7", VideoAdapter::EgaMono, 7, 43, kAdapterEga, 0xB000, false, 43, 80},
    // The EGA's monitor does not match the mode: another card drives the
    // active display. The EGA still keeps the row count.
    {"ega_colour_in_mode7", VideoAdapter::EgaColour, 7, 43, kAdapterMono, 0xB000, false, 43, 80},
    {"ega_mono_in_mode3", VideoAdapter::EgaMono, 3, 25, kAdapterCga, 0xB800, true, 25, 80},
    // Neither display-combination nor EGA information: always 25 rows.
    {"cga_mode3", VideoAdapter::Cga, 3, 50, kAdapterCga, 0xB800, true, 25, 80},
    {"cga_mode2", VideoAdapter::Cga, 2, 25, kAdapterCga, 0xB800, true, 25, 80},
    {"cga_40_columns", VideoAdapter::Cga, 1, 25, kAdapterCga, 0xB800, true, 25, 40},
    {"mda", VideoAdapter::Mda, 7, 50, kAdapterMono, 0xB000, false, 25, 80},
};

class ProbeTable : public VideoFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTable, ClassSegmentSnowAndGeometry) {
    const ProbeCase& c = GetParam();
    Reset(c.adapter, c.mode, c.rows);
    videoProbe.snowCheck = !c.snowCheck;  // the probe must set it either way
    ProbeVideo();
    EXPECT_EQ(videoProbe.adapterClass, c.adapterClass);
    EXPECT_EQ(videoProbe.videoSegment, c.segment);
    EXPECT_EQ(videoProbe.snowCheck, c.snowCheck);
    EXPECT_EQ(videoProbe.screenRows, c.screenRows);
    EXPECT_EQ(videoProbe.screenColumns, c.screenColumns);
    EXPECT_EQ(videoProbe.videoMode, c.mode);
    EXPECT_EQ(videoBios.statusReads, 0u) << "probing reads no status port";
}

INSTANTIATE_TEST_SUITE_P(Adapters, ProbeTable, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A BIOS whose answers the test sets: each call answers only when asked to.
struct ScriptedBios final : InterruptHandler {
    uint8_t mode = 3;
    bool stateSize = false;        // AX=1C00h answers AL=1Ch
    bool videoAddressing = false;  // AH=12h BL=32h answers AL=12h
    bool combination = false;      // AX=1A00h answers AL=1Ah
    bool egaChangesCx = false;     // AH=12h BL=10h: CX changed
    bool egaSetsBh = false;        //                BH set to `egaBh`
    uint8_t egaBh = 0;

    void Handle(Registers& r) override {
        if (r.ax == 0x0F00) r.ax = Word(80, mode);
        else if (r.ax == 0x1C00 && stateSize) SetLo(r.ax, 0x1C);
        else if (Hi(r.ax) == 0x12 && Lo(r.bx) == 0x32 && videoAddressing) SetLo(r.ax, 0x12);
        else if (r.ax == 0x1A00 && combination) SetLo(r.ax, 0x1A);
        else if (Hi(r.ax) == 0x12 && Lo(r.bx) == 0x10) {
            if (egaChangesCx) r.cx = 0x0009;
            if (egaSetsBh) SetHi(r.bx, egaBh);
        }
    }
};

struct ScriptCase {
    const char* name;
    ScriptedBios bios;
    uint8_t adapterClass;
    uint16_t screenRows;  // with BIOS byte 0084h = 42
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

ScriptedBios Bios(uint8_t mode) {
    ScriptedBios b;
    b.mode = mode;
    return b;
}
ScriptedBios Ega(uint8_t mode, bool changesCx, uint8_t bh) {
    ScriptedBios b = Bios(mode);
    b.egaChangesCx = changesCx;
    b.egaSetsBh = true;
    b.egaBh = bh;
    return b;
}

const ScriptCase kScriptCases[] = {
    // The state-size answer wins over every later one.
    {"state_size_first",
     [] {
         auto b = Ega(7, true, 0);
         b.stateSize = true;
         b.videoAddressing = true;
         return b;
     }(),
     kAdapterVga, 43},
    {"video_addressing_before_ega",
     [] {
         auto b = Ega(3, true, 0);
         b.videoAddressing = true;
         return b;
     }(),
     kAdapterMcga, 43},
    {"ega_colour_monitor", Ega(3, true, 0), kAdapterEga, 43},
    {"ega_mono_monitor", Ega(7, true, 1), kAdapterEga, 43},
    // BH above 1 is no EGA answer, for the class and for the rows.
    {"ega_bh_2_colour_mode", Ega(3, true, 2), kAdapterCga, 25},
    {"ega_bh_2_mode7", Ega(7, true, 2), kAdapterMono, 25},
    // BH 0 but CX untouched: no EGA either.
    {"cx_untouched", Ega(3, false, 0), kAdapterCga, 25},
    // Display combination alone gives the rows, not a class.
    {"combination_only",
     [] {
         auto b = Bios(3);
         b.combination = true;
         return b;
     }(),
     kAdapterCga, 43},
    {"nothing_answers_mode7", Bios(7), kAdapterMono, 25},
};

class ScriptedProbe : public VideoFixture, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptedProbe, FirstAnsweringTestWins) {
    Reset(VideoAdapter::Vga, 3, 43);
    ScriptedBios bios = GetParam().bios;
    InstallInterrupt(0x10, &bios);
    ProbeVideo();
    EXPECT_EQ(videoProbe.adapterClass, GetParam().adapterClass);
    EXPECT_EQ(videoProbe.screenRows, GetParam().screenRows);
    EXPECT_EQ(videoProbe.snowCheck, GetParam().adapterClass == kAdapterCga);
    EXPECT_EQ(videoProbe.videoSegment, bios.mode == 7 ? 0xB000 : 0xB800);
}

INSTANTIATE_TEST_SUITE_P(Rules, ScriptedProbe, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoFixture, CurrentVideoModeAndDetectAdapterStoreTheirResults) {
    Reset(VideoAdapter::Cga, 2, 25);
    EXPECT_EQ(CurrentVideoMode(), 2);
    EXPECT_EQ(videoProbe.videoMode, 2);
    EXPECT_EQ(DetectAdapter(), kAdapterCga);
    EXPECT_EQ(videoProbe.adapterClass, kAdapterCga);

    // The mode changes under the probe (mode 7 on the same BIOS): a fresh
    // look sees it, and SetupScreenAccess follows it.
    ScriptedBios bios = Bios(7);
    InstallInterrupt(0x10, &bios);
    SetupScreenAccess();
    EXPECT_EQ(videoProbe.videoMode, 7);
    EXPECT_EQ(videoProbe.adapterClass, kAdapterMono);
    EXPECT_EQ(videoProbe.videoSegment, 0xB000);
    EXPECT_FALSE(videoProbe.snowCheck);
}

}  // namespace
