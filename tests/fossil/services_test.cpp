// The door kit's FOSSIL routines against a driver that records what each
// call carries and answers as the case says.
#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "doorkit/fossil.h"
#include "doorkit/fossil_services.h"
#include "platform/hosted_pc/interrupts.h"

namespace {

using Clock = std::chrono::steady_clock;

struct RecordingDriver final : InterruptHandler {
    std::vector<Registers> calls;
    std::vector<Clock::time_point> times;
    std::vector<Registers> answers;  // answer of call i; past the end: unchanged
    void Handle(Registers& r) override {
        if (calls.size() < answers.size()) {
            const Registers in = r;
            r = answers[calls.size()];
            calls.push_back(in);
        } else {
            calls.push_back(r);
        }
        times.push_back(Clock::now());
    }
};

Registers Answer(uint16_t ax, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.dx = dx;
    return r;
}

constexpr int64_t kNoResult = -1;

struct Case {
    const char* name;
    uint8_t index;                    // fossilState.portIndex before the call
    std::function<int64_t()> call;    // the routine; its result or kNoResult
    Registers answer;                 // what the driver hands back
    uint16_t ax, bx, cx, dx, es, di;  // registers the call must carry
    int64_t result;
};

uint8_t gColumn, gRow;

const Case kCases[] = {
    {"DeinitFossil port 3, index 0", 0,
     [] {
         DeinitFossil(3);
         return kNoResult;
     },
     Answer(0xFFFF), 0x0500, 0, 0, 0x0002, 0, 0, kNoResult},
    {"DeinitFossil port 0", 4,
     [] {
         DeinitFossil(0);
         return kNoResult;
     },
     Answer(0), 0x0500, 0, 0, 0x00FF, 0, 0, kNoResult},
    {"SendChar", 1,
     [] {
         SendChar('A');
         return kNoResult;
     },
     Answer(0x6088), 0x0141, 0, 0, 0x0001, 0, 0, kNoResult},
    {"SendChar with no port", 0xFF,
     [] {
         SendChar(0xFE);
         return kNoResult;
     },
     Answer(0), 0x01FE, 0, 0, 0x00FF, 0, 0, kNoResult},
    {"ReceiveChar keeps AL only", 2, [] { return int64_t{ReceiveChar()}; }, Answer(0x1241), 0x0200, 0, 0, 0x0002, 0, 0,
     0x41},
    {"CharWaiting, bit 0100h set", 0, [] { return int64_t{CharWaiting()}; }, Answer(0x0100), 0x0300, 0, 0, 0, 0, 0, 1},
    {"CharWaiting, every other bit", 0, [] { return int64_t{CharWaiting()}; }, Answer(0xFEFF), 0x0300, 0, 0, 0, 0, 0,
     0},
    {"CarrierDetected, bit 0080h set", 3, [] { return int64_t{CarrierDetected()}; }, Answer(0x0080), 0x0300, 0, 0,
     0x0003, 0, 0, 1},
    {"CarrierDetected, every other bit", 3, [] { return int64_t{CarrierDetected()}; }, Answer(0xFF7F), 0x0300, 0, 0,
     0x0003, 0, 0, 0},
    {"SetDtr raise", 0,
     [] {
         SetDtr(2, 1);
         return kNoResult;
     },
     Answer(0), 0x0601, 0, 0, 0x0001, 0, 0, kNoResult},
    {"SetDtr lower", 5,
     [] {
         SetDtr(1, 0);
         return kNoResult;
     },
     Answer(0), 0x0600, 0, 0, 0x0000, 0, 0, kNoResult},
    {"FlushOutput", 7,
     [] {
         FlushOutput(1);
         return kNoResult;
     },
     Answer(0), 0x0800, 0, 0, 0x0000, 0, 0, kNoResult},
    {"PurgeOutput", 7,
     [] {
         PurgeOutput(2);
         return kNoResult;
     },
     Answer(0), 0x0900, 0, 0, 0x0001, 0, 0, kNoResult},
    {"PurgeInput port 0", 7,
     [] {
         PurgeInput(0);
         return kNoResult;
     },
     Answer(0), 0x0A00, 0, 0, 0x00FF, 0, 0, kNoResult},
    {"SendCharNoWait accepted, low byte only", 1, [] { return int64_t{SendCharNoWait('x')}; }, Answer(0xFF01), 0x0B78,
     0, 0, 0x0001, 0, 0, 1},
    {"SendCharNoWait refused, high byte set", 1, [] { return int64_t{SendCharNoWait('x')}; }, Answer(0x0100), 0x0B78, 0,
     0, 0x0001, 0, 0, 0},
    {"PeekChar, nothing waiting", 0, [] { return int64_t{PeekChar()}; }, Answer(0xFFFF), 0x0C00, 0, 0, 0, 0, 0, 0xFFFF},
    {"PeekChar, AX as returned", 0, [] { return int64_t{PeekChar()}; }, Answer(0x0141), 0x0C00, 0, 0, 0, 0, 0, 0x0141},
    {"PeekKey", 1, [] { return int64_t{PeekKey()}; }, Answer(0x3B00), 0x0D00, 0, 0, 0x0001, 0, 0, 0x3B00},
    {"WaitKey", 1, [] { return int64_t{WaitKey()}; }, Answer(0x1C0D), 0x0E00, 0, 0, 0x0001, 0, 0, 0x1C0D},
    {"SetFlowControl", 2,
     [] {
         SetFlowControl(0xFB);
         return kNoResult;
     },
     Answer(0), 0x0FFB, 0, 0, 0x0002, 0, 0, kNoResult},
    {"SetBreakCheck", 0,
     [] {
         SetBreakCheck(2, 0x03);
         return kNoResult;
     },
     Answer(1), 0x1003, 0, 0, 0x0001, 0, 0, kNoResult},
    {"StopTransmitter", 0,
     [] {
         StopTransmitter(1);
         return kNoResult;
     },
     Answer(0), 0x1002, 0, 0, 0x0000, 0, 0, kNoResult},
    {"SetFossilCursor 1,1", 3,
     [] {
         SetFossilCursor(1, 1);
         return kNoResult;
     },
     Answer(0), 0x1100, 0, 0, 0x0000, 0, 0, kNoResult},
    {"SetFossilCursor 80,25", 3,
     [] {
         SetFossilCursor(80, 25);
         return kNoResult;
     },
     Answer(0), 0x1100, 0, 0, 0x184F, 0, 0, kNoResult},
    {"SetFossilCursor 0,0 wraps", 3,
     [] {
         SetFossilCursor(0, 0);
         return kNoResult;
     },
     Answer(0), 0x1100, 0, 0, 0xFFFF, 0, 0, kNoResult},
    {"GetFossilCursor", 3,
     [] {
         GetFossilCursor(gColumn, gRow);
         return int64_t{gColumn} * 1000 + gRow;
     },
     Answer(0, 0x1800), 0x1200, 0, 0, 0, 0, 0, 1 * 1000 + 25},
    {"FossilCursorColumn", 3, [] { return int64_t{FossilCursorColumn()}; }, Answer(0, 0x184F), 0x1200, 0, 0, 0, 0, 0,
     80},
    {"FossilCursorRow after DH = 24", 3, [] { return int64_t{FossilCursorRow()}; }, Answer(0, 0x1800), 0x1200, 0, 0, 0,
     0, 0, 25},
    {"AnsiWriteChar", 1,
     [] {
         AnsiWriteChar(0x1B);
         return kNoResult;
     },
     Answer(0), 0x131B, 0, 0, 0x0001, 0, 0, kNoResult},
    {"SetWatchdog", 1,
     [] {
         SetWatchdog(1);
         return kNoResult;
     },
     Answer(0), 0x1401, 0, 0, 0x0001, 0, 0, kNoResult},
    {"BiosWriteChar", 1,
     [] {
         BiosWriteChar(0xDB);
         return kNoResult;
     },
     Answer(0), 0x15DB, 0, 0, 0x0001, 0, 0, kNoResult},
    {"AddTickHook, low byte only", 1,
     [] {
         return int64_t{AddTickHook(FarPtr{0x1234, 0x5678})};
     },
     Answer(0xFF00), 0x1601, 0, 0, 0x5678, 0x1234, 0, 0x00},
    {"RemoveTickHook refused", 1,
     [] {
         return int64_t{RemoveTickHook(FarPtr{0xA000, 0x0010})};
     },
     Answer(0xFFFF), 0x1600, 0, 0, 0x0010, 0xA000, 0, 0xFF},
    {"ColdReboot", 1,
     [] {
         ColdReboot();
         return kNoResult;
     },
     Answer(0), 0x1700, 0, 0, 0, 0, 0, kNoResult},
    {"WarmReboot", 1,
     [] {
         WarmReboot();
         return kNoResult;
     },
     Answer(0), 0x1701, 0, 0, 0, 0, 0, kNoResult},
};

class FossilServices : public ::testing::Test {
protected:
    void SetUp() override { previous_ = InstallInterrupt(0x14, &driver_); }
    void TearDown() override {
        InstallInterrupt(0x14, previous_);
        fossilState.portIndex = 0xFF;
    }
    RecordingDriver driver_;
    InterruptHandler* previous_ = nullptr;
};

TEST_F(FossilServices, EveryRoutineCarriesItsRegistersAndDecodesItsAnswer) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        driver_ = RecordingDriver{};
        driver_.answers = {c.answer};
        fossilState.portIndex = c.index;
        const int64_t result = c.call();
        ASSERT_EQ(driver_.calls.size(), 1u);
        const Registers& in = driver_.calls[0];
        EXPECT_EQ(in.ax, c.ax);
        EXPECT_EQ(in.bx, c.bx);
        EXPECT_EQ(in.cx, c.cx);
        EXPECT_EQ(in.dx, c.dx);
        EXPECT_EQ(in.es, c.es);
        EXPECT_EQ(in.di, c.di);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(FossilServices, DeinitFossilLeavesNoPortWhateverPortWasNamed) {
    fossilState.portIndex = 0;
    DeinitFossil(3);
    EXPECT_EQ(fossilState.portIndex, 0xFF);
    driver_.calls.clear();
    SendChar('a');  // the routines that use the index now send DL = FFh
    ASSERT_EQ(driver_.calls.size(), 1u);
    EXPECT_EQ(driver_.calls[0].dx, 0x00FF);
}

TEST_F(FossilServices, BlocksNameTheBufferAndReturnTheDriversCount) {
    struct BlockCase {
        const char* name;
        bool write;
        uint16_t count;
        uint16_t answer;
    };
    const BlockCase cases[] = {
        {"read, zero count", false, 0, 0},
        {"read, part of the count", false, 10, 7},
        {"write, zero count: the driver's answer as it is", true, 0, 0x1234},
        {"write", true, 16, 16},
    };
    uint8_t buffer[16] = {};
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = RecordingDriver{};
        driver_.answers = {Answer(c.answer)};
        fossilState.portIndex = 2;
        const uint16_t moved = c.write ? WriteBlock(c.count, buffer) : ReadBlock(c.count, buffer);
        ASSERT_EQ(driver_.calls.size(), 1u);
        const Registers& in = driver_.calls[0];
        EXPECT_EQ(in.ax, c.write ? 0x1900 : 0x1800);
        EXPECT_EQ(in.cx, c.count);
        EXPECT_EQ(in.dx, 0x0002);
        EXPECT_EQ(NearPointer(FarPtr{in.es, in.di}), buffer);
        EXPECT_EQ(moved, c.answer);
    }
}

