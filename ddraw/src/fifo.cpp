#include "ddraw/src/fifo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "ddraw/src/context.h"
#include "ddraw/src/entries.h"

using namespace board;

namespace {

// Polls `done` until it answers true, spinning the processor for `backoff()` iterations between
// polls. A chip that never answers ends the wait after kChipWaitPolls polls (after one poll
// once it is known not to answer) and is recorded as not answering. Only a completed sync
// handshake counts as the chip answering again.
template <typename Done, typename Backoff> bool BoundedWait(Done done, Backoff backoff)
{
    uint32_t limit = bChipNotAnswering ? 1 : kChipWaitPolls;
    for (uint32_t i = 0; i < limit; ++i) {
        if (done())
            return true;
        if (uint32_t spins = backoff())
            TheBus().Spin(spins);
    }
    bChipNotAnswering = 1;
    return false;
}

uint32_t NoBackoff() { return 0; }

} // namespace

bool ChipWait(const std::function<bool()>& done, uint32_t spins)
{
    return BoundedWait(done, [spins] { return spins; });
}

StreamFields DriverDataStream(DriverData* dd)
{
    return {dd->SubBuffers,     &dd->SendBuffer,   &dd->CurrentSubBuffer, &dd->SubBufferCount,
            &dd->TransferMode,  &dd->WritePointer, kDirectDrawContext, nullptr, nullptr, false};
}

bool WaitForFifo(DriverData* dd, uint32_t n)
{
    return BoundedWait([&] { return ReadRegister(dd, FifoFreeEntries) >= n; }, NoBackoff);
}

void DirectStore(DriverData* dd, uint32_t tag, uint32_t value) { WriteRegister(dd, CoreOffset(tag), value); }

void ReserveStream(DriverData* dd, StreamFields& s, uint32_t bytes)
{
    uint32_t c = *s.CurrentSubBuffer;
    if (s.SubBuffers[c].End > *s.WritePointer + bytes)
        return;
    if (*s.TransferMode == kTransferDma) {
        uint32_t words = (*s.WritePointer - s.SubBuffers[c].Start) / 4;
        if (auto send = ResolveSendBuffer(*s.SendBuffer))
            send(dd, s.HwContext, words, s.SubBuffers[c].Physical, s.SubBuffers[c].Start, 0);
        c = c + 1 >= *s.SubBufferCount ? 0 : c + 1;
        *s.CurrentSubBuffer = c;
        *s.WritePointer = s.SubBuffers[c].Start;
    } else {
        // The FIFO window takes writes at any address in it.
        *s.WritePointer = s.SubBuffers[0].Start;
    }
}

namespace {

// Reserves `bytes` at the stream's write pointer and points the batch at them.
void ReserveBatch(Batch& b, uint32_t bytes)
{
    if (b.stream.Reserve)
        b.stream.Reserve(b.dd, b.stream.Owner, bytes);
    else
        ReserveStream(b.dd, b.stream, bytes);
    b.wp = *b.stream.WritePointer;
    b.first = b.next = b.end = nullptr;
    if (*b.stream.TransferMode != kTransferFifo) {
        std::span<uint8_t> memory = TheBus().SpanWithin(b.wp, bytes);
        if (memory.size() < bytes || !memory.data())
            memory = TheBus().Span(b.wp, bytes); // throws, naming where the reservation fails
        // Bus memory is 8-byte aligned and stream words are 4-byte aligned.
        b.first = b.next = reinterpret_cast<uint32_t*>(memory.data());
        b.end = b.first + bytes / 4;
    }
}

} // namespace

void BatchOverrun(const Batch& b, uint32_t bytes)
{
    std::fprintf(stderr, "ARVN32: batch overrun: %u bytes at 0x%08x pass the %u bytes reserved at 0x%08x\n", bytes,
                 b.wp + uint32_t(4 * (b.next - b.first)), uint32_t(4 * (b.end - b.first)), b.wp);
    std::abort();
}

void BeginBatch(Batch& b, DriverData* dd, uint32_t bytes) { BeginStreamBatch(b, dd, DriverDataStream(dd), bytes); }

void BeginStreamBatch(Batch& b, DriverData* dd, const StreamFields& stream, uint32_t bytes)
{
    b.dd = dd;
    b.stream = stream;
    b.fifoFree = 0;
    b.dead = false;
    ReserveBatch(b, bytes);
}

void EndBatch(Batch& b)
{
    if (b.next) {
        b.wp += uint32_t(4 * (b.next - b.first));
        b.first = b.next;
    }
    *b.stream.WritePointer = b.wp;
}

