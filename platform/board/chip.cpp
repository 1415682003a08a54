#include "platform/board/chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace board {

std::string FormatTraceLine(const TraceEntry& entry)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-24s 0x%08x", TagName(entry.tag).c_str(), entry.value);
    return buf;
}

std::string Chip::FormatTrace() const
{
    std::string text;
    size_t note = 0;
    for (size_t i = 0; i <= trace_.size(); ++i) {
        for (; note < notes_.size() && notes_[note].after <= i; ++note)
            text += "; " + notes_[note].text + "\n";
        if (i < trace_.size())
            text += FormatTraceLine(trace_[i]) + "\n";
    }
    return text;
}

Chip::Chip(const BoardProfile& profile, Bus& bus, win32::Clock& clock)
    : profile_(profile), bus_(bus), clock_(clock), file_(kTagCount, 0),
      engine_(profile, bus, file_, control_, [this](std::string text) { Error(std::move(text)); },
              [this](std::string text) { Note(std::move(text)); }),
      setup_(profile, file_, engine_, [this](std::string text) { Error(std::move(text)); })
{
    actions_ = TagActions().data();
    control_[MemoryControl / 4] = profile.memoryControl;
    SetVideoTiming(visibleLines_, blankLines_);
    lastFrame_ = clock_.NowMicros() * profile_.refreshRate / 1000000;
}

void Chip::Error(std::string text) { errors_.push_back("chip: " + std::move(text)); }

void Chip::Note(std::string text)
{
    // Notes arise while a write is consumed; the writes still queued behind it were traced after it.
    size_t after = trace_.size() >= pending_.size() + 1 ? trace_.size() - pending_.size() : 0;
    notes_.push_back({std::min(after, trace_.size()), std::move(text)});
}

void Chip::SetPace(Pace pace, uint32_t writesPerStep)
{
    pace_ = pace;
    writesPerStep_ = writesPerStep ? writesPerStep : 1;
    Settle();
}

void Chip::SetVideoTiming(uint32_t visibleLines, uint32_t blankLines)
{
    visibleLines_ = visibleLines;
    blankLines_ = blankLines;
    totalLines_ = visibleLines + blankLines;
}

uint32_t Chip::Control(uint32_t offset) const { return control_.at(offset / 4); }

bool Chip::IsDeltaOffset(uint32_t offset) const
{
    return profile_.delta && offset >= kDeltaControlOffset && offset < 2 * kDeltaControlOffset;
}

// The video unit's registers: a file of words that reads back what was written (no video port
// ever runs, so nothing else changes them).
bool Chip::IsVideoPortOffset(uint32_t offset)
{
    return offset >= kVideoPortBase && offset < kVideoPortBase + 8 * kVideoPortRegisters && offset % 8 == 0;
}

// --- register window -----------------------------------------------------------------------

uint32_t Chip::ReadRegister(uint32_t offset)
{
    CountAccess();
    if (offset >= kCoreRegisterBase) {
        if ((offset - kCoreRegisterBase) % 8 != 0) {
            Error("read between core registers at offset " + ControlRegisterName(offset));
            return 0;
        }
        return file_[(offset - kCoreRegisterBase) / 8];
    }
    if (offset >= FifoPort && offset < FifoPort + kFifoWindowSize) {
        StatusRead();
        if (output_.empty())
            return 0;
        uint32_t word = output_.front();
        output_.pop_front();
        return word;
    }
    switch (offset) {
    case FifoFreeEntries:
        StatusRead();
        return pending_.size() >= kFifoEntries ? 0 : kFifoEntries - uint32_t(pending_.size());
    case OutputWordCount:
        StatusRead();
        return uint32_t(output_.size());
    case DmaCount:
        StatusRead();
        return dmaRemaining_;
    case InterruptFlags:
        StatusRead();
        return control_[offset / 4];
    case LineCount:
        PollVideo();
        DeliverInterrupts();
        return LineCountNow();
    default:
        break;
    }
    if (IsDeltaOffset(offset) || IsControlRegister(offset) || IsVideoPortOffset(offset))
        return control_[offset / 4];
    Error("read of unknown register " + ControlRegisterName(offset));
    return 0;
}

