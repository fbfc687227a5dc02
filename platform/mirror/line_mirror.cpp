#include "platform/mirror/line_mirror.h"

#include "platform/ansi/probe.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console_state.h"
#include "platform/runtime/events.h"
#include "platform/runtime/intr.h"
#include "platform/runtime/key_wait.h"
#include "platform/runtime/line_mirror.h"
#include "platform/runtime/video.h"

namespace {
LineMirrorBuffers buffers;
}  // namespace

constexpr LineMirror::LineMirror(LineMirrorBuffers& b) : renderer_(b.renderer), buffers_(b) {}

LineMirror lineMirror(buffers);

namespace {

constexpr uint8_t kFossilInterrupt = 0x14;
constexpr uint16_t kStatusRoom = 0x2000;     // AH bit 5: room in the output buffer
constexpr uint16_t kStatusCarrier = 0x0080;  // AL bit 7
constexpr uint16_t kNothingWaiting = 0xFFFF;

Registers Call(uint8_t function, uint8_t port) {
    Registers r;
    r.ax = Word(function, 0);
    r.dx = port;
    return r;
}

}  // namespace

void StartLineMirror(uint8_t portIndex, uint8_t firstRow) {
    if (lineMirror.Active()) return;
    ConsoleBackend* local = CurrentConsoleBackend();
    if (local == nullptr) return;
    lineMirror.Begin(*local, portIndex, firstRow);
}

void LineMirror::Begin(ConsoleBackend& local, uint8_t portIndex, uint8_t firstRow) {
    const uint16_t screenRows = VideoRows() < kMaxRows ? VideoRows() : kMaxRows;
    if (firstRow < 1 || firstRow > screenRows) return;
    port_ = portIndex;
    firstRow_ = firstRow;
    takenTick_ = BiosTickCount();
    rows_ = static_cast<uint8_t>(screenRows - firstRow + 1);
    renderer_.Reset(kColumns, rows_, Charset::Cp437, TerminalProfile::AnsiBbs);
    renderer_.SetSink(Sink, this);
    decoder_.SetProfile(TerminalProfile::AnsiBbs);
    AskTerminal();
    // The caller's screen holds whatever the BBS left on it: cleared, so
    // every cell is known from the first paint on.
    renderer_.Redraw();
    renderer_.Flush();
    local_ = &local;
    ReplaceConsoleBackend(*this);
}

uint32_t LineMirror::NowMs() const { return BiosTickCount() * 55u; }

// The terminal query (probe.h) over the line: its first burst bounded by
// kProbeTicks to leave and kFirstAnswerTicks for its answer, the rest (to
// a terminal that answered) by kProbeTicks for each. What the caller types
// meanwhile goes to the key decoder; answers that come later are the
// decoder's to drop. A terminal with fewer rows than the window gets as
// many of its bottom rows; one that moves its own rows has the window
// scrolled with them.
void LineMirror::AskTerminal() {
    uint8_t query[TerminalProbe::kQueryBytes];
    Enqueue(query, TerminalProbe::FirstQuery(query));
    PushAll(kProbeTicks);
    TerminalProbe probe;
    probe.Start(
        [](const uint8_t* bytes, int count, void* self) {
            LineMirror& m = *static_cast<LineMirror*>(self);
            for (int i = 0; i < count; ++i) m.decoder_.Feed(bytes[i], m.NowMs());
            m.TakeDecodedKeys();
        },
        this);
    uint32_t start = BiosTickCount();
    uint32_t bound = kFirstAnswerTicks;
    while (!probe.Done() && !CallerGone() && BiosTickCount() - start < bound) {
        if (probe.RestDue()) {
            Enqueue(query, TerminalProbe::RestQuery(query));
            PushAll(kProbeTicks);
            probe.RestSent();
            start = BiosTickCount();
            bound = kProbeTicks;
            continue;
        }
        Registers peek = Call(0x0C, port_);
        Intr(kFossilInterrupt, peek);
        if (peek.ax == kNothingWaiting) {
            PlatformIdleSlice();
            continue;
        }
        Registers r = Call(0x02, port_);
        Intr(kFossilInterrupt, r);
        probe.Feed(Lo(r.ax));
    }
    probe.Finish();
    decoder_.ExpectReports(probe.Missing());
    const TerminalFindings& found = probe.Findings();
    if (found.reports == 0) return;
    if (found.rows != 0 && found.rows < rows_) {
        // The window's bottom rows, where its text comes in.
        firstRow_ = static_cast<uint8_t>(firstRow_ + rows_ - found.rows);
        rows_ = static_cast<uint8_t>(found.rows);
        renderer_.Reset(kColumns, rows_, Charset::Cp437, TerminalProfile::AnsiBbs);
    }
    renderer_.SetCaps(found.caps);
    movesRows_ = found.caps.region || found.caps.lineEdit;
}

