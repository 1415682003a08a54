/*
 * Emulates the DirectDraw runtime's side of a HAL driver on a simulated board. Open loads the
 * driver, takes the DriverData record from the bus and copies its callback tables, Direct3D
 * records and heap alignment. CreateSurface builds the surface objects (one surface, a flip ring
 * or a mip chain), asks the driver through CanCreateSurface and CreateSurface, then Allocate
 * places whatever the driver left unplaced: the primary, a rectangle heap over the off-screen
 * frame buffer, the local-buffer or AGP linear heaps, or shared system memory. Release and
 * DestroySurface give memory back by the surface's SurfaceMemory tag. ModeChanged rebuilds the
 * display picture and empties every heap, forgetting all earlier placements.
 */
#include "platform/board/ddraw_runtime.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace board {

namespace {

// Rounds up to the next multiple, e.g. Align(13, 8) is 16; alignment must not be zero, since it
// divides.
uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

// --- heaps -------------------------------------------------------------------------------------

void DirectDrawRuntime::LinearHeap::Reset(uint32_t start, uint32_t bytes)
{
    // The heap covers [start, start + bytes); a zero size leaves start_ equal to end_, which
    // Allocate treats as an empty heap.
    start_ = start;
    end_ = start + bytes;
    used_.clear();
}

// First fit in address order. Returns 0 on failure, so a usable heap must never start at address
// 0.
uint32_t DirectDrawRuntime::LinearHeap::Allocate(uint32_t bytes, uint32_t alignment)
{
    if (bytes == 0 || start_ == end_)
        return 0;
    // Blocks are appended unsorted, and the gap scan below needs them in ascending start order.
    std::sort(used_.begin(), used_.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
    uint32_t at = Align(start_, alignment);
    for (const Block& b : used_) {
        // 64-bit sum so a request near the top of the address space cannot wrap and seem to fit.
        // Example: start 0x1000, blocks {0x1000, 0x40} and {0x1080, 0x20}, 0x30 bytes at 32: the
        // first block pushes at to 0x1040, which fits before 0x1080, so 0x1040 is returned.
        if (uint64_t(at) + bytes <= b.start)
            break;
        // max keeps blocks that end before the current place from pulling it back.
        at = std::max(at, Align(b.start + b.bytes, alignment));
    }
    if (uint64_t(at) + bytes > end_)
        return 0;
    used_.push_back({at, bytes});
    return at;
}

bool DirectDrawRuntime::LinearHeap::Free(uint32_t address)
{
    // Only an exact block start matches; any other address, 0 included, answers false and frees
    // nothing.
    auto it = std::find_if(used_.begin(), used_.end(), [&](const Block& b) { return b.start == address; });
    if (it == used_.end())
        return false;
    used_.erase(it);
    return true;
}

uint32_t DirectDrawRuntime::ScreenPitch() const
{
    // The pitch ModeChanged computed from width and pixel size; it is 0 before the first
    // ModeChanged, and AllocateRect then refuses.
    return uint32_t(object_.vmiData.lDisplayPitch);
}

// First fit, top to bottom and left to right, in rows of the display's pitch that start at the
// beginning of the off-screen heap. A start alignment beyond 8 bytes (flip targets) skips to
// places whose address is a multiple of it.
uint32_t DirectDrawRuntime::AllocateRect(uint32_t widthBytes, uint32_t lines, uint32_t alignment)
{
    // Rectangles in rects_ are kept in bytes and lines relative to HeapStart, so each row is one
    // screen pitch wide.
    DriverData& dd = board_.Data();
    const uint32_t pitch = ScreenPitch();
    if (pitch == 0 || widthBytes == 0 || lines == 0 || widthBytes > pitch)
        return 0;
    // Never below 8 bytes; only a larger alignment turns on the row-by-row search below.
    alignment = std::max(alignment, 8u);
    const uint32_t origin = dd.HeapStart;
    // HeapEnd is inclusive; only whole rows count. Example: heap 0x100000..0x1FFFFF at pitch 2560
    // gives 1048576 / 2560 = 409 rows.
    const uint32_t endRow = (dd.HeapEnd + 1 - origin) / pitch;
    // Candidate top-left corners as (line, byte): the heap's origin, the place right of each
    // rectangle's top, and below each rectangle at its left edge and at the row's start.
    std::vector<std::pair<uint32_t, uint32_t>> candidates{{0, 0}};
    for (const Rect& r : rects_) {
        candidates.push_back({r.y, r.x + r.w});
        candidates.push_back({r.y + r.h, 0});
        candidates.push_back({r.y + r.h, r.x});
    }
    // Sorting by line, then byte, makes the first fitting candidate the topmost, leftmost one.
    std::sort(candidates.begin(), candidates.end());
    auto clear = [&](uint32_t x, uint32_t y) {
        return std::none_of(rects_.begin(), rects_.end(), [&](const Rect& r) {
            // Half-open overlap test on both axes between the request placed at (x, y) and an
            // existing rectangle.
            return x < r.x + r.w && r.x < x + widthBytes && y < r.y + r.h && r.y < y + lines;
        });
    };
    for (auto [y0, x0] : candidates) {
        // Rows from the candidate down, each at its first aligned place at or after x0.
        for (uint32_t y = y0, from = x0; y + lines <= endRow; ++y, from = 0) {
            // Alignment is applied to the absolute address, because a row's start need not be
            // aligned itself.
            uint32_t rowStart = origin + y * pitch;
            // Example: origin 0x100000, pitch 0xA00, alignment 0x1000, row 1: rowStart 0x100A00
            // aligns to 0x101000, so x is 0x600 (1536), and a block wider than 1024 bytes moves on
            // to the next row.
            uint32_t x = Align(rowStart + from, alignment) - rowStart;
            if (x + widthBytes <= pitch && clear(x, y)) {
                rects_.push_back({x, y, widthBytes, lines});
                return rowStart + x;
            }
            // With the minimum alignment only the candidate's own row is tried; lower rows are
            // reached through other candidates.
            if (alignment <= 8)
                break;
        }
    }
    // 0 means no room, which Allocate reports as out of memory.
    return 0;
}

void DirectDrawRuntime::ResetHeaps()
{
    const BoardProfile& p = board_.Profile();
    // Forgets every framebuffer rectangle; heaps a board lacks get a zero range so their Allocate
    // always fails.
    rects_.clear();
    localBuffer_.Reset(p.localBufferBytes ? MemoryMap::kLocalBuffer : 0, p.localBufferBytes);
    agp_.Reset(p.agpBytes ? MemoryMap::kAgpMemory : 0, p.agpBytes);
}

// --- driver ------------------------------------------------------------------------------------

// Direct3D takes the HAL only when both records are there, and the texture formats only when
// the driver names a list for them.
void DirectDrawRuntime::ReadDirect3D(const DriverData& dd)
{
    // Cleared first, so a driver without Direct3D leaves dwSize at 0 and HasD3DHal false.
    d3dData_ = {};
    d3dCallbacks_ = {};
    textureFormats_.clear();
    // The execute-buffer callbacks address is kept as given, whether or not the other records
    // exist.
    d3dExeBuf_ = dd.D3DExeBufCallbacks;
    if (dd.D3DDriverData == 0 || dd.D3DCallbacks == 0)
        return;
    Bus& bus = board_.GetBus();
    d3dData_ = bus.Record<D3DHAL_GLOBALDRIVERDATA>(dd.D3DDriverData);
    d3dCallbacks_ = bus.Record<D3DHAL_CALLBACKS>(dd.D3DCallbacks);
    if (d3dData_.lpTextureFormats == 0)
        return;
    // The formats are read as dwNumTextureFormats consecutive DDSURFACEDESC records starting at
    // lpTextureFormats.
    for (uint32_t i = 0; i < d3dData_.dwNumTextureFormats; ++i)
        textureFormats_.push_back(bus.Record<DDSURFACEDESC>(d3dData_.lpTextureFormats + i * sizeof(DDSURFACEDESC)));
}

DirectDrawRuntime::DirectDrawRuntime(Board& board) : board_(board) {}

DirectDrawRuntime::~DirectDrawRuntime()
{
    // DestroySurface removes the surface and its chain from surfaces_, so each pass shrinks the
    // list and the loop ends; it runs before FreeLibrary because the destroy callbacks live in the
    // module.
    while (!surfaces_.empty())
        DestroySurface(surfaces_.front().get());
    if (module_)
        win32::FreeLibrary(module_);
}

HRESULT DirectDrawRuntime::Open(const char* driverFile)
{
    module_ = win32::LoadLibrary(driverFile);
    // DriverInit gets the display driver's context value and answers the bus address of its
    // DriverData record; 0 means it refused.
    auto init = reinterpret_cast<uint32_t (*)(uint32_t)>(win32::GetProcAddress(module_, "DriverInit"));
    driverData_ = init ? init(board_.Display().ContextValue()) : 0;
    if (!driverData_)
        return DDERR_GENERIC;
    // A reference into bus memory, read in place.
    const DriverData& dd = board_.GetBus().Record<DriverData>(driverData_);
    ddCallbacks_ = dd.DDCallbacks;
    surfaceCallbacks_ = dd.SurfaceCallbacks;
    // ModeChanged sets object_.dwReserved3 and vmiData before any callback receives &object_.
    ModeChanged();
    ReadDirect3D(dd);

    miscCallbacks_ = {};
    // The miscellaneous table is asked for only when the driver declares GetDriverInfo; an
    // unhandled or failed query zeroes it, and its zero dwFlags then turns off every misc path
    // below.
    if (dd.HalInfo.dwFlags & DDHALINFO_GETDRIVERINFOSET) {
        DDHAL_GETDRIVERINFODATA query{};
        query.dwSize = sizeof query;
        query.guidInfo = GUID_MiscellaneousCallbacks;
        query.dwExpectedSize = sizeof miscCallbacks_;
        query.lpvData = &miscCallbacks_;
        query.dwContext = reinterpret_cast<void*>(uintptr_t(driverData_));
        if (Call(dd.HalInfo.GetDriverInfo, &query) != DDHAL_DRIVER_HANDLED || query.ddRVal != DD_OK)
            miscCallbacks_ = {};
    }
    // Flip targets follow both the display driver's start granularity and what the HAL asks.
    flipAlignment_ = board_.Display().DisplayStartAlignment();
    // The HAL's flip-target alignment can only raise the display driver's, never lower it.
    if (miscCallbacks_.dwFlags & DDHAL_MISCCB32_GETHEAPALIGNMENT) {
        DDHAL_GETHEAPALIGNMENTDATA align{driverData_, 0, 0, {}};
        align.Alignment.dwSize = sizeof align.Alignment;
        if (Call(miscCallbacks_.GetHeapAlignment, &align) == DDHAL_DRIVER_HANDLED && align.ddRVal == DD_OK &&
            (align.Alignment.ddsCaps.dwCaps & DDSCAPS_FLIP) && align.Alignment.FlipTarget.dwStartAlignment)
            flipAlignment_ = std::max(flipAlignment_, align.Alignment.FlipTarget.dwStartAlignment);
    }
    if ((miscCallbacks_.dwFlags & DDHAL_MISCCB32_UPDATENONLOCALHEAP) && board_.Profile().agpBytes) {
        // Tells the driver where the AGP heap sits: kAgpMemory as the linear address and
        // kAgpDeviceBase as the device address, for agpBytes bytes. The answer is not checked.
        DDHAL_UPDATENONLOCALHEAPDATA heap{&object_, 0, MemoryMap::kAgpMemory, kAgpDeviceBase, board_.Profile().agpBytes, 0};
        Call(miscCallbacks_.UpdateNonLocalHeap, &heap);
    }
    // Misc-table failures do not fail Open; only a missing DriverData does.
    return DD_OK;
}

void DirectDrawRuntime::ModeChanged()
{
    const DriverData& dd = board_.Data();
    object_.dwReserved3 = driverData_;
    VIDMEMINFO& vmi = object_.vmiData;
    vmi = VIDMEMINFO{};
    vmi.fpPrimary = dd.FrameBufferBase;
    vmi.dwDisplayWidth = dd.ScreenWidth;
    vmi.dwDisplayHeight = dd.ScreenHeight;
    vmi.ddpfDisplay = dd.ScreenPixelFormat;
    // Pitch is width times whole bytes per pixel, e.g. 640 at 16 bits gives 1280; the driver's own
    // pitch is not consulted.
    vmi.lDisplayPitch = int32_t(dd.ScreenWidth * (dd.ScreenPixelFormat.dwRGBBitCount / 8));
    // Heaps rest on HeapStart and the pitch, so any mode change starts them over.
    ResetHeaps();
}

void DirectDrawRuntime::SimulatedWait()
{
    // Counted for Retries(); on a virtual clock the millisecond passes without real sleep, keeping
    // waits deterministic.
    ++retries_;
    if (board_.Clock().GetMode() == win32::Clock::Mode::Virtual)
        board_.Clock().AdvanceMillis(1);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::span<uint8_t> DirectDrawRuntime::SurfaceBytes(const DDSurface& s)
{
    // Spans lPitch times height bytes from fpVidMem, whatever memory kind the surface uses.
    return board_.GetBus().Span(s.gbl.fpVidMem, uint32_t(s.gbl.lPitch) * s.gbl.wHeight);
}

// --- surfaces ----------------------------------------------------------------------------------

DDSurface* DirectDrawRuntime::NewSurface(const DDSURFACEDESC& desc, uint32_t caps)
{
    // surfaces_ owns the object; the returned pointer stays valid until the surface is erased from
    // it.
    auto s = std::make_unique<DDSurface>();
    s->lcl.lpGbl = &s->gbl;
    s->lcl.ddsCaps.dwCaps = caps;
    s->gbl.lpDD = &object_;
    // Primary and back buffers always take the display's size, ignoring desc's width and height.
    const bool primary = caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_BACKBUFFER);
    s->gbl.wWidth = uint16_t(primary ? object_.vmiData.dwDisplayWidth : desc.dwWidth);
    s->gbl.wHeight = uint16_t(primary ? object_.vmiData.dwDisplayHeight : desc.dwHeight);
    uint32_t bits = object_.vmiData.ddpfDisplay.dwRGBBitCount;
    // A Z-buffer depth takes precedence over a pixel format given in the same description.
    if (!primary && (desc.dwFlags & DDSD_ZBUFFERBITDEPTH)) {
        s->lcl.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
        s->gbl.ddpfSurface = {sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, desc.dwZBufferBitDepth, 0, 0, 0, 0};
        bits = desc.dwZBufferBitDepth;
    } else if (!primary && (desc.dwFlags & DDSD_PIXELFORMAT)) {
        s->lcl.dwFlags |= DDRAWISURF_HASPIXELFORMAT;
        s->gbl.ddpfSurface = desc.ddpfPixelFormat;
        bits = desc.ddpfPixelFormat.dwRGBBitCount;
    }
    // DirectDraw's own pitch guess, which the driver may replace: whole 32-bit words.
    s->gbl.lPitch = primary ? int32_t(ScreenPitch()) : int32_t((s->gbl.wWidth * bits + 31) / 32 * 4);
    surfaces_.push_back(std::move(s));
    return surfaces_.back().get();
}

bool DirectDrawRuntime::Allocate(DDSurface& s)
{
    DDRAWI_DDRAWSURFACE_GBL& g = s.gbl;
    const uint32_t caps = s.lcl.ddsCaps.dwCaps;
    // The primary is never allocated: it is the visible frame buffer at the display's pitch.
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        g.fpVidMem = object_.vmiData.fpPrimary;
        g.lPitch = int32_t(ScreenPitch());
        s.memory = SurfaceMemory::Primary;
        return true;
    }
    // Any other nonzero address was placed by the driver; DDHAL_PLEASEALLOC_BLOCKSIZE instead asks
    // DirectDraw for dwBlockSizeX by dwBlockSizeY.
    if (g.fpVidMem != 0 && g.fpVidMem != DDHAL_PLEASEALLOC_BLOCKSIZE) {
        s.memory = SurfaceMemory::Driver;
        return true;
    }
    const bool please = g.fpVidMem == DDHAL_PLEASEALLOC_BLOCKSIZE;
    const bool zbuffer = (s.lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT) && (g.ddpfSurface.dwFlags & DDPF_ZBUFFER);
    // Flip targets start where the display can start.
    const uint32_t alignment = (caps & DDSCAPS_FLIP) ? flipAlignment_ : 8;
    // A block request with height 0 counts as one line; otherwise the size is pitch times height.
    const uint32_t linearBytes = please ? g.dwBlockSizeX * std::max(g.dwBlockSizeY, 1u) : uint32_t(g.lPitch) * g.wHeight;
    uint32_t address = 0;
    if (caps & DDSCAPS_NONLOCALVIDMEM) {
        address = agp_.Allocate(linearBytes, 32);
        s.memory = SurfaceMemory::Agp;
        // The device address keeps the same offset into the heap, e.g. 0x200 past kAgpMemory maps
        // to kAgpDeviceBase + 0x200.
        g.fpPhysicalVidMem = address ? kAgpDeviceBase + (address - MemoryMap::kAgpMemory) : 0;
    } else if ((zbuffer || (caps & DDSCAPS_TEXTURE)) && board_.Profile().localBufferBytes) {
        // Boards with a local buffer keep depth buffers and textures there.
        address = localBuffer_.Allocate(linearBytes, 32);
        s.memory = SurfaceMemory::LocalBuffer;
    } else if (please && g.dwBlockSizeY > 1) {
        // A block of several lines becomes a rectangle dwBlockSizeX bytes wide.
        address = AllocateRect(g.dwBlockSizeX, g.dwBlockSizeY, alignment);
        s.memory = SurfaceMemory::FrameBufferRect;
    } else if (please || (caps & DDSCAPS_TEXTURE) || zbuffer) {
        // Linear requests take whole screen rows, rounded up: 5000 bytes at pitch 1280 need 4
        // rows.
        address = AllocateRect(ScreenPitch(), (linearBytes + ScreenPitch() - 1) / ScreenPitch(), alignment);
        s.memory = SurfaceMemory::FrameBufferLinear;
    } else {
        // Surfaces the driver left to DirectDraw share the display's pitch.
        const uint32_t bits = (s.lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT) ? g.ddpfSurface.dwRGBBitCount
                                                                          : object_.vmiData.ddpfDisplay.dwRGBBitCount;
        g.lPitch = int32_t(ScreenPitch());
        // The row width is rounded to 4 bytes, e.g. width 101 at 16 bits is 202, placed as 204.
        address = AllocateRect(Align(g.wWidth * bits / 8, 4), g.wHeight, alignment);
        s.memory = SurfaceMemory::FrameBufferRect;
    }
    g.fpVidMem = address;
    // A failed placement is tagged None so Release leaves every heap alone.
    if (!address)
        s.memory = SurfaceMemory::None;
    return address != 0;
}

void DirectDrawRuntime::Release(DDSurface& s)
{
    const uint32_t a = s.gbl.fpVidMem;
    switch (s.memory) {
    case SurfaceMemory::FrameBufferRect:
    case SurfaceMemory::FrameBufferLinear: {
        const uint32_t pitch = ScreenPitch();
        // The rectangle is found from the address, so the pitch must be the one in force when it
        // was placed.
        const uint32_t offset = a - board_.Data().HeapStart;
        auto it = std::find_if(rects_.begin(), rects_.end(),
                               [&](const Rect& r) { return r.y == offset / pitch && r.x == offset % pitch; });
        if (it != rects_.end())
            rects_.erase(it);
        break;
    }
    case SurfaceMemory::LocalBuffer: localBuffer_.Free(a); break;
    case SurfaceMemory::Agp: agp_.Free(a); break;
    case SurfaceMemory::System: board_.Shared().Free(a); break;
    default: break;
    }
    // Primary, Driver and None memory are not freed here; the tag and address are cleared in all
    // cases.
    s.memory = SurfaceMemory::None;
    s.gbl.fpVidMem = 0;
}

HRESULT DirectDrawRuntime::CreateSurface(const DDSURFACEDESC& requested, std::vector<DDSurface*>& out)
{
    out.clear();
    // Fails before any surface object is made when Open has not succeeded.
    if (!HasHal())
        return DDERR_GENERIC;
    DDSURFACEDESC desc = requested;
    if (desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
        // System-memory surfaces are DirectDraw's own business: the driver is not asked.
        DDSurface* s = NewSurface(desc, desc.ddsCaps.dwCaps);
        // System memory comes from the board's shared allocator at 32-byte alignment.
        s->gbl.fpVidMem = board_.Shared().Allocate(uint32_t(s->gbl.lPitch) * s->gbl.wHeight, 32);
        if (!s->gbl.fpVidMem) {
            // The new surface is the last in surfaces_, so pop_back undoes NewSurface.
            surfaces_.pop_back();
            return DDERR_OUTOFMEMORY;
        }
        s->memory = SurfaceMemory::System;
        out.push_back(s);
        return DD_OK;
    }
    uint32_t caps = desc.ddsCaps.dwCaps | DDSCAPS_VIDEOMEMORY;
    std::vector<DDSurface*> list;
    if ((caps & DDSCAPS_PRIMARYSURFACE) && (caps & DDSCAPS_FLIP)) {
        list.push_back(NewSurface(desc, caps | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE));
        // A flip chain always gets at least one back buffer, even when dwBackBufferCount is 0.
        const uint32_t backs = std::max(desc.dwBackBufferCount, 1u);
        for (uint32_t i = 0; i < backs; ++i)
            list.push_back(NewSurface(desc, (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE)) | DDSCAPS_BACKBUFFER));
        // Links the buffers into a ring: front, back 1, …, last back, then front again.
        for (size_t i = 0; i < list.size(); ++i)
            list[i]->next = list[(i + 1) % list.size()];
    } else if ((caps & DDSCAPS_MIPMAP) && (caps & DDSCAPS_COMPLEX)) {
        DDSURFACEDESC level = desc;
        // Without DDSD_MIPMAPCOUNT the count is unbounded and the loop stops at 1x1. Example: 8x4
        // gives 8x4, 4x2, 2x1, 1x1, four levels.
        const uint32_t count = (desc.dwFlags & DDSD_MIPMAPCOUNT) ? std::max(desc.dwMipMapCount, 1u) : ~0u;
        for (uint32_t i = 0; i < count; ++i) {
            DDSurface* s = NewSurface(level, caps);
            if (!list.empty()) {
                // Each level points at the next through mipNext and through its own attach list,
                // which the driver sees via lcl.
                list.back()->mipNext = s;
                list.back()->attached.lpAttached = &s->lcl;
                list.back()->lcl.lpAttachList = &list.back()->attached;
            }
            list.push_back(s);
            if (level.dwWidth <= 1 && level.dwHeight <= 1)
                break;
            level.dwWidth = std::max(level.dwWidth / 2, 1u);
            level.dwHeight = std::max(level.dwHeight / 2, 1u);
        }
    } else {
        list.push_back(NewSurface(desc, caps));
    }
    // Erasing from surfaces_ destroys the objects, so nothing in list may be used after discard.
    auto discard = [&] {
        for (DDSurface* s : list)
            surfaces_.erase(std::find_if(surfaces_.begin(), surfaces_.end(), [&](auto& p) { return p.get() == s; }));
    };

