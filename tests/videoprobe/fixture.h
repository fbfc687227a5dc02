// A clean emulated screen and video BIOS for each case.
#pragma once

#include <gtest/gtest.h>

#include "platform/hosted_pc/interrupts.h"
#include "platform/hosted_pc/video_bios.h"
#include "platform/hosted_pc/video_memory.h"
#include "videoprobe/videoprobe.h"

class VideoFixture : public ::testing::Test {
protected:
    void SetUp() override { Reset(VideoAdapter::Vga, 3, 25); }
    void TearDown() override {
        SetStatusSource(nullptr);
        InstallInterrupt(0x10, nullptr);
    }

    static void Reset(VideoAdapter adapter, uint8_t mode, uint16_t rows) {
        video = VideoState{};
        video.rows = rows;
        videoProbe = VideoProbeState{};
        videoBios = VideoBiosState{};
        SetStatusSource(nullptr);
        ASSERT_TRUE(SelectVideoAdapter(adapter, mode));
    }

    static uint8_t* Memory(uint16_t segment) {
        return segment == kMonoTextSegment ? video.monoMemory : video.colourMemory;
    }
};
