/*
 * Checks display modes against a fixed resolution list and the board's frame-buffer size, and
 * keeps a DriverData record in shared bus memory up to date for the DirectDraw side. Boot must
 * succeed first, because it allocates that record and registers it with the miniport under the
 * context value; SetMode refuses to run until then. Each mode set goes through FillModeFields,
 * which rewrites the record's screen fields and pixel format, rebuilds the heap from scratch, and
 * then programs the chip's 16-bit layout, timing and scan-out start. The 8-bit palette is held
 * only in this object.
 */
#include "platform/board/display16.h"

#include <cstring>

#include "platform/board/chip.h"
#include "platform/board/miniport.h"
#include "platform/board/profiles.h"

namespace board {

namespace {

// Supports accepts only these sizes, and StandardResolutions hands out this same array, so both
// always agree.
constexpr Resolution kResolutions[] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}};

// The display driver's context value is a selector-style handle, not an address.
constexpr uint32_t kContextValue = 0x00470000;

} // namespace

// An unknown size code gives 0. Supports rejects such a mode, and DescribeMode prints it as, for
// example, "800x600x0".
uint32_t BitsPerPixel(uint32_t pixelSize)
{
    switch (pixelSize) {
    case kPixel8: return 8;
    case kPixel16: return 16;
    case kPixel32: return 32;
    case kPixel24: return 24;
    default: return 0;
    }
}

std::string DescribeMode(const DisplayMode& mode)
{
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "x" + std::to_string(BitsPerPixel(mode.pixelSize));
}

std::span<const Resolution> StandardResolutions() { return kResolutions; }

DisplayDriver16::DisplayDriver16(const BoardProfile& profile, Bus& bus, Chip& chip, Miniport& miniport,
                                 SharedMemoryAllocator& shared)
    : profile_(profile), bus_(bus), chip_(chip), miniport_(miniport), shared_(shared)
{
    // Each channel's index bits are scaled to 0..255. For example, i = 0x24 gives red 1*255/7 =
    // 36, green ((0x24 >> 2) & 7) = 1, so 36, and blue 0. i = 0xFF gives 255 in every channel.
    for (uint32_t i = 0; i < 256; ++i)
        palette_[i] = {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3), 0};
}

void DisplayDriver16::SetPalette(uint32_t first, std::span<const PaletteEntry> entries)
{
    // Copying stops at entry 255. For example, first = 250 with 10 entries writes only 250..255.
    for (size_t i = 0; i < entries.size() && first + i < palette_.size(); ++i)
        palette_[first + i] = entries[i];
}

bool DisplayDriver16::Supports(const DisplayMode& mode) const
{
    uint32_t bpp = BitsPerPixel(mode.pixelSize);
    if (bpp == 0)
        return false;
    bool listed = false;
    for (const Resolution& r : kResolutions)
        listed = listed || (r.width == mode.width && r.height == mode.height);
    // The byte count is computed in 64 bits. For example, 1600x1200 at 32 bpp needs 7,680,000
    // bytes, which fits an 8 MB buffer but not a 4 MB one.
    return listed && uint64_t(mode.width) * mode.height * bpp / 8 <= profile_.frameBufferBytes;
}

uint32_t DisplayDriver16::DisplayStartAlignment() const
{
    return profile_.family == kFamilyRuziz ? kDisplayStartUnit : 8;
}

bool DisplayDriver16::Boot(BusAddr registerBase, BusAddr frameBuffer, BusAddr localBuffer, const DisplayMode& mode)
{
    // The mode is checked before any state is touched, so a rejected mode leaves no addresses
    // stored.
    if (!Supports(mode))
        return false;
    registerBase_ = registerBase;
    frameBuffer_ = frameBuffer;
    localBuffer_ = localBuffer;
    driverData_ = shared_.Allocate(sizeof(DriverData), 16);
    if (!driverData_)
        return false;
    contextValue_ = kContextValue;
    miniport_.RegisterDriverData(contextValue_, driverData_);
    Data().SharedInfo = miniport_.SharedInfoAddress();
    FillModeFields(mode);
    return true;
}

bool DisplayDriver16::SetMode(const DisplayMode& mode)
{
    // driverData_ stays 0 until Boot has allocated the record, so this also rejects calls made
    // before Boot. Boot itself never raises ModeChangePending.
    if (!driverData_ || !Supports(mode))
        return false;
    FillModeFields(mode);
    Data().ModeChangePending = 1;
    return true;
}