    DDRAWI_DDRAWSURFACE_GBL& first = list.front()->gbl;
    // The driver is shown the first surface's pixel format, or the display's when it has none.
    desc.ddpfPixelFormat = (list.front()->lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT) ? first.ddpfSurface
                                                                                    : object_.vmiData.ddpfDisplay;
    if (ddCallbacks_.dwFlags & DDHAL_CB32_CANCREATESURFACE) {
        // Only a pixel format the caller gave, and unlike the display's, counts as different.
        const bool different = (requested.dwFlags & DDSD_PIXELFORMAT) &&
                               std::memcmp(&requested.ddpfPixelFormat, &object_.vmiData.ddpfDisplay, sizeof(DDPIXELFORMAT)) != 0;
        DDHAL_CANCREATESURFACEDATA can{&object_, &desc, different ? 1u : 0u, 0};
        // Only ddRVal decides; it starts at DD_OK, so a driver that does not handle the call
        // allows the surface.
        Call(ddCallbacks_.CanCreateSurface, &can);
        if (can.ddRVal != DD_OK) {
            discard();
            return can.ddRVal;
        }
        // The driver may change the bit count in desc; the first surface takes it back.
        if (list.front()->lcl.dwFlags & DDRAWISURF_HASPIXELFORMAT)
            first.ddpfSurface.dwRGBBitCount = desc.ddpfPixelFormat.dwRGBBitCount;
    }