bool BatchWaitFifo(Batch& b, uint32_t k)
{
    if (b.dead)
        return false;
    if (*b.stream.TransferMode != kTransferFifo || b.stream.NoFifoWaits)
        return true;
    b.fifoFree -= int32_t(k);
    if (b.fifoFree >= 0)
        return true;
    uint32_t free = 0;
    if (!BoundedWait([&] { return (free = ReadRegister(b.dd, FifoFreeEntries)) >= k; }, NoBackoff)) {
        b.dead = true;
        return false;
    }
    b.fifoFree = int32_t(free - k);
    return true;
}

void BatchWriteFifo(Batch& b, uint32_t tag, uint32_t value)
{
    if (b.dead)
        return;
    const SubBuffer& sub = b.stream.SubBuffers[*b.stream.CurrentSubBuffer];
    if (b.wp + 8 > sub.Start + kFifoWindowSize)
        b.wp = sub.Start;
    TheBus().Write32(b.wp, tag);
    TheBus().Write32(b.wp + 4, value);
    b.wp += 8;
}

namespace {
void BatchWord(Batch& b, uint32_t word)
{
    if (b.next) {
        *BatchSlot(b, 1) = word;
        return;
    }
    if (b.dead) // as for pair writes: nothing more goes into the FIFO of a chip that stopped
        return;
    const SubBuffer& sub = b.stream.SubBuffers[*b.stream.CurrentSubBuffer];
    if (b.wp + 4 > sub.Start + kFifoWindowSize)
        b.wp = sub.Start;
    TheBus().Write32(b.wp, word);
    b.wp += 4;
}
} // namespace

void BatchGrouped(Batch& b, uint32_t baseTag, uint32_t mask, std::initializer_list<uint32_t> values)
{
    if (b.dead)
        return;
    BatchWord(b, 0x8000 | baseTag | (mask << 16));
    for (uint32_t v : values)
        BatchWord(b, v);
}

namespace {

// FIFO mode: words bound for the window, held back while they are contiguous so that they reach
// the chip as one span write. They are written before anything else touches the chip (the next
// register read, the end of the hold writes), so the chip sees the same words in the same order
// between the same reads. Words are made in place (Room) and then placed (Commit).
class FifoRun {
public:
    explicit FifoRun(Batch& b) : b_(b) {}

    // Where the next `n` words (n <= kCapacity) are to be made.
    uint32_t* Room(uint32_t n)
    {
        if (head_ == count_ || count_ + n > kCapacity) {
            Write();
            head_ = count_ = 0;
        }
        return words_ + count_;
    }
    // Places the next `n` words made at Room() as the window takes them, wrapping at its end
    // as single writes would.
    void Commit(uint32_t n)
    {
        const SubBuffer& sub = b_.stream.SubBuffers[*b_.stream.CurrentSubBuffer];
        while (n > 0) {
            if (b_.wp + 4 > sub.Start + kFifoWindowSize)
                b_.wp = sub.Start;
            if (count_ > head_ && b_.wp != start_ + 4 * (count_ - head_))
                Write();
            if (count_ == head_)
                start_ = b_.wp;
            const uint32_t room = (sub.Start + kFifoWindowSize - b_.wp) / 4, k = n < room ? n : room;
            count_ += k;
            b_.wp += 4 * k;
            n -= k;
        }
    }
    // Writes the placed words not yet written.
    void Write()
    {
        if (count_ > head_)
            TheBus().WriteRegisterWords(start_, {words_ + head_, count_ - head_});
        head_ = count_;
    }

private:
    static constexpr uint32_t kCapacity = 512;
    Batch& b_;
    uint32_t start_ = 0;          // window address of words_[head_]
    uint32_t head_ = 0, count_ = 0; // written up to head_, placed up to count_
    uint32_t words_[kCapacity];
};

} // namespace

void BatchHold(Batch& b, uint32_t tag, uint32_t count, const std::function<uint32_t(uint32_t)>& word)
{
    BatchHoldChunks(b, tag, count, [&](uint32_t first, uint32_t n, uint32_t* out) {
        for (uint32_t j = 0; j < n; ++j)
            out[j] = word(first + j);
    });
}

void BatchHoldChunks(Batch& b, uint32_t tag, uint32_t count,
                     const std::function<void(uint32_t first, uint32_t n, uint32_t* out)>& words)
{
    FifoRun run(b);
    for (uint32_t i = 0; i < count && !b.dead;) {
        const uint32_t n = count - i < 64 ? count - i : 64;
        EndBatch(b);
        ReserveBatch(b, (n + 1) * 4);
        // The chunk's words are made at once (in DMA mode straight into the reservation); the
        // waits then go 16 words at a time as before.
        uint32_t* chunk = b.next ? BatchSlot(b, n + 1) : run.Room(n + 1);
        chunk[0] = ((n - 1) << 16) | tag;
        try {
            words(i, n, chunk + 1);
        } catch (...) {
            run.Write(); // what was placed before a failing read still reaches the chip
            throw;
        }
        for (uint32_t k = 0; k < n; k += 16) {
            // The first wait covers the hold header too; once a wait runs out nothing more is
            // written, so a stopped chip's FIFO never overflows.
            const uint32_t m = n - k < 16 ? n - k : 16, need = m + (k == 0 ? 1 : 0);
            if (!b.next && b.fifoFree < int32_t(need))
                run.Write(); // the wait reads the chip
            if (!BatchWait(b, need)) {
                run.Write();
                return;
            }
            if (!b.next)
                run.Commit(need);
        }
        i += n;
    }
    run.Write();
}

