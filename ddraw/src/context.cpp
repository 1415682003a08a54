/*
 * Keeps chip register contexts in a chain of pages in bus memory, one slot per context, each slot
 * holding a save area, a template id, a DMA queue end index and an owner. A context's global id is
 * its page's place in the chain times kContextSlots plus its slot. A template's save area starts
 * with a 16-bit count and 16-bit register numbers, so it doubles as the list of registers to save
 * and restore. CreateContext fills a new save area from the live registers, and ChangeContext
 * saves the outgoing registers before loading the incoming ones. When every page is full, a page
 * is added through a miniport IOCTL, and the ARVN_ entry points call into this.
 */
#include "ddraw/src/context.h"

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fifo.h"
#include "platform/board/miniport.h"
#include "platform/win32/device.h"

using namespace board;

// Follows id / kContextSlots NextPage links from ContextList, so id 2*kContextSlots+3 lands on the
// third page. Returns null if the chain ends first.
ContextPage* ContextPageOf(SharedInfo* si, uint32_t id)
{
    uint32_t page = si->ContextList;
    for (uint32_t n = id / kContextSlots; n > 0 && page; --n)
        page = TheBus().Record<ContextPage>(page).NextPage;
    return page ? &TheBus().Record<ContextPage>(page) : nullptr;
}

// Does not check that the slot is in use, and returns 0 when the page is missing.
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

// The index is stored truncated to 16 bits.
void SetEndIndex(SharedInfo* si, uint32_t id, uint32_t endIndex)
{
    if (id == kNoContext)
        return;
    if (ContextPage* page = ContextPageOf(si, id))
        page->SlotEndIndex[id % kContextSlots] = uint16_t(endIndex);
}

// Register i's value goes to saveArea + 4*i, in the list's order.
void ReadRegisters(DriverData* dd, uint32_t list, uint32_t saveArea)
{
    Bus& bus = TheBus();
    uint32_t count = bus.Read16(list);
    for (uint32_t i = 0; i < count; ++i)
        bus.Write32(saveArea + 4 * i, ReadRegister(dd, bus.Read16(list + 2 + 2 * i)));
}

// A failed wait returns with the rest of the registers unwritten. A free count of 0 waits for one
// entry and then reads the count again.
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