    std::vector<DDRAWI_DDRAWSURFACE_LCL*> locals;
    for (DDSurface* s : list)
        locals.push_back(&s->lcl);
    DDHAL_CREATESURFACEDATA create{&object_, &desc, locals.data(), uint32_t(locals.size()), 0};
    uint32_t handled = (ddCallbacks_.dwFlags & DDHAL_CB32_CREATESURFACE) ? Call(ddCallbacks_.CreateSurface, &create)
                                                                         : DDHAL_DRIVER_NOTHANDLED;
    // A driver that does not handle CreateSurface leaves every surface to DirectDraw and counts as
    // success.
    HRESULT result = handled == DDHAL_DRIVER_HANDLED ? create.ddRVal : DD_OK;
    if (result == DD_OK) {
        for (DDSurface* s : list) {
            // Cleared so Allocate places the surface itself rather than reading a leftover address
            // as the driver's.
            if (handled != DDHAL_DRIVER_HANDLED)
                s->gbl.fpVidMem = 0;
            // Stops at the first failure; surfaces already placed are released below.
            if (!Allocate(*s)) {
                result = DDERR_OUTOFVIDEOMEMORY;
                break;
            }
        }
    }
    if (result != DD_OK) {
        for (DDSurface* s : list) {
            DDHAL_DESTROYSURFACEDATA destroy{&object_, &s->lcl, 0};
            // The driver is told to destroy only surfaces it marked in dwReserved1 or placed
            // itself.
            if (s->gbl.dwReserved1 || s->memory == SurfaceMemory::Driver)
                Call(surfaceCallbacks_.DestroySurface, &destroy);
            Release(*s);
        }
        discard();
        return result;
    }
    // out is filled only on success; on any failure it stays empty.
    out = list;
    return DD_OK;
}

