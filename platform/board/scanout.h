// Pictures of what the board shows: the displayed image (from the display base the chip
// latched at the last vertical blank, at the display driver's current mode) and any rectangle
// of the frame buffer, in true colour whatever the depth. 8-bit pixels go through the display
// driver's palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/board/bus.h"
#include "platform/board/display16.h"
#include "platform/picture/png.h"

namespace board {

using picture::RgbImage;

class Chip;

enum class PixelLayout { Index8, Rgb332, Argb1555, Rgb565, Argb4444, Rgb888, Argb8888 };

// The layout of the display driver's screen in a mode.
PixelLayout ScreenLayout(const DisplayMode& mode);

struct FrameBufferRect {
    uint32_t byteOffset; // of the top-left pixel, from the frame buffer's start
    uint32_t pitchBytes;
    uint32_t width, height;
    PixelLayout layout;
};

// Pixels that lie outside the frame buffer come out black.
RgbImage CaptureFrameBuffer(const Bus& bus, const FrameBufferRect& rect, const std::array<PaletteEntry, 256>& palette);
RgbImage CaptureDisplay(const Bus& bus, const Chip& chip, const DisplayDriver16& display);
bool WriteDisplayPng(const std::string& path, const Bus& bus, const Chip& chip, const DisplayDriver16& display);

} // namespace board