void LineMirror::Sink(const uint8_t* bytes, int count, void* self) {
    static_cast<LineMirror*>(self)->Enqueue(bytes, count);
}

void LineMirror::Enqueue(const uint8_t* bytes, int count) {
    while (count > 0) {
        if (queueHead_ + queueCount_ == kQueueBytes) {
            // The sent part of the queue makes room; when none was sent,
            // the bytes wait for the line rather than being dropped.
            if (queueHead_ == 0) PushAll(0);
            for (int i = 0; i < queueCount_; ++i) buffers_.queue[i] = buffers_.queue[queueHead_ + i];
            queueHead_ = 0;
        }
        buffers_.queue[queueHead_ + queueCount_++] = *bytes++;
        --count;
    }
}

bool LineMirror::Push() {
    while (queueCount_ > 0) {
        int sent = 0;
        if (blockWrite_) {
            Registers r = Call(0x19, port_);
            r.cx = static_cast<uint16_t>(queueCount_);
            const FarPtr at = FarAddress(buffers_.queue + queueHead_);
            r.es = at.segment;
            r.di = at.offset;
            Intr(kFossilInterrupt, r);
            // A driver without 19h leaves AX as it was, more than was asked.
            if (r.ax > r.cx) {
                blockWrite_ = false;
                continue;
            }
            sent = r.ax;
        } else {
            Registers s = Call(0x03, port_);
            Intr(kFossilInterrupt, s);
            if ((s.ax & kStatusRoom) == 0) {
                CheckStall();
                return false;
            }
            Registers r = Call(0x01, port_);
            SetLo(r.ax, buffers_.queue[queueHead_]);
            Intr(kFossilInterrupt, r);
            sent = 1;
        }
        if (sent == 0) {
            CheckStall();
            return false;
        }
        queueHead_ += sent;
        queueCount_ -= sent;
        takenTick_ = BiosTickCount();
    }
    queueHead_ = 0;
    takenTick_ = BiosTickCount();
    return true;
}

// A line that has taken none of the queue for the output stall limit has
// lost its caller, as a dropped carrier says: what is queued is dropped.
void LineMirror::CheckStall() {
    const uint32_t now = BiosTickCount() % kTicksPerDay;
    const uint32_t waited = (now + kTicksPerDay - takenTick_ % kTicksPerDay) % kTicksPerDay;
    if (waited < OutputStallSeconds() * 91u / 5u) return;
    SignalCallerGone();
    queueHead_ = queueCount_ = 0;
}

void LineMirror::PushAll(uint32_t boundTicks) {
    const uint32_t start = BiosTickCount();
    while (!Push()) {
        if (CallerGone()) {
            queueHead_ = queueCount_ = 0;
            return;
        }
        if (boundTicks != 0 && BiosTickCount() - start >= boundTicks) return;
        if (!CarrierPresent()) {
            SignalCallerGone();
            queueHead_ = queueCount_ = 0;
            return;
        }
        PlatformIdleSlice();
    }
}

bool LineMirror::CarrierPresent() {
    Registers r = Call(0x03, port_);
    Intr(kFossilInterrupt, r);
    return (r.ax & kStatusCarrier) != 0;
}

void LineMirror::PaintLine() {
    if (CallerGone()) return;
    if (!Push()) {
        putOff_ = true;
        return;
    }
    putOff_ = false;
    const uint16_t segment = VideoDisplaySegment();
    const uint16_t columns = VideoColumns();
    const uint16_t width = columns < kColumns ? columns : kColumns;
    for (int y = 0; y < rows_; ++y) {
        const uint16_t from = static_cast<uint16_t>((firstRow_ - 1 + y) * columns * 2);
        uint8_t* to = buffers_.memory + y * kColumns * 2;
        for (int i = 0; i < kColumns * 2; ++i)
            to[i] = i < width * 2 ? VideoPeek(segment, static_cast<uint16_t>(from + i)) : (i % 2 ? 0x07 : ' ');
    }
    const int row = console.cursorY - firstRow_ + 1;
    renderer_.Paint(buffers_.memory, kColumns * 2, buffers_.touched, console.cursorX,
                    static_cast<uint16_t>(row >= 1 ? row : 0));
    Push();
}