// The order matters: pending commands are pushed, DMA is drained and the chip is synced before its
// registers are read, so the saved values are final. Queue mode is then set only when the new
// context's end index is nonzero, which resets the queue indices and ORs 9 into InterruptEnable,
// and also into the Delta's copy when present.
void ChangeContext(DriverData* dd, SharedInfo* si, uint32_t id)
{
    if (!si || si->CurrentContext == id)
        return;
    // A Direct3D context streaming by DMA sends what it has written before it loses the chip.
    if (si->CurrentContext != kNoContext)
        if (ContextPage* page = ContextPageOf(si, si->CurrentContext)) {
            const uint32_t slot = si->CurrentContext % kContextSlots;
            if (page->OwnerTag[slot] != 0 && page->OwnerContext[slot] != 0)
                if (RenderContext* ctx = ContextAtAddress(page->OwnerContext[slot]); ctx && PendingWords(ctx) > 0)
                    PushPendingCommands(dd, ctx);
        }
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

// Opens the miniport for each call. Returns 1 only if DeviceIoControl succeeds, and leaves
// *bytesReturned untouched when the open fails.
uint32_t DoIOCTL(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* bytesReturned)
{
    win32::HANDLE device = win32::CreateFile(kMiniportDevice, win32::GENERIC_READ,
                                             win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                             win32::OPEN_EXISTING, 0, 0);
    if (device == win32::INVALID_HANDLE_VALUE)
        return 0;
    win32::DWORD returned = 0;
    win32::BOOL ok = win32::DeviceIoControl(device, code, in, inSize, out, outSize, &returned, nullptr);
    win32::CloseHandle(device);
    if (bytesReturned)
        *bytesReturned = returned;
    return ok ? 1 : 0;
}

bool AddContextMemory(SharedInfo* si)
{
    // The shared record's bus address is the 4-byte input.
    uint32_t address = AddressOf(si), out = 0, returned = 0;
    return DoIOCTL(kCodeAddContextPage, &address, 4, &out, 4, &returned) != 0;
}

// A negative SlotSize marks a freed slot of that many bytes. A reused slot keeps its larger size,
// so a freed -64 serves a need of 48 as 64. need is 4 bytes per listed register. If no page has
// room, a page is added and the whole chain is walked again; the result is -1 only when adding
// fails. The new save area starts as a copy of the live registers.
int32_t CreateContext(DriverData* dd, SharedInfo* si, uint32_t templateId, uint32_t ownerTag, uint32_t ownerContext)
{
    ContextPage* first = ContextPageOf(si, 0);
    if (!first)
        return -1;
    const uint32_t list = ContextSaveArea(si, templateId);
    const uint32_t need = 4 * TheBus().Read16(list);
    for (;;) {
        uint32_t base = 0;
        for (uint32_t pageAddr = si->ContextList; pageAddr; base += kContextSlots) {
            ContextPage& page = TheBus().Record<ContextPage>(pageAddr);
            int32_t slot = -1;
            // A freed save area at least as large as the list is reused first; otherwise a new
            // slot is cut from the page's free bytes.
            if (page.SlotsLive < page.SlotsUsed)
                for (uint32_t s = 0; s < page.SlotsUsed && slot < 0; ++s)
                    if (page.SlotSize[s] < 0 && uint32_t(-page.SlotSize[s]) >= need) {
                        slot = int32_t(s);
                        page.SlotSize[s] = int16_t(-page.SlotSize[s]);
                    }
            if (slot < 0 && page.SlotsUsed < kContextSlots && need <= page.BytesFree) {
                slot = page.SlotsUsed++;
                page.SlotOffset[slot] = page.NextFreeOffset;
                page.SlotSize[slot] = int16_t(need);
                page.BytesFree = uint16_t(page.BytesFree - need);
                page.NextFreeOffset = uint16_t(page.NextFreeOffset + need);
            }
            if (slot >= 0) {
                page.SlotTemplate[slot] = uint16_t(templateId);
                page.SlotEndIndex[slot] = 0;
                page.SlotsLive++;
                page.OwnerTag[slot] = ownerTag;
                page.OwnerContext[slot] = ownerContext;
                ReadRegisters(dd, list, pageAddr + page.SlotOffset[slot]);
                return int32_t(base + uint32_t(slot));
            }
            pageAddr = page.NextPage;
        }
        if (!AddContextMemory(si))
            return -1;
    }
}

// Clearing the owner stops ChangeContext from pushing commands for this slot. Dropping
// CurrentContext stops the next switch from saving into the freed area.
void DeleteContext(DriverData*, SharedInfo* si, uint32_t id)
{
    ContextPage* page = ContextPageOf(si, id);
    uint32_t slot = id % kContextSlots;
    // A slot that is already free stays free: deleting twice must not revive it.
    if (!page || slot >= page->SlotsUsed || page->SlotSize[slot] <= 0)
        return;
    if (si->CurrentContext == id)
        si->CurrentContext = kNoContext;
    page->SlotSize[slot] = int16_t(-page->SlotSize[slot]);
    page->SlotsLive--;
    page->OwnerTag[slot] = 0;
    page->OwnerContext[slot] = 0;
}

namespace {
// A driverData of 0 falls back to the global pDriverData.
DriverData* ServiceRecord(uint32_t driverData) { return driverData ? DriverDataAt(driverData) : pDriverData; }
} // namespace

int32_t ARVN_CreateContext(uint32_t driverData, uint32_t subBufferCount)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = SharedInfoOf(dd);
    if (!si)
        return -1;
    int32_t id = CreateContext(dd, si, kTemplateOpenGL, 0, 0);
    if (id >= 0)
        SetEndIndex(si, uint32_t(id), subBufferCount < 3 ? 0 : subBufferCount - 1);
    return id;
}

int32_t ARVN_SwitchContext(uint32_t driverData, uint32_t id)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = SharedInfoOf(dd);
    // Always returns 0, whether or not a switch happened.
    if (si && si->CurrentContext != id)
        ChangeContext(dd, si, id);
    return 0;
}

int32_t ARVN_DeleteContext(uint32_t driverData, uint32_t id)
{
    DriverData* dd = ServiceRecord(driverData);
    // Returns 0 even when there is no shared record or the id is unknown.
    if (SharedInfo* si = SharedInfoOf(dd))
        DeleteContext(dd, si, id);
    return 0;
}