void Chip::WriteRegister(uint32_t offset, uint32_t value)
{
    CountAccess();
    if (offset >= kCoreRegisterBase) {
        if ((offset - kCoreRegisterBase) % 8 != 0) {
            Error("write between core registers at offset " + ControlRegisterName(offset));
            return;
        }
        decodingDma_ = false;
        Accept((offset - kCoreRegisterBase) / 8, value);
        Settle();
        return;
    }
    if (offset >= FifoPort && offset < FifoPort + kFifoWindowSize) {
        decodingDma_ = false;
        uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        DecodeWords(bytes, 1);
        Settle();
        return;
    }
    switch (offset) {
    case FifoFreeEntries:
    case OutputWordCount:
    case LineCount:
        Error("write to read-only register " + ControlRegisterName(offset));
        return;
    case InterruptFlags:
        control_[offset / 4] &= ~value; // writing a bit clears it
        return;
    case DmaCount:
        if (dmaRemaining_ != 0)
            Error("DmaCount written while a transfer of " + std::to_string(dmaRemaining_) + " words runs");
        dmaAddress_ = control_[DmaAddress / 4];
        dmaRemaining_ = value;
        dmaAvailable_ = 0;
        dmaFetched_ = false;
        Settle();
        return;
    case DmaKick:
        control_[offset / 4] = value;
        if (kickHandler_)
            kickHandler_(value);
        DeliverInterrupts();
        return;
    default:
        break;
    }
    if (IsDeltaOffset(offset) || IsControlRegister(offset) || IsVideoPortOffset(offset)) {
        control_[offset / 4] = value;
        return;
    }
    Error("write of 0x" + [&] {
        char b[12];
        std::snprintf(b, sizeof b, "%08x", value);
        return std::string(b);
    }() + " to unknown register " + ControlRegisterName(offset));
}

void Chip::WriteRegisters(uint32_t offset, std::span<const uint32_t> values)
{
    // Settling after the run rather than after each word changes nothing: a write into the
    // FIFO window raises no interrupt, and a chip that consumes on arrival has no DMA left.
    const bool stopsInside = stopArmed_ && stopAt_ - accesses_ < values.size();
    if (!stopsInside && offset >= FifoPort && offset + 4 * uint64_t(values.size()) <= FifoPort + kFifoWindowSize) {
        accesses_ += values.size();
        decodingDma_ = false;
        DecodeWords(reinterpret_cast<const uint8_t*>(values.data()), uint32_t(values.size()));
        Settle();
        return;
    }
    RegisterDecoder::WriteRegisters(offset, values);
}

// --- input decoding and consumption ---------------------------------------------------------

inline void Chip::Execute(uint32_t tag, uint32_t value)
{
    if (tag != HostPixelData)
        engine_.OtherRegisterWritten(tag);
    file_[tag] = value;
    if (TagAction action = actions_[tag])
        action(*this, value);
}

// The one decoder of input words ({tag, value} pairs, grouped and hold writes), whether they
// arrive one at a time through the FIFO window or as a run fetched by DMA. The decode state
// lives in locals for the run; the words of a group or a hold write go in a loop of their own.
void Chip::DecodeWords(const uint8_t* bytes, uint32_t count)
{
    wordsDecoded_ += count;
    DecodeState state = state_;
    uint32_t tag = decodeTag_, mask = decodeMask_, left = decodeLeft_;
    // When nothing is queued and the chip keeps up, each write is consumed on arrival.
    const bool direct = pace_ == Pace::Immediate && pending_.empty();
    const auto at = [bytes](uint32_t i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * size_t(i), 4);
        return word;
    };
    const auto deliver = [&](uint32_t target, uint32_t word) {
        if (target >= kTagCount) [[unlikely]] {
            OutsideFile(target, word);
            return;
        }
        ++writesReceived_;
        if (traceOn_)
            trace_.push_back({target, word});
        if (direct)
            Execute(target, word);
        else
            Queue(target, word);
    };
    for (uint32_t i = 0; i < count;) {
        if (state == DecodeState::Header) {
            const uint32_t word = at(i++);
            tag = word & 0x7fff;
            if (word & 0x8000) {
                mask = word >> 16;
                if (mask == 0)
                    EmptyGroup(word);
                else
                    state = DecodeState::Grouped;
            } else {
                left = (word >> 16) + 1;
                state = DecodeState::Hold;
            }
            continue;
        }
        if (state == DecodeState::Grouped) {
            for (; mask != 0 && i < count; mask &= mask - 1)
                deliver(tag + uint32_t(__builtin_ctz(mask)), at(i++));
            if (mask == 0)
                state = DecodeState::Header;
            continue;
        }
        const uint32_t run = std::min(left, count - i);
        left -= run;
        if (left == 0)
            state = DecodeState::Header;
        if (tag == HostPixelData && direct && !traceOn_) {
            // Host data is handed to the drawing unit as one run, up to the end of the hold
            // write or of the words at hand.
            writesReceived_ += run;
            engine_.HostRun(bytes + 4 * size_t(i), run);
            std::memcpy(&file_[HostPixelData], bytes + 4 * size_t(i + run - 1), 4);
            i += run;
            continue;
        }
        for (const uint32_t end = i + run; i < end; ++i)
            deliver(tag, at(i));
    }
    state_ = state;
    decodeTag_ = tag;
    decodeMask_ = mask;
    decodeLeft_ = left;
}

