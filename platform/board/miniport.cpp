/*
 * Publishes the board's SharedInfo record and context pages in shared memory and answers the
 * display driver's device control requests. Boot must run first: it fills SharedInfo from the
 * board profile, lays out the first context page with the register-list templates and two context
 * slots, and every later call reads SharedInfo through Info(). Control adds context pages to the
 * NextPage chain, allocates and frees shared blocks tracked by handle, and returns the record
 * registered for a driver context. Kick starts the DMA queue described in SharedInfo, and
 * Interrupt keeps it moving, with ServiceQueue giving the chip one transfer at a time.
 */
#include "platform/board/miniport.h"

#include <cstring>

#include "platform/board/chip.h"
#include "platform/board/profiles.h"
#include "platform/board/registers.h"

namespace board {

namespace {

// Registers of the 2D state: targets, read and write modes, fills, texture set-up used by the
// 2D copies, and the colour-key test.
#define ARVN_2D_TEMPLATE_TAGS                                                                      \
    MainEdgeStepX, SideEdgeStepX, RuzizTargetPixelSize, 0x031, 0x032, TargetExtent, RasteriserControl, 0x039,   \
        TextureAddressControl, TextureReadControlTX, TextureFormatControlTX, 0x09c, TexelBase, TexelLayout,     \
        TexelFormat, TexelReadControl, TexelLutEnable, TexelBlendControl, BlendControl, DitherControl, 0x104,   \
        LogicOpControl, FillWriteData, DepthReadControl, DepthWriteControl, 0x119, WindowControl,              \
        DepthTestControl, SourceReadControl, CopySourceOffset, TargetPixelOffset, DestWindowBase,              \
        DestWriteControl, PixelWriteMask, BlockFillColour, TargetPixelSize, DestReadControl, ChromaTestControl, \
        KeyColourHigh, KeyColourLow, ChromaSourceTest

// Registers of the 3D state on top of the 2D ones: stipple, texture, fog, colour and depth
// interpolants, the set-up unit.
#define ARVN_3D_TEMPLATE_TAGS                                                                      \
    ARVN_2D_TEMPLATE_TAGS, PrimitiveFillMode, StipplePatternRow, StipplePatternRow + 1, StipplePatternRow + 2, \
        StipplePatternRow + 3, StipplePatternRow + 4, StipplePatternRow + 5, StipplePatternRow + 6,            \
        StipplePatternRow + 7, TexS, TexSStepX, TexSStepY, TexT, TexTStepX, TexTStepY, TexQ, TexQStepX,         \
        TexQStepY, FogControl, FogColourValue, FogStart, FogStepX, FogStepY, RedStart, RedStepX, RedStepY,      \
        GreenStart, GreenStepX, GreenStepY, BlueStart, BlueStepX, BlueStepY, AlphaStart, AlphaStepX,            \
        AlphaStepY, ShadingControl, ConstantColour, DepthFillValue, DepthStartHigh, DepthStartLow,             \
        DepthStepXHigh, DepthStepXLow, DepthStepYHigh, DepthStepYLow, SetupUnitMode

// Direct3D's list: the 3D state and every register a Direct3D context sets once and relies on
// keeping (its initial state, the texture unit's levels and palette); no register that acts.
#define ARVN_D3D_TEMPLATE_TAGS                                                                     \
    ARVN_3D_TEMPLATE_TAGS, SpanStepY, ScissorControl, 0x035, 0x092, 0x095, 0x098, 0x09a, 0x09b, 0x09d, 0x09e,  \
        0x0a0, 0x0a1, 0x0a2, 0x0a3, 0x0a4, 0x0a5, 0x0a6, 0x0a7, 0x0a8, 0x0a9, 0x0aa, 0x0ab, 0x0cd, 0x100,     \
        0x101, 0x108, 0x111, DepthSourceOffset, DepthWindowBase, 0x131, 0x155, 0x15f, 0x181, 0x1e4,          \
        TexelLutEntry, TexelLutEntry + 1, TexelLutEntry + 2, TexelLutEntry + 3, TexelLutEntry + 4,           \
        TexelLutEntry + 5, TexelLutEntry + 6, TexelLutEntry + 7, TexelLutEntry + 8, TexelLutEntry + 9,       \
        TexelLutEntry + 10, TexelLutEntry + 11, TexelLutEntry + 12, TexelLutEntry + 13, TexelLutEntry + 14,  \
        TexelLutEntry + 15

// Each list expands the macro before it first, so the 3D list begins with all 2D tags and the
// Direct3D list begins with all 3D tags; Boot writes their offsets in exactly this order.
constexpr uint16_t k2DTags[] = {ARVN_2D_TEMPLATE_TAGS};
constexpr uint16_t k3DTags[] = {ARVN_3D_TEMPLATE_TAGS};
constexpr uint16_t kD3DTags[] = {ARVN_D3D_TEMPLATE_TAGS};

// Pairwise comparison, run at compile time by the static_assert below, so a tag listed twice in
// any template stops the build.
template <size_t N> constexpr bool Distinct(const uint16_t (&tags)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (tags[i] == tags[j])
                return false;
    return true;
}
static_assert(Distinct(k2DTags) && Distinct(k3DTags) && Distinct(kD3DTags));

// Slot offsets count from the start of the page, so the index into Data is the slot offset minus
// this header size.
constexpr uint32_t kPageHeaderEnd = offsetof(ContextPage, Data);

} // namespace

// DirectDraw and the display driver share the 2D list, and so does any value outside the enum,
// since it falls through to the final return.
std::span<const uint16_t> TemplateTags(ContextTemplate which)
{
    switch (which) {
    case kTemplateDirect3D:
        return kD3DTags;
    case kTemplateOpenGL:
        return k3DTags;
    case kTemplateDirectDraw:
    case kTemplateDisplay:
        break;
    }
    return k2DTags;
}

Miniport::Miniport(const BoardProfile& profile, Bus& bus, Chip& chip, SharedMemoryAllocator& shared)
    : profile_(profile), bus_(bus), chip_(chip), shared_(shared)
{
}

BusAddr Miniport::NewContextPage()
{
    // Returns 0 when the allocator has no room. On a new page, free space begins right after the
    // header and covers only the Data area.
    BusAddr page = shared_.Allocate(sizeof(ContextPage), 16);
    if (!page)
        return 0;
    ContextPage& p = bus_.Record<ContextPage>(page);
    p.NextFreeOffset = kPageHeaderEnd;
    p.BytesFree = uint16_t(kContextPageBytes - kPageHeaderEnd);
    return page;
}

void Miniport::Boot(BusAddr registerBase, BusAddr dmaLinear, BusAddr dmaPhysical)
{
    (void)registerBase;
    sharedInfo_ = shared_.Allocate(sizeof(SharedInfo), 16);
    SharedInfo& si = Info();
    si.Family = profile_.family;
    si.DeviceId = profile_.deviceId;
    si.SecondaryId = profile_.secondaryId;
    si.Flags = profile_.delta ? uint32_t(kSharedDeltaPresent) : 0u;
    si.FrameBufferBytes = profile_.frameBufferBytes;
    si.LocalBufferBytes = profile_.localBufferBytes;
    si.RefreshRate = profile_.refreshRate;
    si.DmaEnabled = profile_.dmaBufferCount ? 1 : 0;
    si.DmaFlags = kDmaIdle;
    si.DmaBufferSize = profile_.dmaBufferBytes;
    si.DmaBufferCount = profile_.dmaBufferCount;
    // The loop runs for at most kDmaPoolSize buffers, placed back to back: with 64 KB buffers,
    // buffer 2 starts 0x20000 past each base.
    for (uint32_t i = 0; i < profile_.dmaBufferCount && i < kDmaPoolSize; ++i) {
        si.DmaBufferLinear[i] = dmaLinear + i * profile_.dmaBufferBytes;
        si.DmaBufferPhysical[i] = dmaPhysical + i * profile_.dmaBufferBytes;
    }
    // At most kRegistryNameBytes - 1 characters are copied from the profile.
    std::strncpy(si.RegistryName, profile_.registryName, kRegistryNameBytes - 1);

    // First page: the templates in slots 0-3, the display driver's context 4, then DirectDraw's
    // context 5, which is the one loaded.
    BusAddr pageAddr = NewContextPage();
    si.ContextList = pageAddr;
    ContextPage& page = bus_.Record<ContextPage>(pageAddr);
    // Appends a slot at NextFreeOffset, counts it as used and live, and moves the free pointer and
    // BytesFree by its size; it returns the slot's index.
    auto addSlot = [&](uint16_t templ, uint16_t bytes) {
        uint16_t slot = page.SlotsUsed++;
        page.SlotsLive++;
        page.SlotOffset[slot] = page.NextFreeOffset;
        page.SlotSize[slot] = int16_t(bytes);
        page.SlotTemplate[slot] = templ;
        page.NextFreeOffset = uint16_t(page.NextFreeOffset + bytes);
        page.BytesFree = uint16_t(page.BytesFree - bytes);
        return slot;
    };
    for (uint16_t t = 0; t < kTemplateCount; ++t) {
        auto tags = TemplateTags(ContextTemplate(t));
        // The size is a 2-byte count plus 2 bytes per tag, rounded up to a multiple of 4: 41 tags
        // give 84 bytes unchanged, and 42 tags give 86, rounded to 88.
        uint16_t bytes = uint16_t((2 + 2 * tags.size() + 3) & ~3u);
        uint16_t slot = addSlot(t, bytes);
        uint8_t* list = page.Data + (page.SlotOffset[slot] - kPageHeaderEnd);
        uint16_t count = uint16_t(tags.size());
        // The count and then each tag's CoreOffset are copied as raw 16-bit values in host byte
        // order.
        std::memcpy(list, &count, 2);
        for (size_t i = 0; i < tags.size(); ++i) {
            uint16_t offset = uint16_t(CoreOffset(tags[i]));
            std::memcpy(list + 2 + 2 * i, &offset, 2);
        }
    }
    // The loop used slots 0 to 3, so these two become slots 4 and 5; each reserves 4 bytes per 2D
    // tag and holds no tag list. The assert ties kDirectDrawContext to that slot order.
    addSlot(kTemplateDisplay, uint16_t(4 * std::size(k2DTags)));
    static_assert(kDirectDrawContext == 5);
    addSlot(kTemplateDirectDraw, uint16_t(4 * std::size(k2DTags)));
    si.CurrentContext = kDirectDrawContext;
}

uint32_t Miniport::ContextPages() const
{
    uint32_t n = 0;
    // Counts pages by following NextPage from ContextList until the link is 0.
    for (BusAddr p = bus_.Record<SharedInfo>(sharedInfo_).ContextList; p; p = bus_.Record<ContextPage>(p).NextPage)
        ++n;
    return n;
}

bool Miniport::AddContextPage()
{
    // The limit is checked before allocating, so a limit of 0 allocates nothing. The count drops
    // only after a page is obtained, and the page is linked at the tail of the chain.
    if (pagesLeft_ == 0)
        return false;
    BusAddr page = NewContextPage();
    if (!page)
        return false;
    --pagesLeft_;
    BusAddr* link = &Info().ContextList;
    while (*link)
        link = &bus_.Record<ContextPage>(*link).NextPage;
    *link = page;
    return true;
}

// *returned is cleared first, so each failing path reports no output bytes.
bool Miniport::Control(win32::DWORD code, const void* in, win32::DWORD inSize, void* out, win32::DWORD outSize,
                       win32::DWORD* returned)
{
    *returned = 0;
    switch (code) {
    case kCodeAddContextPage: {
        uint32_t address = 0;
        if (!in || inSize < 4 || !out || outSize < 4)
            return false;
        std::memcpy(&address, in, 4);
        // The caller must pass the SharedInfo address, and on success the same address is echoed
        // back.
        if (address != sharedInfo_ || !AddContextPage())
            return false;
        std::memcpy(out, &address, 4);
        *returned = 4;
        return true;
    }
    case kCodeMemoryService: {
        MemoryServiceBlock request;
        if (!in || inSize < sizeof request || !out || outSize < sizeof request)
            return false;
        std::memcpy(&request, in, sizeof request);
        // The block must state its own size. The answer starts as a copy of the request, so fields
        // the service does not set go back unchanged.
        if (request.Size != sizeof request)
            return false;
        MemoryServiceBlock answer = request;
        if (request.Operation == kMemoryAllocate) {
            answer.Handle = 0;
            answer.Address = 0;
            // An allocation that cannot be met still returns true, with Handle and Address 0.
            // Handles start at 1, so 0 never names a block.
            if (blocksLeft_ > 0 && request.Bytes > 0) {
                BusAddr block = shared_.Allocate(request.Bytes, 16);
                if (block) {
                    --blocksLeft_;
                    answer.Handle = nextHandle_++;
                    answer.Address = block;
                    blocks_[answer.Handle] = block;
                }
            }
        } else if (request.Operation == kMemoryFree) {
            auto it = blocks_.find(request.Handle);
            // A free needs the handle and the address it was given with; otherwise the call fails
            // and nothing is written.
            if (it == blocks_.end() || it->second != request.Address)
                return false;
            shared_.Free(it->second);
            blocks_.erase(it);
        } else {
            return false;
        }
        std::memcpy(out, &answer, sizeof answer);
        *returned = sizeof answer;
        return true;
    }
    case kCodeDriverDataAddress: {
        uint32_t context = 0;
        if (!in || inSize < 4 || !out || outSize < 4)
            return false;
        std::memcpy(&context, in, 4);
        auto it = driverData_.find(context);
        // A context with no registered record is answered with address 0, and the call still
        // succeeds.
        uint32_t address = it == driverData_.end() ? 0 : it->second;
        std::memcpy(out, &address, 4);
        *returned = 4;
        return true;
    }
    default:
        return false;
    }
}

void Miniport::Interrupt(uint32_t bits)
{
    // Retrace sets FlipDone only on VOVEZOZI boards, and only while the driver has set the
    // handshake flag.
    if ((bits & kInterruptRetrace) && profile_.family == kFamilyVovezozi && (Info().Flags & kSharedFlipHandshake))
        Info().Flags |= kSharedFlipDone;
    if (bits & kInterruptDma)
        ServiceQueue();
}

void Miniport::Kick(uint32_t value)
{
    // Only the value 7 starts the queue, and a kick while it is already running is ignored.
    if (value != 7 || queueActive_)
        return;
    queueActive_ = true;
    Info().QueueRunning = 1;
    ServiceQueue();
}

// Works through the queue one transfer at a time: each finished transfer (DMA interrupt)
// advances QueueRead and starts the next, until the queue is empty.
void Miniport::ServiceQueue()
{
    if (servicing_)
        return; // the loop below is already running further up the stack
    // Interrupt can call in while this loop is still running; the outer loop then sees the
    // finished transfer on its next pass.
    servicing_ = true;
    while (queueActive_) {
        SharedInfo& si = Info();
        if (transferInFlight_) {
            // A transfer counts as finished only when DmaRemaining reaches 0. Until then the loop
            // exits with transferInFlight_ still set and waits for the next DMA interrupt.
            if (chip_.DmaRemaining() != 0)
                break;
            transferInFlight_ = false;
            ++queueTransfers_;
            uint32_t next = si.QueueRead + 1;
            // QueueRead wraps to 0 at QueueEnd, and also when QueueEnd is 0: with QueueEnd 4,
            // entry 3 is followed by entry 0.
            si.QueueRead = (si.QueueEnd == 0 || next >= si.QueueEnd) ? 0 : next;
        }
        // The queue stops when the read index catches the write index or falls outside the entry
        // arrays, and QueueRunning is cleared.
        if (si.QueueRead == si.QueueWrite || si.QueueRead >= kQueueEntries) {
            si.QueueRunning = 0;
            queueActive_ = false;
            break;
        }
        transferInFlight_ = true;
        uint32_t read = si.QueueRead;
        // The word count is logged before the chip is programmed: address first, then count.
        transferWords_.push_back(si.QueueCount[read]);
        chip_.WriteRegister(DmaAddress, si.QueueAddress[read]);
        chip_.WriteRegister(DmaCount, si.QueueCount[read]);
    }
    servicing_ = false;
}

} // namespace board
