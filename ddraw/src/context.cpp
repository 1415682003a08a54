#include "ddraw/src/context.h"

#include "ddraw/src/fifo.h"

using namespace board;

ContextPage* ContextPageOf(SharedInfo* si, uint32_t id)
{
    uint32_t page = si->ContextList;
    for (uint32_t n = id / kContextSlots; n > 0 && page; --n)
        page = TheBus().Record<ContextPage>(page).NextPage;
    return page ? &TheBus().Record<ContextPage>(page) : nullptr;
}

uint32_t ContextSaveArea(SharedInfo* si, uint32_t id)
{
    ContextPage* page = ContextPageOf(si, id);
    return page ? AddressOf(page) + page->SlotOffset[id % kContextSlots] : 0;
}

uint32_t ContextRegisterList(SharedInfo* si, uint32_t id)
{
    ContextPage* page = ContextPageOf(si, id);
    if (!page)
        return 0;
    // Template ids name slots of the first page.
    return ContextSaveArea(si, page->SlotTemplate[id % kContextSlots]);
}

void SetEndIndex(SharedInfo* si, uint32_t id, uint32_t endIndex)
{
    if (id == kNoContext)
        return;
    if (ContextPage* page = ContextPageOf(si, id))
        page->SlotEndIndex[id % kContextSlots] = uint16_t(endIndex);
}

void ReadRegisters(DriverData* dd, uint32_t list, uint32_t saveArea)
{
    Bus& bus = TheBus();
    uint32_t count = bus.Read16(list);
    for (uint32_t i = 0; i < count; ++i)
        bus.Write32(saveArea + 4 * i, ReadRegister(dd, bus.Read16(list + 2 + 2 * i)));
}

void WriteRegisters(DriverData* dd, uint32_t list, uint32_t saveArea)
{
    Bus& bus = TheBus();
    uint32_t count = bus.Read16(list);
    uint32_t i = 0;
    // Bursts of as many stores as the FIFO has room for.
    while (i < count) {
        uint32_t free = ReadRegister(dd, FifoFreeEntries);
        if (free == 0) {
            if (!WaitForFifo(dd, 1))
                return;
            continue;
        }
        for (uint32_t k = 0; k < free && i < count; ++k, ++i)
            WriteRegister(dd, bus.Read16(list + 2 + 2 * i), bus.Read32(saveArea + 4 * i));
    }
}

void ChangeContext(DriverData* dd, SharedInfo* si, uint32_t id)
{
    if (!si || si->CurrentContext == id)
        return;
    // A Direct3D context streaming by DMA would push its pending commands here first; that
    // arrives with the Direct3D contexts.
    DrainDma(dd);
    SyncWithChip(dd);
    uint32_t current = si->CurrentContext;
    if (current != kNoContext)
        ReadRegisters(dd, ContextRegisterList(si, current), ContextSaveArea(si, current));
    si->CurrentContext = id;
    if (id != kNoContext) {
        si->QueueEnd = ContextPageOf(si, id)->SlotEndIndex[id % kContextSlots];
        WriteRegisters(dd, ContextRegisterList(si, id), ContextSaveArea(si, id));
    }
    si->DmaFlags &= ~uint32_t(kDmaQueueMode);
    if (si->QueueEnd != 0) {
        si->QueueWrite = 0;
        si->QueueRead = 0;
        si->DmaFlags |= kDmaQueueMode;
        WriteRegister(dd, InterruptEnable, ReadRegister(dd, InterruptEnable) | 9);
        if (si->Flags & kSharedDeltaPresent)
            WriteRegister(dd, InterruptEnable + kDeltaControlOffset,
                          ReadRegister(dd, InterruptEnable + kDeltaControlOffset) | 9);
    }
}
