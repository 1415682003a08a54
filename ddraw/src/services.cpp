/*
 * Implements the service exports that the OpenGL driver and diagnostic tools call. Each export
 * resolves a driver record (the caller's, or the process's own for 0), and most refuse with -1
 * when it or its SharedInfo is missing. Caller records are reached through checked bus views, so
 * one not wholly in memory is turned away before anything is written. The driver lock is either
 * DCI access or the Win16 lock, found by walking KERNEL32's export table, and LockKind records
 * which one the free must release. The Direct3D create and destroy callbacks keep
 * lpD3DContextList, which the diagnostic service counts, lists and reads under the Win16 lock.
 */
#include "ddraw/src/services.h"

#include <cstring>
#include <limits>

#include "ddraw/src/blt.h"
#include "ddraw/src/context.h"
#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/ddreg.h"
#include "ddraw/src/fifo.h"
#include "ddraw/src/linalloc.h"
#include "platform/win32/dci.h"
#include "platform/win32/heap.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

// A driverData of 0 selects pDriverData, the process's own record.
DriverData* ServiceRecord(uint32_t driverData) { return driverData ? DriverDataAt(driverData) : pDriverData; }

// The record and its SharedInfo, both there; null otherwise.
SharedInfo* ServiceInfo(DriverData* dd) { return dd ? SharedInfoOf(dd) : nullptr; }

// A little-endian value of the KERNEL32 image; false when it is not in memory.
bool ReadImage(uint64_t address, uint32_t bytes, uint32_t* value)
{
    // The sum is taken in 64 bits, so a read running past the 32-bit bus space is refused instead
    // of wrapping to a low address.
    if (address + bytes > std::numeric_limits<uint32_t>::max())
        return false;
    const std::span<uint8_t> view = TheBus().SpanWithin(uint32_t(address), bytes);
    // SpanWithin gives fewer bytes when the range does not lie wholly in one region; a short view
    // is treated as not in memory.
    if (view.size() != bytes)
        return false;
    *value = 0;
    // The value is zeroed first so that a 2-byte read leaves the upper half 0 rather than stale
    // bits.
    std::memcpy(value, view.data(), bytes);
    return true;
}

// Callers test the result for null, since GetK32ProcAddress answers 0 for an ordinal it cannot
// find.
template <typename Routine> Routine K32Routine(uint32_t ordinal)
{
    return reinterpret_cast<Routine>(win32::ResolveEntryToken(GetK32ProcAddress(ordinal)));
}

// A rectangle's extent as the DCI manager takes it; false when it does not fit.
bool Extent(int32_t from, int32_t to, int32_t* extent)
{
    // The difference is formed in 64 bits: from = -2147483648 and to = 2147483647 give 4294967295,
    // which does not fit and is refused.
    const int64_t e = int64_t(to) - from;
    if (e < std::numeric_limits<int32_t>::min() || e > std::numeric_limits<int32_t>::max())
        return false;
    *extent = int32_t(e);
    return true;
}

// With a rectangle, access covers left/top to right/bottom as origin plus extents. Without one, it
// covers the whole surface from the origin, sized by the caller's DciSurfaceInfo record. Either
// way -1 means the memory was unreadable or DCIBeginAccess failed.
int32_t TakeDciAccess(uint32_t dci, uint32_t rect)
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (rect) {
        const auto r = CallerWords(rect, 4);
        if (!r)
            return -1;
        x = int32_t((*r)[0]);
        y = int32_t((*r)[1]);
        if (!Extent(x, int32_t((*r)[2]), &width) || !Extent(y, int32_t((*r)[3]), &height))
            return -1;
    } else {
        const auto info = CallerWords(dci, sizeof(win32::DciSurfaceInfo) / 4);
        if (!info)
            return -1;
        const auto& surface = *reinterpret_cast<const win32::DciSurfaceInfo*>(info->data());
        width = int32_t(surface.Width);
        height = int32_t(surface.Height);
    }
    return win32::DCIBeginAccess(dci, x, y, width, height) < 0 ? -1 : 0;
}

// Two sub-buffers when the shared flag asks for them; otherwise the count comes from the registry
// option.
uint32_t OpenGLSubBuffers(const SharedInfo* si)
{
    return (si->Flags & kSharedTwoSubBuffers) ? 2 : ReadOption(OptOpenGLSubBuffers);
}

} // namespace

