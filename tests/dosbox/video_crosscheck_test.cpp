// The video BIOS of each DOSBox machine type against the Linux build's
// emulated adapters: VPROBE.COM records what the real BIOS answers to the
// probe's interrupt 10h calls; the emulation must answer the same, register
// for register, and the probe, run on the real answers, must find the
// adapter that the machine is.
#include <gtest/gtest.h>

#include <stdint.h>

#include <cstdio>

#include <string>
#include <vector>

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/video_bios.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/intr.h"
#include "tests/support/dosbox.h"
#include "videoprobe/videoprobe.h"

namespace {

using testsupport::DosBox;
using testsupport::DosRun;

struct Call {
    Registers in, out;  // AX BX CX DX
};

struct RealBios {
    std::vector<Call> calls;
    uint8_t mode = 0, columns = 0, rowsMinusOne = 0;
    uint16_t crtc = 0;
};

uint16_t WordAt(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// VPROBE.OUT: five calls of 16 bytes, then the BIOS data bytes.
RealBios ReadProbe(const std::string& b) {
    RealBios bios;
    EXPECT_EQ(b.size(), 5u * 16 + 5);
    if (b.size() != 5u * 16 + 5) return bios;
    for (size_t i = 0; i < 5; ++i) {
        Call c;
        const size_t at = i * 16;
        c.in.ax = WordAt(b, at), c.in.bx = WordAt(b, at + 2), c.in.cx = WordAt(b, at + 4), c.in.dx = WordAt(b, at + 6);
        c.out.ax = WordAt(b, at + 8), c.out.bx = WordAt(b, at + 10), c.out.cx = WordAt(b, at + 12),
        c.out.dx = WordAt(b, at + 14);
        bios.calls.push_back(c);
    }
    bios.mode = static_cast<uint8_t>(b[80]);
    bios.columns = static_cast<uint8_t>(b[81]);
    bios.rowsMinusOne = static_cast<uint8_t>(b[82]);
    bios.crtc = WordAt(b, 83);
    return bios;
}

RealBios RunProbe(const char* machine) {
    DosBox box(machine);
    const DosRun run = box.Run("D:\\VPROBE.COM");
    EXPECT_TRUE(run.finished) << run.Describe();
    if (!run.finished || !box.Has("VPROBE.OUT")) return {};
    return ReadProbe(box.Get("VPROBE.OUT"));
}

std::string Regs(const Registers& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "AX=%04X BX=%04X CX=%04X DX=%04X", r.ax, r.bx, r.cx, r.dx);
    return buf;
}

void ResetEmulation(VideoAdapter adapter, uint8_t mode) {
    video = VideoState{};
    video.rows = 25;
    videoProbe = VideoProbeState{};
    videoBios = VideoBiosState{};
    ASSERT_TRUE(SelectVideoAdapter(adapter, mode));
}

class VideoCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
    }
    void TearDown() override { InstallInterrupt(0x10, nullptr); }
};

// The emulated adapter that stands for each machine type.
TEST_F(VideoCrossCheck, EmulatedAdaptersAnswerAsTheRealVideoBios) {
    struct Case {
        const char* machine;
        VideoAdapter adapter;
    } cases[] = {{"vgaonly", VideoAdapter::Vga},
                 {"ega", VideoAdapter::EgaColour},
                 {"cga", VideoAdapter::Cga},
                 {"hercules", VideoAdapter::Mda}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const RealBios real = RunProbe(c.machine);
        ASSERT_EQ(real.calls.size(), 5u);
        ResetEmulation(c.adapter, real.mode);
        for (const Call& call : real.calls) {
            Registers regs = call.in;
            Intr(0x10, regs);
            EXPECT_EQ(Regs(regs), Regs(call.out)) << "in " << Regs(call.in);
        }
        EXPECT_EQ(BiosDataByte(0x49), real.mode);
        EXPECT_EQ(BiosDataByte(0x4A), real.columns);
        EXPECT_EQ(BiosDataByte(0x84), real.rowsMinusOne);
        EXPECT_EQ(BiosDataByte(0x63) | BiosDataByte(0x64) << 8, real.crtc);
    }
}

// Answers interrupt 10h as the real BIOS did: a register the BIOS left as
// it went in keeps what the caller put there.
class Replay final : public InterruptHandler {
public:
    explicit Replay(const RealBios& bios) : bios_(bios) {}
    void Handle(Registers& regs) override {
        for (const Call& c : bios_.calls) {
            const bool same = c.in.ax == regs.ax && (Hi(c.in.ax) != 0x12 || Lo(c.in.bx) == Lo(regs.bx));
            if (!same) continue;
            auto pick = [](uint16_t in, uint16_t out, uint16_t mine) { return out == in ? mine : out; };
            regs.ax = pick(c.in.ax, c.out.ax, regs.ax);
            regs.bx = pick(c.in.bx, c.out.bx, regs.bx);
            regs.cx = pick(c.in.cx, c.out.cx, regs.cx);
            regs.dx = pick(c.in.dx, c.out.dx, regs.dx);
            return;
        }
        ADD_FAILURE() << "the probe made a call VPROBE did not: " << Regs(regs);
    }

private:
    const RealBios& bios_;
};

TEST_F(VideoCrossCheck, ProbeOnTheRealAnswersFindsEachMachinesAdapter) {
    struct Case {
        const char* machine;
        uint8_t adapterClass;
        uint16_t segment;
        bool snowCheck;
    } cases[] = {{"svga_s3", 4, 0xB800, false},
                 {"vgaonly", 4, 0xB800, false},
                 {"ega", 2, 0xB800, false},
                 {"cga", 1, 0xB800, true},
                 {"hercules", 0, 0xB000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        const RealBios real = RunProbe(c.machine);
        ASSERT_EQ(real.calls.size(), 5u);
        ResetEmulation(VideoAdapter::Cga, real.mode);  // for the BIOS data bytes only
        video.rows = static_cast<uint16_t>(real.rowsMinusOne + 1);
        Replay replay(real);
        InstallInterrupt(0x10, &replay);
        ProbeVideo();
        EXPECT_EQ(videoProbe.adapterClass, c.adapterClass);
        EXPECT_EQ(videoProbe.videoSegment, c.segment);
        EXPECT_EQ(videoProbe.snowCheck, c.snowCheck);
        EXPECT_EQ(videoProbe.screenColumns, 80);
        EXPECT_EQ(videoProbe.screenRows, 25);
        EXPECT_EQ(videoProbe.videoMode, real.mode);
    }
}

}  // namespace
