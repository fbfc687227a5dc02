// The Windows backend's free-heap figure, measured for real.
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "platform/runtime/bios.h"

namespace {

// The figure is the conventional memory less what the heaps hold: below
// 640 KB, and smaller by about what the program takes and holds.
TEST(WindowsHost, FreeHeapFigureFallsByWhatTheProgramHolds) {
    SetFreeHeapSource(nullptr);
    const uint32_t before = FreeHeapBytes();
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, 655360u);
    constexpr size_t kHeld = 100000;
    void* held = malloc(kHeld);
    ASSERT_NE(held, nullptr);
    memset(held, 1, kHeld);
    const uint32_t after = FreeHeapBytes();
    free(held);
    EXPECT_GE(before - after, kHeld);
    EXPECT_LT(before - after, kHeld + 16384);
}

}  // namespace