// Zero words succeed with an empty view before any check, whatever the address, so services taking
// no input never fail here.
std::optional<std::span<uint32_t>> CallerWords(uint32_t address, uint64_t words)
{
    if (words == 0)
        return std::span<uint32_t>();
    // Bounding words by max/4 keeps the byte count 4 * words within 32 bits.
    if (address % 4 != 0 || words > std::numeric_limits<uint32_t>::max() / 4)
        return std::nullopt;
    // As in ReadImage, a view shorter than requested means the words straddle a region boundary or
    // lie outside memory.
    const std::span<uint8_t> view = TheBus().SpanWithin(address, 4 * words);
    if (view.size() != 4 * words)
        return std::nullopt;
    return std::span<uint32_t>(reinterpret_cast<uint32_t*>(view.data()), size_t(words));
}

uint32_t GetK32ProcAddress(uint32_t ordinal)
{
    // The handle is looked up once and kept in hKernel32; a failed lookup leaves 0, so it is tried
    // again next call.
    if (hKernel32 == 0)
        hKernel32 = win32::GetModuleHandle("KERNEL32");
    const uint64_t base = hKernel32;
    uint32_t signature = 0, peOffset = 0, exports = 0, functionCount = 0, functions = 0, entry = 0;
    if (base == 0 || !ReadImage(base, 2, &signature) || signature != 0x5a4d)
        return 0;
    // The header offset at 0x3c is read as 2 bytes and must lead to the second signature before
    // the export directory is trusted.
    if (!ReadImage(base + 0x3c, 2, &peOffset) || !ReadImage(base + peOffset, 4, &signature) || signature != 0x4550)
        return 0;
    // The export directory's entry follows the 24 bytes of signature and file header and the
    // optional header's first 96 bytes.
    if (!ReadImage(base + peOffset + 0x78, 4, &exports) || !ReadImage(base + exports + 0x14, 4, &functionCount) ||
        !ReadImage(base + exports + 0x1c, 4, &functions))
        return 0;
    // The ordinal is used as a 1-based index into the address table. Ordinal 0 wraps to 0xFFFFFFFF
    // and is refused, as is any ordinal past functionCount.
    if (ordinal - 1 >= functionCount)
        return 0;
    if (!ReadImage(base + functions + 4 * uint64_t(ordinal - 1), 4, &entry) || entry == 0)
        return 0;
    // The table holds image-relative addresses, so the entry is rebased on the module handle.
    return uint32_t(base + entry);
}

// All three exports are required so that an enter can always be paired with a leave.
bool FindWin16Lock(Win16LockExports* exports, uint32_t* lockAddress)
{
    exports->getLock = K32Routine<win32::GetWin16LockRoutine>(win32::kOrdinalGetWin16Lock);
    exports->enter = K32Routine<win32::SysLevelRoutine>(win32::kOrdinalEnterSysLevel);
    exports->leave = K32Routine<win32::SysLevelRoutine>(win32::kOrdinalLeaveSysLevel);
    if (!exports->getLock || !exports->enter || !exports->leave)
        return false;
    *lockAddress = 0;
    // lockAddress is cleared beforehand, so a getLock that writes nothing reads as failure.
    exports->getLock(lockAddress);
    return *lockAddress != 0;
}

// The lock is entered just around `work` and left with the same address, whatever `work` returns.
int32_t UnderWin16Lock(const std::function<int32_t()>& work)
{
    Win16LockExports k32{};
    uint32_t lock = 0;
    if (!FindWin16Lock(&k32, &lock))
        return -1;
    k32.enter(lock);
    const int32_t result = work();
    k32.leave(lock);
    return result;
}

bool HardwareContextLive(SharedInfo* si, uint32_t id)
{
    // The slot within the page is id modulo kContextSlots. It is live only when below the page's
    // used count and given a nonzero size.
    const ContextPage* page = ContextPageOf(si, id);
    const uint32_t slot = id % kContextSlots;
    return page && slot < page->SlotsUsed && page->SlotSize[slot] > 0;
}

// --- the Direct3D context list --------------------------------------------------------------

