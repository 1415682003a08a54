/*
 * Turns frame-buffer bytes into 8-bit RGB pictures. CaptureDisplay builds a rectangle from the
 * driver's mode and the chip's displayed offset, then hands it to CaptureFrameBuffer. That
 * function reads each pixel little-endian from the bus's first frame-buffer region and widens it
 * to RGB by layout. WriteDisplayPng encodes the result.
 */
#include "platform/board/scanout.h"

#include "platform/board/chip.h"

namespace board {

namespace {

// An n-bit component widened to 8 bits by repeating its bits, so that full scale stays full.
uint8_t Widen(uint32_t raw, int shift, int bits)
{
    // The component is repeated until at least 8 bits are filled, then the surplus low bits are
    // dropped. For 5 bits, 0x1f becomes 0x3ff, shifted right by 2, giving 0xff. For 3 bits, 0b101
    // becomes 101101101, shifted right by 1, giving 0xb6.
    uint32_t v = (raw >> shift) & ((1u << bits) - 1);
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits)
        out = (out << bits) | v;
    return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

uint32_t BytesPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Index8:
    case PixelLayout::Rgb332: return 1;
    case PixelLayout::Argb1555:
    case PixelLayout::Rgb565:
    case PixelLayout::Argb4444: return 2;
    case PixelLayout::Rgb888: return 3;
    case PixelLayout::Argb8888: return 4;
    }
    return 4;
}

} // namespace

PixelLayout ScreenLayout(const DisplayMode& mode)
{
    switch (mode.pixelSize) {
    case kPixel8: return PixelLayout::Index8;
    case kPixel16: return mode.argb1555 ? PixelLayout::Argb1555 : PixelLayout::Rgb565;
    case kPixel24: return PixelLayout::Rgb888;
    default: return PixelLayout::Argb8888;
    }
}

RgbImage CaptureFrameBuffer(const Bus& bus, const FrameBufferRect& rect, const std::array<PaletteEntry, 256>& palette)
{
    // The `!fb` test keeps the earliest frame-buffer region.
    const Region* fb = nullptr;
    for (const Region& r : bus.Regions())
        if (r.kind == RegionKind::FrameBuffer && !fb)
            fb = &r;
    // The image starts zeroed, so any pixel that is skipped stays black.
    RgbImage image{rect.width, rect.height, std::vector<uint8_t>(size_t(rect.width) * rect.height * 3, 0)};
    uint32_t bpp = BytesPerPixel(rect.layout);
    for (uint32_t y = 0; y < rect.height; ++y)
        for (uint32_t x = 0; x < rect.width; ++x) {
            // The address is computed in 64 bits, so offset plus y × pitch cannot wrap. A pixel is
            // skipped when any of its bytes would lie past the region's end, or when no region
            // exists.
            uint64_t at = uint64_t(rect.byteOffset) + uint64_t(y) * rect.pitchBytes + uint64_t(x) * bpp;
            if (!fb || at + bpp > fb->size)
                continue;
            const uint8_t* p = fb->Bytes() + at;
            uint32_t v = 0;
            for (uint32_t i = 0; i < bpp; ++i)
                v |= uint32_t(p[i]) << (8 * i);
            uint8_t* out = image.At(x, y);
            switch (rect.layout) {
            case PixelLayout::Index8: {
                const PaletteEntry& e = palette[v & 0xff];
                out[0] = e.red, out[1] = e.green, out[2] = e.blue;
                break;
            }
            case PixelLayout::Rgb332: out[0] = Widen(v, 5, 3), out[1] = Widen(v, 2, 3), out[2] = Widen(v, 0, 2); break;
            case PixelLayout::Argb1555: out[0] = Widen(v, 10, 5), out[1] = Widen(v, 5, 5), out[2] = Widen(v, 0, 5); break;
            case PixelLayout::Rgb565: out[0] = Widen(v, 11, 5), out[1] = Widen(v, 5, 6), out[2] = Widen(v, 0, 5); break;
            case PixelLayout::Argb4444: out[0] = Widen(v, 8, 4), out[1] = Widen(v, 4, 4), out[2] = Widen(v, 0, 4); break;
            case PixelLayout::Rgb888:
            case PixelLayout::Argb8888: out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v); break;
            }
        }
    return image;
}

RgbImage CaptureDisplay(const Bus& bus, const Chip& chip, const DisplayDriver16& display)
{
    const DisplayMode& mode = display.Mode();
    PixelLayout layout = ScreenLayout(mode);
    // The pitch is taken as width × bytes per pixel, with no gap between rows; 640 pixels at 16
    // bits gives 1280 bytes.
    FrameBufferRect rect{chip.DisplayedOffset(), mode.width * BytesPerPixel(layout), mode.width, mode.height, layout};
    return CaptureFrameBuffer(bus, rect, display.Palette());
}

bool WriteDisplayPng(const std::string& path, const Bus& bus, const Chip& chip, const DisplayDriver16& display)
{
    return picture::WritePng(path, CaptureDisplay(bus, chip, display));
}

} // namespace board
