// The chip model: register-window decode, the input FIFO and its decoder, DMA, the output FIFO
// and sync, interrupts, the video counters and scan-out base, a register file that reads back
// what was written, and the drawing units (raster.h) that act on the consumed writes. When the
// trace is switched on, every core-register write is traced in arrival order.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/board/bus.h"
#include "platform/board/profiles.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"
#include "platform/board/setupunit.h"
#include "platform/win32/clock.h"

namespace board {

// How fast the chip consumes its input relative to the processor.
enum class Pace {
    Immediate,     // everything is consumed as it arrives
    PerStatusRead, // a few writes are consumed at every status read or processor spin
    Stopped,       // fault mode: the chip stops consuming and never answers
};

struct TraceEntry {
    uint32_t tag;
    uint32_t value;
    bool operator==(const TraceEntry&) const = default;
};

// "SyncMarker               0x00000000"
std::string FormatTraceLine(const TraceEntry& entry);

// Something the drawing units noticed about the input that is not an error of the chip: host
// data that runs short or long, a pitch code of 0. It follows the trace entry at `after`.
struct TraceNote {
    size_t after;
    std::string text;
};

enum InterruptBit : uint32_t { kInterruptDma = 0x1, kInterruptRetrace = 0x10 };

class Chip final : public RegisterDecoder {
public:
    static constexpr uint32_t kFifoEntries = 64;

    Chip(const BoardProfile& profile, Bus& bus, win32::Clock& clock);
    // The drawing units hold on to the register file and the chip's reports: a chip stays put.
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    uint32_t ReadRegister(uint32_t offset) override;
    void WriteRegister(uint32_t offset, uint32_t value) override;
    // A chunk written into the FIFO window is decoded as one run.
    void WriteRegisters(uint32_t offset, std::span<const uint32_t> values) override;

    // Pace. `writesPerStep` is how many register writes a status read or spin lets through.
    void SetPace(Pace pace, uint32_t writesPerStep = 4);
    Pace GetPace() const { return pace_; }
    // Consumes up to `writes` pending register writes (and fetches DMA words as room allows);
    // the way time passes for the chip outside status reads.
    void Run(uint32_t writes);
    bool Idle() const { return pending_.empty() && dmaRemaining_ == 0; }
    // Time passing while the processor spins: the pace's share of work, video and interrupts.
    void Tick() { StatusRead(); }

    // The register file: what the chip holds for a core register (consumed writes only).
    uint32_t Register(uint32_t tag) const { return file_.at(tag); }
    uint32_t Control(uint32_t offset) const;
    uint32_t PendingWrites() const { return static_cast<uint32_t>(pending_.size()); }
    uint32_t DmaRemaining() const { return dmaRemaining_; }
    // Bench switch: DMA transfers are fetched and finished without decoding their words.
    void SetDiscardTransfers(bool on) { discardTransfers_ = on; }

    // The trace and the notes are kept only while switched on (off at power-up): when off they
    // cost one branch a write and no text is built.
    void SetTraceEnabled(bool on)
    {
        traceOn_ = on;
        engine_.SetNotesEnabled(on);
    }
    bool TraceEnabled() const { return traceOn_; }
    // Trace of every core-register write received while the trace is on, in arrival order.
    const std::vector<TraceEntry>& Trace() const { return trace_; }
    const std::vector<TraceNote>& Notes() const { return notes_; }
    void ClearTrace()
    {
        trace_.clear();
        notes_.clear();
    }
    // One line a write, with the notes ("; host data short: ...") where they arose.
    std::string FormatTrace() const;
    uint64_t WordsDecoded() const { return wordsDecoded_; }
    // Core-register writes received, traced or not.
    uint64_t WritesReceived() const { return writesReceived_; }
    // Reads and writes of the register window, each word of a chunk counted on its own.
    uint64_t RegisterAccesses() const { return accesses_; }
    // Fault injection: the chip serves `accesses` more register accesses, then stops (Pace::Stopped)
    // before the next one, as a board that hangs in the middle of an operation.
    void StopAfterAccesses(uint64_t accesses)
    {
        stopArmed_ = true;
        stopAt_ = accesses_ + accesses;
    }

    // Words another client left in the output FIFO (read-backs the driver must skip).
    void PushOutputWord(uint32_t word) { output_.push_back(word); }
    uint32_t OutputWords() const { return static_cast<uint32_t>(output_.size()); }

    // Malformed input and misuse, described by name; empty on a healthy run.
    const std::vector<std::string>& Errors() const { return errors_; }
    void ClearErrors() { errors_.clear(); }

    // Video timing as the display driver programs it for a mode: `blankLines` lines of
    // vertical blank at the top of each frame, then `visibleLines` displayed lines.
    void SetVideoTiming(uint32_t visibleLines, uint32_t blankLines);
    uint32_t TotalLines() const { return totalLines_; }
    // Frame-buffer byte offset of the displayed image, latched at the last vertical blank.
    uint32_t DisplayedOffset() const { return displayedOffset_; }
    uint64_t FramesSeen() const { return lastFrame_; }
    // Brings the video state up to the clock (vertical blanks that have passed).
    void PollVideo();
    void PollVideoAndInterrupts()
    {
        PollVideo();
        DeliverInterrupts();
    }