HRESULT DirectDrawRuntime::DestroySurface(DDSurface* surface)
{
    std::vector<DDSurface*> chain{surface};
    // Passing any buffer of a flip ring gathers the whole ring; a mip level gathers only itself
    // and the smaller levels.
    for (DDSurface* s = surface->next; s && s != surface; s = s->next)
        chain.push_back(s);
    for (DDSurface* s = surface->mipNext; s; s = s->mipNext)
        chain.push_back(s);
    HRESULT result = DD_OK;
    for (DDSurface* s : chain) {
        // System-memory surfaces never reach the driver.
        if (s->memory == SurfaceMemory::System) {
            Release(*s);
            surfaces_.erase(std::find_if(surfaces_.begin(), surfaces_.end(), [&](auto& p) { return p.get() == s; }));
            continue;
        }
        DDHAL_DESTROYSURFACEDATA destroy{&object_, &s->lcl, 0};
        uint32_t handled = (surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_DESTROYSURFACE)
                               ? Call(surfaceCallbacks_.DestroySurface, &destroy)
                               : DDHAL_DRIVER_NOTHANDLED;
        // A handled destroy counts as freeing the memory; Release runs only when the driver left
        // it.
        if (handled == DDHAL_DRIVER_HANDLED)
            s->memory = SurfaceMemory::None;
        else
            Release(*s);
        // The last failing answer wins, but every surface of the chain is still removed.
        if (destroy.ddRVal != DD_OK)
            result = destroy.ddRVal;
        surfaces_.erase(std::find_if(surfaces_.begin(), surfaces_.end(), [&](auto& p) { return p.get() == s; }));
    }
    return result;
}