void DisplayDriver16::FillModeFields(const DisplayMode& mode)
{
    // This must come before InitialiseHeap, which sizes the screen from mode_ rather than from the
    // parameter.
    mode_ = mode;
    DriverData& dd = Data();
    dd.RegisterBaseIn = registerBase_;
    dd.FrameBufferBase = frameBuffer_;
    dd.LocalBufferBase = localBuffer_;
    dd.ScreenWidth = mode.width;
    dd.ScreenHeight = mode.height;
    dd.ScreenExtentX = mode.width;
    dd.ScreenExtentY = mode.height;
    dd.PixelSize = mode.pixelSize;
    // Pixels per 32-bit word; packed 24-bit modes are addressed a pixel at a time.
    switch (mode.pixelSize) {
    // PackShift is log2 of the number of pixels per 32-bit word, and PackMask is that count minus
    // one. At 8 bpp there are 4 pixels per word, giving 2 and 3.
    case kPixel8: dd.PackShift = 2; dd.PackMask = 3; break;
    case kPixel16: dd.PackShift = 1; dd.PackMask = 1; break;
    default: dd.PackShift = 0; dd.PackMask = 0; break;
    }
    dd.BoardFlags = profile_.agp ? 0x200 : 0;

    DDPIXELFORMAT& pf = dd.ScreenPixelFormat;
    // The format is zeroed first so that masks from an earlier 16- or 32-bit mode don't survive
    // into a palette-indexed 8-bit mode.
    pf = DDPIXELFORMAT{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = BitsPerPixel(mode.pixelSize);
    switch (mode.pixelSize) {
    case kPixel8: pf.dwFlags |= DDPF_PALETTEINDEXED8; break;
    case kPixel16:
        // 1:5:5:5 puts red in bits 14-10 and green in 9-5. 5:6:5 puts red in 15-11 and green in
        // 10-5. Blue sits in bits 4-0 in both.
        if (mode.argb1555) {
            pf.dwRBitMask = 0x7c00;
            pf.dwGBitMask = 0x03e0;
        } else {
            pf.dwRBitMask = 0xf800;
            pf.dwGBitMask = 0x07e0;
        }
        pf.dwBBitMask = 0x001f;
        break;
    default: pf.dwRBitMask = 0xff0000; pf.dwGBitMask = 0x00ff00; pf.dwBBitMask = 0x0000ff; break;
    }

    // Any mode set, including a repeat of the current mode, discards every heap block and starts
    // over with one free block.
    InitialiseHeap();
    chip_.SetFrameBuffer16Layout(mode.argb1555 ? ColourFormat::Argb1555 : ColourFormat::Rgb565);

    // Video timing and scan-out start at the top of the frame buffer.
    chip_.SetVideoTiming(mode.height, kBlankLines);
    chip_.WriteRegister(LineOrigin, kBlankLines);
    if (profile_.family == kFamilyVovezozi) {
        chip_.WriteRegister(BlankEndLine, kBlankLines);
        chip_.WriteRegister(ScreenBase, 0);
    } else {
        chip_.WriteRegister(DisplayStart, 0);
        if (profile_.deviceId != 1)
            chip_.WriteRegister(DisplayBank, 254);
    }
}

// The heap's initial state: one free block covering the memory below the visible screen, held
// by node 0 of the embedded group; the other 99 nodes spare; the group a ring of one.
void DisplayDriver16::InitialiseHeap()
{
    DriverData& dd = Data();
    // The size is rounded up to the display-start unit. For example, 800x600x16 is 960,000 bytes;
    // with 8192-byte units that becomes 118*8192 = 966,656, while with 8-byte units it stays
    // 960,000.
    uint32_t screenBytes = mode_.width * mode_.height * (BitsPerPixel(mode_.pixelSize) / 8);
    // RUZIZ boards display from 8 KB boundaries, so off-screen memory (where back buffers go)
    // starts on one.
    const uint32_t unit = DisplayStartAlignment();
    screenBytes = (screenBytes + unit - 1) / unit * unit;
    dd.HeapStart = frameBuffer_ + screenBytes;
    // HeapEnd is inclusive, the last byte of the frame buffer.
    dd.HeapEnd = frameBuffer_ + profile_.frameBufferBytes - 1;

    BusAddr groupAddress = driverData_ + uint32_t(offsetof(DriverData, FirstGroup));
    NodeGroup& g = dd.FirstGroup;
    std::memset(&g, 0, sizeof g);
    // The group's links all point at its own bus address, which makes a ring holding just this
    // group.
    g.Header.NextGroupAddress = groupAddress;
    g.Header.PrevGroupAddress = groupAddress;
    g.Header.OwnAddress = groupAddress;
    g.Header.GroupId = 0;
    g.Header.SpareCount = kNodesPerGroup;
    dd.NextGroupId = 1;
    for (uint32_t i = 0; i < kNodesPerGroup; ++i) {
        HeapNode& n = g.Nodes[i];
        n.State = 0;
        n.SelfIndex = i;
        n.SelfGroup = 0;
        n.PrevGroup = 0;
        n.NextGroup = 0;
        // Every node starts linked to its neighbours in a circle: node 0's previous is the last
        // node, and the last node's next is 0.
        n.PrevIndex = (i + kNodesPerGroup - 1) % kNodesPerGroup;
        n.NextIndex = (i + 1) % kNodesPerGroup;
    }
    // Node 0 leaves the spare ring (the anchor moves to node 1) and becomes the free block.
    g.Nodes[kNodesPerGroup - 1].NextIndex = 1;
    g.Nodes[1].PrevIndex = kNodesPerGroup - 1;
    dd.SpareSet = {0, 1};
    HeapNode& first = g.Nodes[0];
    first.State = 2;
    first.PrevIndex = 0;
    first.NextIndex = 0;
    first.BlockStart = dd.HeapStart;
    first.BlockEnd = dd.HeapEnd;
    // Set anchors are {group id, node index}. The free set is node 0 alone, linked to itself, and
    // kNoNode marks the used set as empty.
    dd.FreeSet = {0, 0};
    dd.UsedSet = {0, kNoNode};
    // The DirectDraw driver manages off-screen memory with this heap only on VOVEZOZI boards.
    dd.OwnHeapInUse = profile_.family == kFamilyVovezozi ? 1 : 0;
}

} // namespace board