    // The interrupt line: called after the chip finishes a DMA transfer or passes a vertical
    // blank, outside any register access in progress.
    void OnInterrupt(std::function<void(uint32_t bits)> handler) { interruptHandler_ = std::move(handler); }
    // DmaKick writes go to whoever runs the interrupt-driven queue.
    void OnDmaKick(std::function<void(uint32_t value)> handler) { kickHandler_ = std::move(handler); }

    const BoardProfile& Profile() const { return profile_; }

    // Frame-buffer pixels the drawing units have written.
    uint64_t PixelsWritten() const { return engine_.PixelsWritten(); }
    // A bound on the drawing units' work across primitives (walked positions, row stores a
    // sixteenth each), for callers that must finish a stream of any content in bounded time.
    void LimitDrawing(uint64_t positions) { engine_.LimitDrawing(positions); }
    // Board strap: the layout of 16-bit frame-buffer pixels (5:6:5 unless told otherwise).
    void SetFrameBuffer16Layout(ColourFormat layout) { engine_.SetFrameBuffer16Layout(layout); }

private:
    using TagAction = void (*)(Chip&, uint32_t value);
    // What consuming a write to each tag does beyond storing it; null for plain state.
    static const std::array<TagAction, kTagCount>& TagActions();
    template <uint32_t Tag> static void BankAction(Chip& c, uint32_t) { c.setup_.BankWritten(Tag); }
    template <uint32_t... I> static void AddBankActions(std::array<TagAction, kTagCount>& t, std::integer_sequence<uint32_t, I...>)
    {
        ((t[FixedVertexBank0 + I] = &BankAction<FixedVertexBank0 + I>), ...);
    }
    struct PendingWrite {
        uint32_t tag;
        uint32_t value;
    };
    enum class DecodeState { Header, Grouped, Hold };

    void DecodeWords(const uint8_t* bytes, uint32_t count);
    void EmptyGroup(uint32_t word);
    void OutsideFile(uint32_t tag, uint32_t value);
    void Accept(uint32_t tag, uint32_t value);
    void Queue(uint32_t tag, uint32_t value);
    void Execute(uint32_t tag, uint32_t value);
    bool ResolveDma();
    void FetchDma(uint32_t words);
    void StatusRead();
    void Settle();
    void RaiseInterrupt(uint32_t bits);
    void DeliverInterrupts();
    bool IsDeltaOffset(uint32_t offset) const;
    static bool IsVideoPortOffset(uint32_t offset);
    uint32_t LineCountNow();
    void Error(std::string text);
    void Note(std::string text);

    const BoardProfile& profile_;
    Bus& bus_;
    win32::Clock& clock_;
    Pace pace_ = Pace::Immediate;
    uint32_t writesPerStep_ = 4;

    std::vector<uint32_t> file_;
    std::array<uint32_t, 0x8000 / 4> control_{}; // plain control registers and the Delta copies
    std::deque<PendingWrite> pending_;
    std::deque<uint32_t> output_;
    std::vector<TraceEntry> trace_;
    std::vector<std::string> errors_;
    std::vector<TraceNote> notes_;
    uint64_t wordsDecoded_ = 0;
    uint64_t writesReceived_ = 0;
    uint64_t accesses_ = 0;
    uint64_t stopAt_ = 0;
    bool stopArmed_ = false;
    void CountAccess()
    {
        if (stopArmed_ && accesses_ == stopAt_) {
            stopArmed_ = false;
            pace_ = Pace::Stopped;
        }
        ++accesses_;
    }
    bool traceOn_ = false;

    const TagAction* actions_ = nullptr;
    DecodeState state_ = DecodeState::Header;
    uint32_t decodeTag_ = 0;
    uint32_t decodeMask_ = 0;
    uint32_t decodeLeft_ = 0;
    bool decodingDma_ = false; // DMA fetches wait for room, so they never overflow
    bool discardTransfers_ = false;

    uint32_t dmaAddress_ = 0;
    uint32_t dmaRemaining_ = 0;
    // The current transfer's words as resolved once from the bus: dmaAddress_ onwards, up to
    // the end of its region. Empty until resolved.
    const uint8_t* dmaWords_ = nullptr;
    uint32_t dmaAvailable_ = 0; // words left in dmaWords_
    bool dmaFetched_ = false;   // a word of the current transfer has been fetched

    uint32_t visibleLines_ = 480;
    uint32_t blankLines_ = 45;
    uint32_t totalLines_ = 525;
    uint64_t lastFrame_ = 0;
    uint32_t displayedOffset_ = 0;
    uint32_t checkedBank_ = 0; // display start and bank last found to agree (RUZIZ 500TX, MX)

    uint32_t pendingInterrupts_ = 0;
    bool inInterrupt_ = false;
    std::function<void(uint32_t)> interruptHandler_;
    std::function<void(uint32_t)> kickHandler_;

    DrawingEngine engine_;
    SetupUnit setup_;
};

} // namespace board