void DirectDrawRuntime::SetColorKey(DDSurface* surface, const DDCOLORKEY* key)
{
    // A null key stores a zeroed key and clears the flag.
    surface->lcl.ddckCKSrcBlt = key ? *key : DDCOLORKEY{};
    if (key)
        surface->lcl.dwFlags |= DDRAWISURF_HASCKEYSRCBLT;
    else
        surface->lcl.dwFlags &= ~DDRAWISURF_HASCKEYSRCBLT;
}

void DirectDrawRuntime::SetLost(DDSurface* surface, bool lost)
{
    // Only the flag changes; the surface's memory stays as it is.
    if (lost)
        surface->lcl.dwFlags |= DDRAWISURF_INVALID;
    else
        surface->lcl.dwFlags &= ~DDRAWISURF_INVALID;
}

HRESULT DirectDrawRuntime::Flip(DDSurface* front, uint32_t flags)
{
    // Needs a flip chain and a driver Flip; the target is always front->next.
    if (!front->next || !(surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_FLIP))
        return DDERR_NOTFLIPPABLE;
    DDHAL_FLIPDATA flip{&object_, &front->lcl, &front->next->lcl, flags, 0};
    RetryWhileDrawing(flags & DDFLIP_WAIT, [&] {
        Call(surfaceCallbacks_.Flip, &flip);
        return flip.ddRVal;
    });
    if (flip.ddRVal != DD_OK)
        return flip.ddRVal;
    // The buffers' memory moves one place along the chain: the front object now holds what was
    // the first back buffer.
    std::vector<DDSurface*> chain{front};
    for (DDSurface* s = front->next; s != front; s = s->next)
        chain.push_back(s);
    // What moves between buffers: address, the driver's reserved word, memory kind and pitch.
    auto keep = [](DDSurface* s) { return std::make_tuple(s->gbl.fpVidMem, s->gbl.dwReserved1, s->memory, s->gbl.lPitch); };
    auto first = keep(chain.front());
    // Rotates backwards by one. Example: buffers A, B, C holding a, b, c end holding b, c, a; the
    // objects stay put, so callers' pointers remain valid.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        std::tie(chain[i]->gbl.fpVidMem, chain[i]->gbl.dwReserved1, chain[i]->memory, chain[i]->gbl.lPitch) = keep(chain[i + 1]);
    std::tie(chain.back()->gbl.fpVidMem, chain.back()->gbl.dwReserved1, chain.back()->memory, chain.back()->gbl.lPitch) = first;
    return DD_OK;
}

