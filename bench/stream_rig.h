// DriverData's FIFO-mode stream into the chip, as the stream and service benches drive it:
// `groups` groups of 16 FillWriteData writes, each group waited for, in batches that fill the
// FIFO window and start again.
#pragma once

#include <cstdint>

#include "ddraw/src/fifo.h"

inline void StreamGroupsIntoChip(DriverData* dd, uint32_t groups)
{
    Batch b;
    BeginBatch(b, dd, 16 * 8);
    for (uint32_t g = 0; g < groups; ++g) {
        BatchWait(b, 16);
        for (uint32_t i = 0; i < 16; ++i)
            BatchWrite(b, board::FillWriteData, i);
        EndBatch(b);
        ReserveStream(dd, b.stream, 16 * 8);
        b.wp = dd->WritePointer;
    }
    EndBatch(b);
}
