// How register writes reach the chip: direct stores into the register window, and command
// streams of {tag, value} pairs written into the FIFO window or into DMA sub-buffers. Also the
// DMA buffer pool, the two ways of starting DMA, and the waits for the chip, each of them bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include "ddraw/src/driver.h"

// An integer coordinate as the rasteriser's 16.16 registers take it.
constexpr uint32_t Fix16(int32_t v) { return uint32_t(v) << 16; }

enum TransferModes : uint32_t { kTransferDma = 1, kTransferFifo = 2 };

constexpr uint32_t kFifoWindowBytes = 4000; // the part of the FIFO window a batch may use
// Polls of the chip before a wait gives up and the chip counts as not answering.
constexpr uint32_t kChipWaitPolls = 200000;

// Where a stream keeps its state. DriverData has one; every Direct3D context has one of the
// same layout.
struct StreamFields {
    board::SubBuffer* SubBuffers;
    uint32_t* SendBuffer;
    uint32_t* CurrentSubBuffer;
    uint32_t* SubBufferCount;
    uint32_t* TransferMode;
    uint32_t* WritePointer;
    uint32_t HwContext; // the hardware context its transfers run in
    // A stream with a reserve rule of its own (a Direct3D context's), and FIFO waits it may
    // skip (FIFO disconnect on); null for the rule above.
    void (*Reserve)(DriverData* dd, void* owner, uint32_t bytes) = nullptr;
    void* Owner = nullptr;
    bool NoFifoWaits = false;
};

StreamFields DriverDataStream(DriverData* dd);

// A batch of register writes: while it is written, the write pointer and the count of FIFO
// entries known to be free are kept here and stored back at the end. In DMA mode the reserved
// bytes are resolved once into host memory and written with plain stores; in FIFO mode every
// word is a store into the register window.
struct Batch {
    DriverData* dd;
    StreamFields stream;
    uint32_t wp; // in DMA mode: where the reservation starts, until EndBatch
    int32_t fifoFree;
    bool dead; // the chip stopped answering: further writes of this batch are dropped
    // DMA mode: the reserved words in host memory and the next one to write; null in FIFO mode.
    uint32_t* first;
    uint32_t* next;
    uint32_t* end;
};

// A write past a batch's reservation: a programming error; ends the process with a message.
[[noreturn]] void BatchOverrun(const Batch& b, uint32_t bytes);

// The next `words` words of a DMA-mode batch, inside its reservation.
inline uint32_t* BatchSlot(Batch& b, uint32_t words)
{
    if (uint32_t(b.end - b.next) < words) [[unlikely]]
        BatchOverrun(b, 4 * words);
    uint32_t* slot = b.next;
    b.next += words;
    return slot;
}

// Makes room for `bytes` in the current sub-buffer and starts a batch on DriverData's stream.
void BeginBatch(Batch& b, DriverData* dd, uint32_t bytes);
void EndBatch(Batch& b);
// The same on another stream of the same layout (a Direct3D context's).
void BeginStreamBatch(Batch& b, DriverData* dd, const StreamFields& stream, uint32_t bytes);
// FIFO accounting before a group of k writes (k <= 16); in DMA mode nothing is waited for.
bool BatchWaitFifo(Batch& b, uint32_t k);
inline bool BatchWait(Batch& b, uint32_t k) { return b.next ? true : BatchWaitFifo(b, k); }
void BatchWriteFifo(Batch& b, uint32_t tag, uint32_t value);
inline void BatchWrite(Batch& b, uint32_t tag, uint32_t value)
{
    if (!b.next) { // FIFO mode (only FIFO-mode batches can die)
        BatchWriteFifo(b, tag, value);
        return;
    }
    uint32_t* slot = BatchSlot(b, 2);
    slot[0] = tag;
    slot[1] = value;
}
// A grouped write: header 0x8000 | base | mask << 16, then one value per mask bit (low bit first).
// The caller has waited for the values.
void BatchGrouped(Batch& b, uint32_t baseTag, uint32_t mask, std::initializer_list<uint32_t> values);
// Bulk data: `count` words to one tag, in hold writes of at most 64 words, each chunk with room
// of its own and the FIFO waited for 16 words at a time.
void BatchHold(Batch& b, uint32_t tag, uint32_t count, const std::function<uint32_t(uint32_t)>& word);
// The same, the words made a hold write (up to 64) at a time: `words(first, n, out)` stores
// words first .. first + n - 1 at out.
void BatchHoldChunks(Batch& b, uint32_t tag, uint32_t count,
                     const std::function<void(uint32_t first, uint32_t n, uint32_t* out)>& words);
// A group of writes preceded by one wait for all of them; in DMA mode one slot for all of them.
// The count is a constant and the list never leaves the caller, so that the compiler stores
// the words straight into the stream.
using RegisterWrite = std::pair<uint32_t, uint32_t>; // {tag, value}
template <size_t N> inline void BatchGroup(Batch& b, const RegisterWrite (&writes)[N])
{
    if (!b.next) {
        BatchWaitFifo(b, uint32_t(N));
        for (size_t i = 0; i < N; ++i)
            BatchWriteFifo(b, writes[i].first, writes[i].second);
        return;
    }
    uint32_t* slot = BatchSlot(b, 2 * uint32_t(N));
    for (size_t i = 0; i < N; ++i) {
        slot[2 * i] = writes[i].first;
        slot[2 * i + 1] = writes[i].second;
    }
}

// Direct store of a core register, and its FIFO accounting (`free` is the caller's count).
void DirectStore(DriverData* dd, uint32_t tag, uint32_t value);

// Polls `done` (spinning `spins` processor iterations between polls) until it answers true, at
// most kChipWaitPolls times; false, and the chip counts as not answering, when it never does.
bool ChipWait(const std::function<bool()>& done, uint32_t spins);

// Waits until FifoFreeEntries reaches n; false when the chip stopped answering.
bool WaitForFifo(DriverData* dd, uint32_t n);
void ReserveStream(DriverData* dd, StreamFields& s, uint32_t bytes);
bool DrainDma(DriverData* dd);
bool SyncWithChip(DriverData* dd);
int32_t GetDMABuffer(DriverData* dd, uint32_t info[3]);
int32_t FreeDMABuffer(DriverData* dd, uint32_t index);
int32_t StartDMA(DriverData* dd, uint32_t hwContext, uint32_t words, uint32_t physical, uint32_t start, uint32_t reserved);
void CheckFIFOEntries(DriverData* dd, uint32_t n);