uint32_t AddDirect3DContext(D3DHAL_CONTEXTCREATEDATA* data)
{
    // A node is added only after a handled, successful create. If the shared-heap allocation
    // fails, the context still exists but goes unlisted, and the create's result is returned
    // unchanged.
    const uint32_t result = CreateDirect3DContext(data);
    if (result != DDHAL_DRIVER_HANDLED || data->ddrval != DD_OK)
        return result;
    auto* node = static_cast<D3DCONTEXTNODE*>(
        win32::HeapAlloc(DXGlobals.SharedHeap, win32::HEAP_ZERO_MEMORY, sizeof(D3DCONTEXTNODE)));
    if (node) {
        node->Handle = data->dwhContext;
        // New nodes go at the head, so the list runs newest first.
        node->Next = lpD3DContextList;
        lpD3DContextList = node;
    }
    return result;
}

uint32_t RemoveDirect3DContext(D3DHAL_CONTEXTDESTROYDATA* data)
{
    // The handle is read before the destroy call, and the node is unlinked only if that call
    // succeeds.
    const uint32_t handle = data->dwhContext;
    const uint32_t result = DeleteDirect3DContext(data);
    if (result != DDHAL_DRIVER_HANDLED || data->ddrval != DD_OK)
        return result;
    // Walking pointers to links lets the head and inner nodes be unlinked alike; only the first
    // node with the handle is removed.
    for (D3DCONTEXTNODE** link = &lpD3DContextList; *link; link = &(*link)->Next)
        if ((*link)->Handle == handle) {
            D3DCONTEXTNODE* node = *link;
            *link = node->Next;
            win32::HeapFree(DXGlobals.SharedHeap, 0, node);
            break;
        }
    return result;
}

// --- exports ---------------------------------------------------------------------------------

int32_t ARVN_Initialize(uint32_t driverData) { return ServiceInfo(ServiceRecord(driverData)) ? 0x10000 : -1; }

void ARVN_GetInfo(uint32_t driverData, uint32_t info)
{
    DriverData* dd = ServiceRecord(driverData);
    const SharedInfo* si = ServiceInfo(dd);
    const auto sizeWord = CallerWords(info, 1);
    if (!si || !sizeWord)
        return;
    const uint32_t size = (*sizeWord)[0];
    // A size below 60 is answered by writing 0 into the caller's size word and nothing else.
    if (size < 60) {
        (*sizeWord)[0] = 0;
        return;
    }
    // The name length is bounded by the field, and one byte is added for the terminator. Since
    // `out` is zero-initialised and only nameBytes - 1 are copied, that byte is 0.
    const size_t nameBytes = strnlen(si->RegistryName, kRegistryNameBytes - 1) + 1;
    // Size 60 gives 60 bytes and 61 to 64 give 64, adding MiniportExtra. Above 64, the name is
    // added: a three-letter name gives 0x40 + 4 = 68 bytes.
    const uint32_t bytes = size > 64 ? uint32_t(offsetof(ARVNINFO, RegistryName) + nameBytes) : size > 60 ? 64 : 60;
    const std::span<uint8_t> view = TheBus().SpanWithin(info, bytes);
    if (view.size() != bytes)
        return;
    ARVNINFO out{};
    out.Size = size;
    out.RegisterBase = dd->RegisterBase;
    out.FrameBufferBase = dd->FrameBufferBase;
    out.LocalBufferBase = dd->LocalBufferBase;
    // The caller's two bytes at +0x10 are copied in so that writing the whole record back leaves
    // them as they were.
    std::memcpy(&out.Reserved10, view.data() + offsetof(ARVNINFO, Reserved10), 2); // not ours to change
    out.Flags = uint16_t(si->Flags);
    const bool ruziz = si->Family == kFamilyRuziz;
    out.MemoryBytes = ruziz ? si->LocalBufferBytes : si->FrameBufferBytes;
    out.FrameBufferBytes = si->FrameBufferBytes;
    out.DepthWordBits = ruziz ? 32 : 16;
    out.MiniportByte = si->Reserved05c[0];
    out.DeviceId = si->DeviceId;
    // The no-secondary marker is reported as 1.
    out.SecondaryId = si->SecondaryId == kNoSecondaryId ? 1 : si->SecondaryId;
    std::memcpy(out.MiniportWords, si->Reserved098, sizeof out.MiniportWords);
    out.MiniportExtra = si->Reserved034[(0x04c - 0x034) / 4];
    std::memcpy(out.RegistryName, si->RegistryName, nameBytes - 1);
    std::memcpy(view.data(), &out, bytes);
}