void Chip::EmptyGroup(uint32_t word)
{
    char b[64];
    std::snprintf(b, sizeof b, "grouped write header 0x%08x has no mask bits", word);
    Error(b);
}

void Chip::OutsideFile(uint32_t tag, uint32_t value)
{
    char b[80];
    std::snprintf(b, sizeof b, "tag 0x%x (value 0x%08x) is outside the register file", tag, value);
    Error(b);
}

// A write received from the bus that is a direct store rather than a stream word.
void Chip::Accept(uint32_t tag, uint32_t value)
{
    if (tag >= kTagCount) {
        OutsideFile(tag, value);
        return;
    }
    ++writesReceived_;
    if (traceOn_)
        trace_.push_back({tag, value});
    if (pace_ == Pace::Immediate && pending_.empty())
        Execute(tag, value);
    else
        Queue(tag, value);
}

void Chip::Queue(uint32_t tag, uint32_t value)
{
    if (!decodingDma_ && pending_.size() >= kFifoEntries)
        Error("input FIFO overflow at " + FormatTraceLine({tag, value}) + ": written without waiting for free entries");
    pending_.push_back({tag, value});
}

const std::array<Chip::TagAction, kTagCount>& Chip::TagActions()
{
    static const std::array<TagAction, kTagCount> table = [] {
        struct Row {
            uint32_t tag;
            TagAction action;
        };
        const Row rows[] = {
            // The sync marker comes out of the output FIFO when OutputFilter passes it (bit 10);
            // the chip has finished everything before it by the time it is consumed.
            {SyncMarker, [](Chip& c, uint32_t) {
                 if (c.file_[OutputFilter] & 0x400)
                     c.output_.push_back(SyncMarker);
             }},
            {RenderCommand, [](Chip& c, uint32_t v) { c.engine_.Render(v); }},
            {HostPixelData, [](Chip& c, uint32_t v) { c.engine_.HostData(v); }},
            {DirectWriteAddress, [](Chip& c, uint32_t v) { c.engine_.DirectAddress(v); }},
            {DirectWriteData, [](Chip& c, uint32_t v) { c.engine_.DirectData(v); }},
            {SourceReadControl, [](Chip& c, uint32_t) { c.engine_.SourceControlWritten(); }},
            {DestReadControl, [](Chip& c, uint32_t) { c.engine_.DestControlWritten(); }},
            {ContinueSideEdge, [](Chip& c, uint32_t v) { c.engine_.ContinueSideEdge(v); }},
            {ContinueSpan, [](Chip& c, uint32_t v) { c.engine_.ContinueSpan(v); }},
            {DrawTriangle, [](Chip& c, uint32_t v) { c.setup_.DrawTriangle(v); }},
            {DrawLineBank0To1, [](Chip& c, uint32_t v) { c.setup_.DrawLine(v, 0, 1); }},
            {DrawLineBank1To0, [](Chip& c, uint32_t v) { c.setup_.DrawLine(v, 1, 0); }},
        };
        std::array<TagAction, kTagCount> t{};
        for (const Row& r : rows)
            t[r.tag] = r.action;
        // The vertex banks: the setup unit notes which fields have been written.
        AddBankActions(t, std::make_integer_sequence<uint32_t, FloatVertexBank2 + 16 - FixedVertexBank0>{});
        return t;
    }();
    return table;
}


// Resolves the rest of the current transfer, up to the end of the region it starts in, once.
bool Chip::ResolveDma()
{
    std::span<const uint8_t> bytes = bus_.SpanWithin(dmaAddress_, uint64_t(dmaRemaining_) * 4);
    dmaWords_ = bytes.data();
    dmaAvailable_ = uint32_t(bytes.size() / 4);
    return dmaAvailable_ != 0;
}