HRESULT DirectDrawRuntime::Lock(DDSurface* surface, const RECTL* rect, uint32_t flags, uint32_t* address)
{
    // The third field flags whether a rectangle was given.
    DDHAL_LOCKDATA lock{&object_, &surface->lcl, rect ? 1u : 0u, rect ? *rect : RECTL{}, 0, 0, flags};
    if (!(surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_LOCK))
        return DDERR_UNSUPPORTED;
    RetryWhileDrawing(flags & DDLOCK_WAIT, [&] {
        Call(surfaceCallbacks_.Lock, &lock);
        return lock.ddRVal;
    });
    // The address is written only on success.
    if (lock.ddRVal == DD_OK && address)
        *address = lock.lpSurfData;
    return lock.ddRVal;
}

HRESULT DirectDrawRuntime::WaitForVerticalBlank(uint32_t flags, uint32_t* inBlank)
{
    if (!(ddCallbacks_.dwFlags & DDHAL_CB32_WAITFORVERTICALBLANK))
        return DDERR_UNSUPPORTED;
    DDHAL_WAITFORVERTICALBLANKDATA wait{&object_, flags, 0, 0, 0};
    // An unhandled wait reports DDERR_UNSUPPORTED, not the driver's ddRVal.
    if (Call(ddCallbacks_.WaitForVerticalBlank, &wait) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    if (inBlank)
        *inBlank = wait.bIsInVB;
    return wait.ddRVal;
}

HRESULT DirectDrawRuntime::GetScanLine(uint32_t* line)
{
    if (!(ddCallbacks_.dwFlags & DDHAL_CB32_GETSCANLINE))
        return DDERR_UNSUPPORTED;
    DDHAL_GETSCANLINEDATA scan{&object_, 0, 0};
    // line must not be null; the handled answer is not checked, so ddRVal alone gives the result.
    Call(ddCallbacks_.GetScanLine, &scan);
    *line = scan.dwScanLine;
    return scan.ddRVal;
}

HRESULT DirectDrawRuntime::GetBltStatus(DDSurface* surface, uint32_t flags)
{
    if (!(surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_GETBLTSTATUS))
        return DDERR_UNSUPPORTED;
    DDHAL_GETBLTSTATUSDATA status{&object_, &surface->lcl, flags, 0};
    // The result is the driver's ddRVal; an unhandled call leaves it DD_OK.
    Call(surfaceCallbacks_.GetBltStatus, &status);
    return status.ddRVal;
}

HRESULT DirectDrawRuntime::GetFlipStatus(DDSurface* surface, uint32_t flags)
{
    if (!(surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_GETFLIPSTATUS))
        return DDERR_UNSUPPORTED;
    DDHAL_GETFLIPSTATUSDATA status{&object_, &surface->lcl, flags, 0};
    Call(surfaceCallbacks_.GetFlipStatus, &status);
    return status.ddRVal;
}

HRESULT DirectDrawRuntime::GetAvailableMemory(uint32_t caps, uint32_t* total, uint32_t* free)
{
    if (!(miscCallbacks_.dwFlags & DDHAL_MISCCB32_GETAVAILDRIVERMEMORY))
        return DDERR_UNSUPPORTED;
    DDHAL_GETAVAILDRIVERMEMORYDATA data{&object_, {caps}, 0, 0, 0};
    // total and free must not be null; they are written only when the driver handles the call.
    if (Call(miscCallbacks_.GetAvailDriverMemory, &data) != DDHAL_DRIVER_HANDLED)
        return DDERR_UNSUPPORTED;
    *total = data.dwTotal;
    *free = data.dwFree;
    return data.ddRVal;
}

} // namespace board

