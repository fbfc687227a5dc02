// The mirror of the console on the caller's line, as a console backend put
// in front of the platform's own: everything is passed on to the local
// backend unchanged, and besides the mirror sends the window's rows to the
// caller through the FOSSIL driver (interrupt 14h), drawn by the renderer in
// the ANSI-BBS profile from the same video memory, and takes the caller's
// keys through the key decoder.
//
// Output never blocks the local console: the bytes of a paint wait in the
// mirror's queue, handed to the driver as it has room (19h, or 01h after a
// look at the status where the driver has no 19h); while some are still
// queued the next paint is put off, and the one after the queue empties
// sends all that changed meanwhile. A lost carrier (03h) is the caller gone,
// and so is a line that takes nothing of the queue for the output stall limit
// (events.h).
#pragma once

#include <stdint.h>

#include "platform/ansi/key_queue.h"
#include "platform/ansi/keys.h"
#include "platform/ansi/renderer.h"
#include "platform/runtime/console_backend.h"

struct LineMirrorBuffers;

class LineMirror final : public ConsoleBackend {
public:
    explicit constexpr LineMirror(LineMirrorBuffers& buffers);

    static constexpr int kColumns = 80;
    static constexpr int kMaxRows = 25;
    static constexpr int kQueueBytes = 4096;
    static constexpr int kKeyQueue = 64;
    static constexpr uint32_t kStopWaitTicks = 182;  // 10 s
    static constexpr uint32_t kProbeTicks = 9;       // about half a second
    // The first answer of the terminal query: a caller that answers nothing
    // waits this long (two to three ticks, about 150 ms, as on Linux).
    static constexpr uint32_t kFirstAnswerTicks = 3;

    // Takes over from `local`, mirroring screen rows firstRow and below.
    void Begin(ConsoleBackend& local, uint8_t portIndex, uint8_t firstRow);
    bool Active() const { return local_ != nullptr; }

    void Start(uint8_t& column, uint8_t& row) override { local_->Start(column, row); }
    void Paint() override;
    void Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) override;
    void Beep() override;
    void Poll() override;
    bool KeyWaiting() override;
    KeyRead ReadKey(uint16_t& key, bool wait) override;
    KeyRead ReadKeyUntil(uint16_t& key, uint32_t untilTick) override;
    void DiscardKeys() override;
    void Shown(const uint8_t* bytes, int count) override { local_->Shown(bytes, count); }
    void Stop() override;

    // For tests: the bytes still queued for the driver.
    int Queued() const { return queueCount_; }

private:
    static void Sink(const uint8_t* bytes, int count, void* self);
    void Enqueue(const uint8_t* bytes, int count);
    // Hands queued bytes to the driver while it has room; true when the
    // queue is empty afterwards.
    bool Push();
    // Waits until everything queued is with the driver; a lost carrier or
    // the caller gone ends the wait, and so does boundTicks when not 0.
    void PushAll(uint32_t boundTicks);
    // Bytes are queued and the driver took none just now: once it has taken
    // none for OutputStallSeconds, the caller is gone.
    void CheckStall();
    void AskTerminal();
    void PaintLine();
    // True when bytes came from the caller.
    bool TakeLineInput();
    void TakeDecodedKeys();
    bool CarrierPresent();
    uint32_t NowMs() const;

    ConsoleBackend* local_ = nullptr;
    bool localGone_ = false;
    uint8_t port_ = 0;
    uint8_t firstRow_ = 1;
    uint8_t rows_ = 0;
    bool blockWrite_ = true;  // the driver has 19h
    bool putOff_ = false;     // a paint is owed to the caller
    bool movesRows_ = false;  // the caller's terminal scrolls some of its rows
    KeyDecoder decoder_;
    // The renderer, the window's cells as the paint reads them, the
    // renderer's marks, the bytes for the driver: in LineMirrorBuffers
    // (line_mirror.cpp), which holds only zeros at start, so a build keeps
    // them out of its program file.
    Renderer& renderer_;
    LineMirrorBuffers& buffers_;
    int queueHead_ = 0;
    int queueCount_ = 0;
    uint32_t takenTick_ = 0;  // the driver last took bytes (or had them all)
    KeyQueue<kKeyQueue> keys_;
};

// All zeros, and a constant: a build without static constructors (DOS)
// can have it.
struct LineMirrorBuffers {
    Renderer renderer;
    uint8_t memory[LineMirror::kMaxRows * LineMirror::kColumns * 2] = {};
    uint8_t touched[LineMirror::kMaxRows * LineMirror::kColumns] = {};
    uint8_t queue[LineMirror::kQueueBytes] = {};
};

extern LineMirror lineMirror;