int32_t ARVN_GetDriverLock(uint32_t driverData, uint32_t dciSurface, uint32_t useDci, uint32_t rect)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = ServiceInfo(dd);
    if (!si)
        return -1;
    // A lost device answers 6 before any lock is taken.
    if (dd->DeviceLost)
        return 6;
    if (useDci && si->NoDCI == 0) {
        if (dciSurface == 0)
            return -1;
        // DCI access is begun only from the unlocked state; a take while already locked just marks
        // the DCI kind.
        if (dd->LockKind == 0 && TakeDciAccess(dciSurface, rect) < 0)
            return -1;
        dd->LockKind = 2;
    } else {
        // Taken whatever LockKind says: a second take nests in the system lock.
        Win16LockExports k32{};
        uint32_t lock = 0;
        if (!FindWin16Lock(&k32, &lock))
            return -1;
        dd->Win16LockAddress = lock;
        k32.enter(lock);
        dd->LockKind = 1;
    }
    // Both kinds hold off the software cursor until the lock is freed.
    si->Flags |= kSharedCursorHoldOff;
    return 0;
}

int32_t ARVN_FreeDriverLock(uint32_t driverData, uint32_t dciSurface)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = ServiceInfo(dd);
    if (!si)
        return -1;
    // Release follows LockKind; with kind 0 nothing is released, but the state and cursor flag are
    // still reset.
    if (dd->LockKind == 2) {
        win32::DCIEndAccess(dciSurface);
    } else if (dd->LockKind == 1) {
        if (auto leave = K32Routine<win32::SysLevelRoutine>(win32::kOrdinalLeaveSysLevel))
            leave(dd->Win16LockAddress);
    }
    dd->LockKind = 0;
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    return 0;
}

int32_t ARVN_DriverIsLocked(uint32_t driverData)
{
    DriverData* dd = ServiceRecord(driverData);
    if (!ServiceInfo(dd))
        return -1;
    return dd->LockKind != 0 ? 1 : 0;
}

int32_t ARVN_StopSoftwareCursor(uint32_t driverData)
{
    SharedInfo* si = ServiceInfo(ServiceRecord(driverData));
    if (!si)
        return -1;
    si->Flags |= kSharedCursorHoldOff;
    return 0;
}

int32_t ARVN_StartSoftwareCursor(uint32_t driverData)
{
    SharedInfo* si = ServiceInfo(ServiceRecord(driverData));
    if (!si)
        return -1;
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    return 0;
}

int32_t ARVN_GetDMABuffer(uint32_t driverData, uint32_t info)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = ServiceInfo(dd);
    const auto out = CallerWords(info, 4);
    if (!si || !out)
        return -1;
    // The caller's four words receive three from GetDMABuffer plus the OpenGL sub-buffer count,
    // and only after a nonnegative index.
    uint32_t buffer[3] = {};
    const int32_t index = GetDMABuffer(dd, buffer);
    if (index < 0)
        return -1;
    std::copy(std::begin(buffer), std::end(buffer), out->begin());
    (*out)[3] = OpenGLSubBuffers(si);
    return index;
}

int32_t ARVN_FreeDMABuffer(uint32_t driverData, uint32_t index)
{
    DriverData* dd = ServiceRecord(driverData);
    return ServiceInfo(dd) ? FreeDMABuffer(dd, index) : -1;
}

int32_t ARVN_StartDMA(uint32_t driverData, uint32_t hwContext, uint32_t words, uint32_t physical, uint32_t start,
                      uint32_t reserved)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = ServiceInfo(dd);
    // DMA is started only for the context now loaded or for one HardwareContextLive confirms.
    if (!si || (hwContext != si->CurrentContext && !HardwareContextLive(si, hwContext)))
        return -1;
    return StartDMA(dd, hwContext, words, physical, start, reserved);
}

int32_t ARVN_WaitForDMA(uint32_t driverData)
{
    DriverData* dd = ServiceRecord(driverData);
    if (!ServiceInfo(dd))
        return -1;
    DrainDma(dd);
    return 0;
}