namespace board {

// What DirectDraw refuses before the driver sees a blit: operations the driver's caps do not
// offer (those for blits from system memory when the source is there), and a depth fill of a
// surface that is no depth buffer.
HRESULT DirectDrawRuntime::Refused(const DDSurface* dest, const DDSurface* source, uint32_t flags, const DDBLTFX* fx,
                                   bool unscaled) const
{
    // Caps are read from the driver's record on each call.
    const DDCORECAPS& caps = board_.GetBus().Record<DriverData>(driverData_).HalInfo.ddCaps;
    const bool fromSystem = source && (source->lcl.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    // The system-to-video caps apply only when the source is in system memory; the fill checks
    // below always use dwCaps.
    const uint32_t bltCaps = fromSystem ? caps.dwSVBCaps : caps.dwCaps;
    const uint32_t fxCaps = fromSystem ? caps.dwSVBFXCaps : caps.dwFXCaps;
    const uint32_t keyCaps = fromSystem ? caps.dwSVBCKeyCaps : caps.dwCKeyCaps;
    if (flags & DDBLT_DEPTHFILL) {
        // A depth fill is judged on the destination's caps before the driver's ability to do it.
        if (!(dest->lcl.ddsCaps.dwCaps & DDSCAPS_ZBUFFER))
            return DDERR_INVALIDPARAMS;
        if (!(caps.dwCaps & DDCAPS_BLTDEPTHFILL))
            return DDERR_NOBLTHW;
    }
    if ((flags & DDBLT_COLORFILL) && !(caps.dwCaps & DDCAPS_BLTCOLORFILL))
        return DDERR_NOBLTHW;
    // Fills without a source end here; every check after concerns the source.
    if (!source)
        return DD_OK;
    if (!(bltCaps & DDCAPS_BLT))
        return DDERR_NOBLTHW;
    if (!unscaled && !(bltCaps & DDCAPS_BLTSTRETCH))
        return DDERR_NOSTRETCHHW;
    // Mirroring is asked for only through DDBLT_DDFX with a non-null fx.
    const uint32_t mirror = (flags & DDBLT_DDFX) && fx ? fx->dwDDFX : 0;
    if (((mirror & DDBLTFX_MIRRORLEFTRIGHT) && !(fxCaps & DDFXCAPS_BLTMIRRORLEFTRIGHT)) ||
        ((mirror & DDBLTFX_MIRRORUPDOWN) && !(fxCaps & DDFXCAPS_BLTMIRRORUPDOWN)))
        return DDERR_NOMIRRORHW;
    if ((flags & DDBLT_KEYSRCOVERRIDE) && !(keyCaps & DDCKEYCAPS_SRCBLT))
        return DDERR_NOCOLORKEYHW;
    return DD_OK;
}

HRESULT DirectDrawRuntime::Blt(DDSurface* dest, const RECTL* rDest, DDSurface* source, const RECTL* rSrc, uint32_t flags,
                               const DDBLTFX* fx)
{
    if (!(surfaceCallbacks_.dwFlags & DDHAL_SURFCB32_BLT))
        return DDERR_NOBLTHW;
    // Whole-surface rectangle from the surface's size, used for null rectangles and for clipping.
    auto whole = [](const DDSurface* s) { return RECTL{0, 0, s->gbl.wWidth, s->gbl.wHeight}; };
    RECTL d = rDest ? *rDest : whole(dest);
    RECTL s = source ? (rSrc ? *rSrc : whole(source)) : RECTL{};
    // An empty or inverted destination is refused before clipping; a fully off-surface one is not.
    if (d.left >= d.right || d.top >= d.bottom)
        return DDERR_INVALIDRECT;
    if (source && (s.left < 0 || s.top < 0 || s.right > source->gbl.wWidth || s.bottom > source->gbl.wHeight ||
                   s.left >= s.right || s.top >= s.bottom))
        return DDERR_INVALIDRECT;
    // Extents in 64 bits: any 32-bit rectangle has a width and a cut that fit.
    auto extent = [](int32_t lo, int32_t hi) { return int64_t(hi) - lo; };
    // Unscaled means equal width and height; a fill counts as unscaled.
    const bool unscaled = !source || (extent(d.left, d.right) == extent(s.left, s.right) &&
                                      extent(d.top, d.bottom) == extent(s.top, s.bottom));
    if (HRESULT refused = Refused(dest, source, flags, fx, unscaled); refused != DD_OK)
        return refused;
    // Clip the destination to its surface; an unscaled source follows it.
    const RECTL bounds = whole(dest);
    // Low edges are raised to the limit, high edges lowered. Example: dest left -10 with source
    // left 0 unscaled gives cut 10, so dest left 0 and source left 10; a scaled source keeps its
    // rectangle.
    auto clip = [&](int32_t& dEdge, int32_t& sEdge, int32_t limit, bool low) {
        const int64_t cut = low ? int64_t(limit) - dEdge : int64_t(dEdge) - limit;
        if (cut <= 0)
            return;
        dEdge = limit;
        if (source && unscaled)
            sEdge = int32_t(sEdge + (low ? cut : -cut));
    };
    clip(d.left, s.left, bounds.left, true);
    clip(d.top, s.top, bounds.top, true);
    clip(d.right, s.right, bounds.right, false);
    clip(d.bottom, s.bottom, bounds.bottom, false);
    // Answers DD_OK without calling the driver or counting the blit.
    if (d.left >= d.right || d.top >= d.bottom)
        return DD_OK; // nothing of it is on the surface

    DDHAL_BLTDATA blt{};
    blt.lpDD = &object_;
    blt.lpDDDestSurface = &dest->lcl;
    blt.rDest = d;
    blt.lpDDSrcSurface = source ? &source->lcl : nullptr;
    blt.rSrc = s;
    blt.dwFlags = flags;
    if (fx)
        blt.bltFX = *fx;
    // dwSize is always set, whether or not fx was given.
    blt.bltFX.dwSize = sizeof(DDBLTFX);
    // Counted after every refusal, so it counts only blits the driver was asked to do.
    ++bltsIssued_;
    uint32_t handled = DDHAL_DRIVER_NOTHANDLED;
    RetryWhileDrawing(flags & DDBLT_WAIT, [&] {
        // Reset before each attempt so an unhandled call leaves no stale answer.
        blt.ddRVal = DD_OK;
        handled = Call(surfaceCallbacks_.Blt, &blt);
        // An unhandled call answers DD_OK here, which ends the retries.
        return handled == DDHAL_DRIVER_HANDLED ? blt.ddRVal : DD_OK;
    });
    if (handled == DDHAL_DRIVER_HANDLED) {
        ++bltsHandled_;
        return blt.ddRVal;
    }
    return blt.ddRVal != DD_OK ? blt.ddRVal : DDERR_UNSUPPORTED;
}

} // namespace board