void Chip::FetchDma(uint32_t words)
{
    decodingDma_ = true;
    while (words > 0 && dmaRemaining_ > 0 && pending_.size() < kFifoEntries) {
        if (dmaAvailable_ == 0 && !ResolveDma()) {
            // The transfer runs off its memory: the access that fails names where. Reading the
            // register window would decode registers from within the decoder, so it is refused
            // without touching it.
            char where[16];
            std::snprintf(where, sizeof where, "0x%08x", dmaAddress_);
            const Region* at = bus_.RegionAt(dmaAddress_);
            try {
                if (at && at->kind == RegionKind::Registers) {
                    Error(std::string("DMA fetch refused: ") + where + " lies in the register window " + at->name);
                } else {
                    bus_.Read32(dmaAddress_);
                    Error(std::string("DMA fetch failed: ") + where + " is not memory");
                }
            } catch (const BusError& e) {
                std::string text = std::string("DMA fetch failed: ") + e.what();
                if (const Region* last = dmaFetched_ ? bus_.RegionAt(dmaAddress_ - 4) : nullptr)
                    text += "; the transfer ran past the end of " + last->name;
                Error(std::move(text));
            }
            dmaRemaining_ = 0;
            RaiseInterrupt(kInterruptDma);
            break;
        }
        // Decoded in place while the input FIFO has room (always, when the chip consumes on
        // arrival).
        const uint32_t most = std::min(words, dmaAvailable_);
        uint32_t n = 0;
        if (discardTransfers_) {
            n = most;
        } else if (pace_ == Pace::Immediate) {
            DecodeWords(dmaWords_, most);
            n = most;
        } else {
            for (; n < most && pending_.size() < kFifoEntries; ++n)
                DecodeWords(dmaWords_ + 4 * size_t(n), 1);
        }
        dmaFetched_ = dmaFetched_ || n > 0;
        dmaWords_ += 4 * size_t(n);
        dmaAvailable_ -= n;
        dmaAddress_ += 4 * n;
        dmaRemaining_ -= n;
        words -= n;
        if (dmaRemaining_ == 0) {
            dmaAvailable_ = 0;
            RaiseInterrupt(kInterruptDma);
        }
    }
    decodingDma_ = false;
}

void Chip::Run(uint32_t writes)
{
    if (pace_ == Pace::Stopped)
        return;
    for (;;) {
        FetchDma(pace_ == Pace::Immediate ? UINT32_MAX : kFifoEntries);
        if (pending_.empty() || writes == 0)
            break;
        PendingWrite w = pending_.front();
        pending_.pop_front();
        Execute(w.tag, w.value);
        --writes;
    }
}

void Chip::Settle()
{
    if (pace_ == Pace::Immediate)
        Run(UINT32_MAX);
    DeliverInterrupts();
}

void Chip::StatusRead()
{
    if (pace_ == Pace::PerStatusRead)
        Run(writesPerStep_);
    else if (pace_ == Pace::Immediate)
        Run(UINT32_MAX);
    PollVideo();
    DeliverInterrupts();
}

// --- interrupts and video --------------------------------------------------------------------

void Chip::RaiseInterrupt(uint32_t bits)
{
    control_[InterruptFlags / 4] |= bits;
    pendingInterrupts_ |= bits;
}

void Chip::DeliverInterrupts()
{
    if (inInterrupt_ || !interruptHandler_)
        return;
    inInterrupt_ = true;
    while (pendingInterrupts_) {
        uint32_t bits = pendingInterrupts_;
        pendingInterrupts_ = 0;
        interruptHandler_(bits);
    }
    inInterrupt_ = false;
}

uint32_t Chip::LineCountNow()
{
    uint64_t lines = clock_.NowMicros() * profile_.refreshRate * totalLines_ / 1000000;
    return uint32_t(lines % totalLines_);
}

void Chip::PollVideo()
{
    uint64_t frame = clock_.NowMicros() * profile_.refreshRate / 1000000;
    if (frame == lastFrame_)
        return;
    lastFrame_ = frame;
    displayedOffset_ = profile_.family == kFamilyRuziz ? control_[DisplayStart / 4] * 8192 : control_[ScreenBase / 4] * 8;
    // On the RUZIZ 500TX and MX the board's bank register names the 4 MB half the display
    // starts in; the display start itself is absolute, so the two must agree once the bank has
    // been written (it powers up as 0).
    if (profile_.family == kFamilyRuziz && profile_.deviceId != 1) {
        uint32_t bank = control_[DisplayBank / 4];
        uint32_t expected = displayedOffset_ < 0x400000 ? 254 : 255;
        uint32_t key = displayedOffset_ ^ (bank << 24);
        if (bank != 0 && bank != expected && key != checkedBank_)
            Error("DisplayBank " + std::to_string(bank) + " does not match the display start at byte offset " +
                  std::to_string(displayedOffset_) + " (expected " + std::to_string(expected) + ")");
        checkedBank_ = key;
    }
    RaiseInterrupt(kInterruptRetrace);
}

} // namespace board