int32_t ARVN_AllocateVideoMemory(uint32_t driverData, uint32_t request)
{
    DriverData* dd = ServiceRecord(driverData);
    const auto words = CallerWords(request, sizeof(HeapRequest) / 4);
    if (!dd || !words)
        return -1;
    // The record was checked to lie in memory just above, so the direct reference reaches valid
    // words.
    HeapRequest& r = TheBus().Record<HeapRequest>(request);
    // The frame-buffer-base request is answered without allocating. ARVN_FreeVideoMemory
    // correspondingly treats that address as never allocated and answers 0.
    if (r.Flags & kAllocFrameBufferBase) {
        r.Address = dd->FrameBufferBase;
        return 0;
    }
    return int32_t(AllocateVideoMemory(dd, &r));
}

int32_t ARVN_FreeVideoMemory(uint32_t driverData, uint32_t address)
{
    DriverData* dd = ServiceRecord(driverData);
    if (!dd)
        return -1;
    if (address == dd->FrameBufferBase)
        return 0;
    return int32_t(FreeVideoMemory(dd, address));
}

void ARVN_CopyBlt(uint32_t driverData, uint32_t rect, uint32_t destOffset, uint32_t sourceOffset)
{
    DriverData* dd = ServiceRecord(driverData);
    SharedInfo* si = ServiceInfo(dd);
    const auto words = CallerWords(rect, 4);
    if (!si || !words)
        return;
    RECTL r{int32_t((*words)[0]), int32_t((*words)[1]), int32_t((*words)[2]), int32_t((*words)[3])};
    // An empty or inverted rectangle returns before any chip state changes.
    if (r.right <= r.left || r.bottom <= r.top)
        return; // nothing to copy
    // The render table is rebuilt when the mode key differs from the one it was built for, so the
    // copy routine matches the current mode.
    if (CHIPRender.ModeKeyCache != dd->ModeKey)
        SetupFnTable(dd);
    if (si->CurrentContext != kDirectDrawContext)
        ChangeContext(dd, si, kDirectDrawContext);
    if (auto copy = ChipRenderRoutine<ScreenCopyRoutine>(ChipRenderSlot::ScreenCopyBlt))
        copy(dd, &r, &r, int32_t(dd->ScreenWidth), destOffset, int32_t(sourceOffset), 3);
}

// --- diagnostic services ---------------------------------------------------------------------

