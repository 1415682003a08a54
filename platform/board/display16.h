// The 16-bit display driver stand-in, as far as the DirectDraw driver leans on it: it owns the
// DriverData record, fills the fields it is responsible for at every mode set, sets the
// video-memory heap up, and raises ModeChangePending after a mode change.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/board/bus.h"
#include "platform/board/records.h"

namespace board {

class Chip;
class Miniport;
struct BoardProfile;

struct DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t pixelSize; // PixelSizeCode
    // 16-bit modes only: 1:5:5:5 pixels instead of 5:6:5. The screen's pixel format, the
    // scan-out and the frame-buffer unit's 16-bit layout follow it.
    bool argb1555 = false;
    bool operator==(const DisplayMode&) const = default;
};

// One entry of the 8-bit palette, in the PALETTEENTRY layout.
struct PaletteEntry {
    uint8_t red, green, blue, flags;
    bool operator==(const PaletteEntry&) const = default;
};

uint32_t BitsPerPixel(uint32_t pixelSize);
std::string DescribeMode(const DisplayMode& mode); // "800x600x16"
struct Resolution {
    uint32_t width;
    uint32_t height;
};
// The resolutions the display driver offers, at every depth that fits the frame buffer.
std::span<const Resolution> StandardResolutions();

class DisplayDriver16 {
public:
    // Vertical-blank lines the display driver programs above the visible lines.
    static constexpr uint32_t kBlankLines = 45;
    static constexpr uint32_t kDisplayStartUnit = 8192;

    DisplayDriver16(const BoardProfile& profile, Bus& bus, Chip& chip, Miniport& miniport,
                    SharedMemoryAllocator& shared);

    // Allocates DriverData, hands its context value to the miniport and sets the first mode.
    bool Boot(BusAddr registerBase, BusAddr frameBuffer, BusAddr localBuffer, const DisplayMode& mode);
    // Sets a mode; false (nothing changes) when the mode is not offered or does not fit the
    // frame buffer. After a change ModeChangePending is raised for the DirectDraw driver.
    bool SetMode(const DisplayMode& mode);
    bool Supports(const DisplayMode& mode) const;
    // Granularity of the address the display can start at, which DirectDraw's flip targets
    // must respect: 8 KB on RUZIZ boards, 8 bytes on VOVEZOZI boards.
    uint32_t DisplayStartAlignment() const;

    const DisplayMode& Mode() const { return mode_; }
    uint32_t ContextValue() const { return contextValue_; }
    BusAddr DriverDataAddress() const { return driverData_; }
    DriverData& Data() { return bus_.Record<DriverData>(driverData_); }

    // The palette the display shows 8-bit modes through. It starts as a 3:3:2 colour cube
    // (index bits 7-5 red, 4-2 green, 1-0 blue); entries past 255 are ignored.
    void SetPalette(uint32_t first, std::span<const PaletteEntry> entries);
    const std::array<PaletteEntry, 256>& Palette() const { return palette_; }

private:
    void FillModeFields(const DisplayMode& mode);
    void InitialiseHeap();

    const BoardProfile& profile_;
    Bus& bus_;
    Chip& chip_;
    Miniport& miniport_;
    SharedMemoryAllocator& shared_;
    BusAddr registerBase_ = 0;
    BusAddr frameBuffer_ = 0;
    BusAddr localBuffer_ = 0;
    BusAddr driverData_ = 0;
    uint32_t contextValue_ = 0;
    DisplayMode mode_{};
    std::array<PaletteEntry, 256> palette_{};
};

} // namespace board