bool DrainDma(DriverData* dd)
{
    SharedInfo* si = SharedInfoOf(dd);
    if (si->DmaFlags & kDmaIdle)
        return true;
    if ((si->DmaFlags & kDmaQueueMode) &&
        !BoundedWait([&] { return si->QueueRead == si->QueueWrite; }, [] { return 1u; }))
        return false;
    uint32_t left = 0;
    if (!BoundedWait([&] { return (left = ReadRegister(dd, DmaCount)) == 0; },
                     [&] { return left < 32 ? 1u : 2 * left; }))
        return false;
    si->DmaFlags |= kDmaIdle;
    return true;
}

bool SyncWithChip(DriverData* dd)
{
    if (!DrainDma(dd) || !WaitForFifo(dd, 3))
        return false;
    DirectStore(dd, OutputFilter, 0x400);
    DirectStore(dd, SyncMarker, 0);
    DirectStore(dd, OutputFilter, 0);
    // Words other than the marker (left by other clients) are read and dropped, and so are the
    // markers of earlier syncs that gave up.
    auto ownMarker = [&] {
        while (ReadRegister(dd, OutputWordCount) != 0) {
            if (ReadRegister(dd, FifoPort) != SyncMarker)
                continue;
            if (StaleSyncMarkers == 0)
                return true;
            --StaleSyncMarkers;
        }
        return false;
    };
    if (!BoundedWait(ownMarker, NoBackoff)) {
        ++StaleSyncMarkers;
        return false;
    }
    bChipNotAnswering = 0;
    return true;
}

int32_t GetDMABuffer(DriverData* dd, uint32_t info[3])
{
    SharedInfo* si = SharedInfoOf(dd);
    for (uint32_t i = 0; i < si->DmaBufferCount && i < kDmaPoolSize; ++i) {
        if (si->DmaBufferInUse & (1u << i))
            continue;
        info[0] = si->DmaBufferSize;
        info[1] = si->DmaBufferLinear[i];
        info[2] = si->DmaBufferPhysical[i];
        si->DmaBufferInUse = uint16_t(si->DmaBufferInUse | (1u << i));
        return int32_t(i);
    }
    return -1;
}

int32_t FreeDMABuffer(DriverData* dd, uint32_t index)
{
    SharedInfo* si = SharedInfoOf(dd);
    if (index >= si->DmaBufferCount || !(si->DmaBufferInUse & (1u << index)))
        return -1;
    si->DmaBufferInUse = uint16_t(si->DmaBufferInUse & ~(1u << index));
    return 0;
}

int32_t StartDMA(DriverData* dd, uint32_t hwContext, uint32_t words, uint32_t physical, uint32_t, uint32_t)
{
    if (words == 0)
        return -1;
    SharedInfo* si = SharedInfoOf(dd);
    if (si->CurrentContext != hwContext)
        ChangeContext(dd, si, hwContext);
    si->DmaFlags &= ~uint32_t(kDmaIdle);
    // The interrupt handler must not see the idle bit after the new transfer.
    std::atomic_thread_fence(std::memory_order_seq_cst);

    if (si->DmaFlags & kDmaQueueMode) {
        uint32_t w = si->QueueWrite;
        uint32_t next = w + 1 == si->QueueEnd ? 0 : w + 1;
        if (!BoundedWait([&] { return si->QueueRead != next; }, [] { return 1u; }))
            return -1;
        si->QueueAddress[w] = physical;
        si->QueueCount[w] = words;
        si->QueueWrite = next;
        if (si->QueueRunning == 0) {
            WriteRegister(dd, DmaKick, 7);
            ReadRegister(dd, FifoPort);
        }
        return 0;
    }
    if (si->DmaEnabled == 1) {
        WriteRegister(dd, DmaAddress, physical);
        uint32_t left = 0;
        if (!BoundedWait([&] { return (left = ReadRegister(dd, DmaCount)) == 0; }, [&] { return left; }))
            return -1;
        WriteRegister(dd, DmaCount, words);
    }
    return 0;
}

void CheckFIFOEntries(DriverData*, uint32_t) {}