TEST_F(FossilServices, HangUpDropsDtrForAboutHalfASecondOnlyWithCarrier) {
    struct HangCase {
        const char* name;
        uint16_t status;
        bool hangsUp;
    };
    const HangCase cases[] = {
        {"carrier", 0x0080, true},
        {"carrier among other bits", 0x61C8, true},
        {"only the top bit, which is no carrier", 0x8000, false},
        {"no carrier", 0x7F7F, false},
    };
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver_ = RecordingDriver{};
        driver_.answers = {Answer(c.status), Answer(0xFFFF), Answer(0xFFFF)};
        fossilState.portIndex = 1;
        HangUp();
        ASSERT_EQ(driver_.calls.size(), c.hangsUp ? 3u : 1u);
        EXPECT_EQ(driver_.calls[0].ax, 0x0300);
        EXPECT_EQ(driver_.calls[0].dx, 0x0001);
        if (!c.hangsUp) continue;
        EXPECT_EQ(driver_.calls[1].ax, 0x0600);
        EXPECT_EQ(driver_.calls[1].dx, 0x0001);
        EXPECT_EQ(driver_.calls[2].ax, 0x0601);
        EXPECT_EQ(driver_.calls[2].dx, 0x0001);
        EXPECT_GE(driver_.times[2] - driver_.times[1], std::chrono::milliseconds(450));
    }
}

}  // namespace