namespace {

// {i, register} pairs of `count` registers from `first` of a window (stride 8 bytes), read while
// `context` is loaded; the context loaded before is loaded again afterwards.
int32_t ReadRegisterPairs(DriverData* dd, SharedInfo* si, std::span<const uint32_t> in, uint32_t output,
                          uint32_t windowOffset, uint32_t windowRegisters)
{
    // Input word 1 is the count, word 2 the first register and word 3 the context. The range check
    // is done in 64 bits so first + count cannot wrap.
    const uint32_t count = in[1], first = in[2], context = in[3];
    if (uint64_t(first) + count > windowRegisters)
        return -1;
    const auto out = CallerWords(output, 2 * uint64_t(count));
    const uint32_t previous = si->CurrentContext;
    if (!out || (context != previous && !HardwareContextLive(si, context)))
        return -1;
    ChangeContext(dd, si, context);
    // Pairs carry the index from `first`, not the register number. For example, count 2 and first
    // 10 give {0, register 10} and {1, register 11}, read at byte offsets 80 and 88.
    for (uint32_t i = 0; i < count; ++i) {
        (*out)[2 * i] = i;
        (*out)[2 * i + 1] = ReadRegister(dd, windowOffset + 8 * (first + i));
    }
    ChangeContext(dd, si, previous);
    return 0;
}

bool SlotLive(const ContextPage& page, uint32_t slot)
{
    // A slot counts only when its template is not 0xffff and its size is nonzero.
    return page.SlotTemplate[slot] != 0xffff && page.SlotSize[slot] > 0;
}

uint32_t LiveSlots(const ContextPage& page)
{
    uint32_t n = 0;
    for (uint32_t s = 0; s < kContextSlots; ++s)
        n += SlotLive(page, s) ? 1 : 0;
    return n;
}

uint32_t ListedD3DContexts()
{
    uint32_t n = 0;
    for (const D3DCONTEXTNODE* node = lpD3DContextList; node; node = node->Next)
        ++n;
    return n;
}

int32_t ListHardwareContexts(const ContextPage& page, uint32_t count, uint32_t output)
{
    const auto out = CallerWords(output, 3 * uint64_t(count));
    // The caller must pass exactly the live count, so the output is sized for exactly the words
    // written: three per live slot.
    if (count != LiveSlots(page) || !out)
        return -1;
    uint32_t at = 0;
    for (uint32_t s = 0; s < kContextSlots; ++s) {
        if (!SlotLive(page, s))
            continue;
        // The DirectDraw slot and slot 4 are classed by number. Any other slot is Direct3D when it
        // has an owner tag.
        const uint32_t kind = s == kDirectDrawContext ? kKindDirectDraw
                              : s == 4                ? kKindDisplay
                              : page.OwnerTag[s] != 0 ? kKindDirect3D
                                                      : kKindOther;
        (*out)[at++] = kind;
        (*out)[at++] = s;
        (*out)[at++] = 0;
    }
    return 0;
}

int32_t ListD3DContexts(uint32_t count, uint32_t output)
{
    const auto out = CallerWords(output, 2 * uint64_t(count));
    // The count must match the list length. Nodes whose handle no longer maps to a context are
    // skipped, leaving their pairs as the caller had them.
    if (count != ListedD3DContexts() || !out)
        return -1;
    uint32_t at = 0;
    for (const D3DCONTEXTNODE* node = lpD3DContextList; node; node = node->Next) {
        if (!ContextOfHandle(node->Handle))
            continue;
        (*out)[at++] = 0;
        (*out)[at++] = node->Handle;
    }
    return 0;
}

int32_t D3DContextState(uint32_t half, uint32_t handle, uint32_t output)
{
    const RenderContext* ctx = ContextOfHandle(handle);
    // RenderStates is served in two halves of kHalf words; `half` 0 gives the first and 1 the
    // second.
    constexpr uint32_t kHalf = sizeof(RenderContext::RenderStates) / sizeof(uint32_t) / 2;
    const auto out = CallerWords(output, kHalf);
    if (!ctx || half > 1 || !out)
        return -1;
    std::memcpy(out->data(), ctx->RenderStates + half * kHalf, 4 * kHalf);
    return 0;
}

int32_t RunService(DriverData* dd, SharedInfo* si, uint32_t code, uint32_t input, uint32_t output)
{
    const bool needsInput = code == CoreRegisterRead || code == VMIRegisterRead || code == GetContexts ||
                            code == GetD3DContexts || code == GetD3DContextState;
    // Codes that read input take five words: half in [0], count, first and context in [1] to [3],
    // and a list count or handle in [4]. Other codes get an empty view that always succeeds.
    const auto in = CallerWords(input, needsInput ? 5 : 0);
    if (!in)
        return -1;
    switch (code) {
    case CoreRegisterRead:
        return ReadRegisterPairs(dd, si, *in, output, kCoreRegisterBase, kTagCount);
    case VMIRegisterRead:
        return ReadRegisterPairs(dd, si, *in, output, kVideoPortBase, kVideoPortRegisters);
    case GetContextNum:
    case GetContexts: {
        const ContextPage* page = ContextPageOf(si, 0);
        if (!page)
            return -1;
        if (code == GetContexts)
            return ListHardwareContexts(*page, (*in)[4], output);
        const auto out = CallerWords(output, 1);
        if (!out)
            return -1;
        (*out)[0] = LiveSlots(*page);
        return 0;
    }
    case GetD3DContextNum: {
        const auto out = CallerWords(output, 1);
        if (!out)
            return -1;
        (*out)[0] = ListedD3DContexts();
        return 0;
    }
    case GetD3DContexts:
        return ListD3DContexts((*in)[4], output);
    case GetD3DContextState:
        return D3DContextState((*in)[0], (*in)[4], output);
    // Unknown codes do nothing and answer 0.
    default:
        return 0;
    }
}

} // namespace

int32_t ARVN_Service(uint32_t code, uint32_t input, uint32_t output)
{
    DriverData* dd = pDriverData;
    SharedInfo* si = ServiceInfo(dd);
    if (!si)
        return -1;
    // Only the process's own record is used. The whole request runs under the Win16 lock, so
    // context switches for register reads are not interleaved with other system work.
    return UnderWin16Lock([&] { return RunService(dd, si, code, input, output); });
}