void LineMirror::Paint() {
    local_->Paint();
    PaintLine();
}

// The caller's terminal may have more rows than are mirrored (24 or 25 for
// 23), and without a scroll region only a line feed on its own bottom row
// scrolls it: there a scroll of the window is drawn as it ends up instead.
// A terminal that moves its own rows scrolls with them.
void LineMirror::Scrolled(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    local_->Scrolled(left, top, right, bottom);
    if (!movesRows_ || left != 1 || right != VideoColumns()) return;
    // Rows scrolled up from above the mirrored ones move the mirrored ones
    // all the same.
    const int from = top < firstRow_ ? firstRow_ : top;
    if (bottom <= from || bottom - firstRow_ + 1 > rows_) return;
    renderer_.NoteScroll(static_cast<uint16_t>(from - firstRow_ + 1), static_cast<uint16_t>(bottom - firstRow_ + 1));
}

void LineMirror::Beep() {
    local_->Beep();
    PaintLine();
    renderer_.Beep();
    Push();
}

bool LineMirror::TakeLineInput() {
    if (CallerGone()) return false;
    if (!CarrierPresent()) {
        SignalCallerGone();
        return false;
    }
    bool came = false;
    const uint32_t now = NowMs();
    while (keys_.Room() > 2) {
        Registers peek = Call(0x0C, port_);
        Intr(kFossilInterrupt, peek);
        if (peek.ax == kNothingWaiting) break;
        Registers r = Call(0x02, port_);
        Intr(kFossilInterrupt, r);
        decoder_.Feed(Lo(r.ax), now);
        came = true;
        // Keys move on as they are decoded, so a burst (a paste) longer than
        // the queues waits in the driver's buffer rather than being lost.
        TakeDecodedKeys();
    }
    decoder_.Tick(now);
    TakeDecodedKeys();
    if ((queueCount_ > 0 || putOff_) && Push() && putOff_) PaintLine();
    return came;
}

void LineMirror::TakeDecodedKeys() {
    uint16_t key;
    while (!keys_.Full() && decoder_.Pop(key)) {
        // The caller's Ctrl-C is no Ctrl-Break of the local keyboard.
        if (key != kBreakMark) keys_.Push(key);
    }
}

void LineMirror::Poll() {
    local_->Poll();
    TakeLineInput();
}

bool LineMirror::KeyWaiting() {
    if (!localGone_ && local_->KeyWaiting()) return true;
    TakeLineInput();
    return !keys_.Empty();
}

KeyRead LineMirror::ReadKey(uint16_t& key, bool wait) {
    for (;;) {
        if (!localGone_) {
            const KeyRead r = local_->ReadKey(key, false);
            if (r == KeyRead::Key) return r;
            if (r == KeyRead::Gone) localGone_ = true;  // the caller still types
        }
        TakeLineInput();
        if (keys_.Pop(key)) return KeyRead::Key;
        if (BreakPending() || CallerGone() || !wait) return KeyRead::None;
        PlatformIdleSlice();
    }
}

// The same wait with a deadline: it ends once the tick count reaches
// untilTick, and when the caller's bytes came that made no key yet.
KeyRead LineMirror::ReadKeyUntil(uint16_t& key, uint32_t untilTick) {
    for (;;) {
        if (!localGone_) {
            const KeyRead r = local_->ReadKey(key, false);
            if (r == KeyRead::Key) return r;
            if (r == KeyRead::Gone) localGone_ = true;
        }
        const bool came = TakeLineInput();
        if (keys_.Pop(key)) return KeyRead::Key;
        if (came) return KeyRead::Input;
        if (BreakPending() || CallerGone() || TicksUntil(BiosTickCount(), untilTick) == 0) return KeyRead::None;
        PlatformIdleSlice();
    }
}

void LineMirror::DiscardKeys() {
    local_->DiscardKeys();
    keys_.Clear();
    decoder_.Finish();
    uint16_t k;
    while (decoder_.Pop(k)) {
    }
}

// The last paint reaches the caller before the program ends, unless the
// caller is gone, or has not taken a byte for kStopWaitTicks.
void LineMirror::Stop() {
    local_->Stop();
    if (CallerGone()) return;
    PushAll(kStopWaitTicks);
    if (queueCount_ > 0) return;
    PaintLine();
    renderer_.Finish();
    PushAll(kStopWaitTicks);
}
