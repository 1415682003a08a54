// The display as the 16-bit display driver keeps it for the utilities: made from a board
// profile alone (no bus memory), so desktop tests stay light. It answers the driver's thunk
// entry and escapes (display_state.cpp lists every request beside its table, with this
// stand-in's own choices) and is kept in the Windows root between requests (platform/win32's
// display.h), so every program and every later command sees one display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/display16.h"
#include "platform/board/profiles.h"
#include "platform/win32/display.h"

namespace board {

struct CursorLook {
    uint32_t size = 32;
    std::array<uint8_t, 6> colors{0, 0, 0, 255, 255, 255}; // margin r, g, b, then body r, g, b
    bool operator==(const CursorLook&) const = default;
};

using GammaRamp = std::array<uint8_t, 768>; // red, green, blue, 256 entries each
GammaRamp IdentityRamp();

// What the driver holds, and what the screen shows of it.
struct DisplayData {
    win32::ScreenMode mode{640, 480, 8, 60};
    int16_t viewX = 0, viewY = 0; // the picture's position on the monitor
    bool blanked = false;         // thunk 1000 sub 1 value 0 until value 1
    uint32_t power = 0;           // thunk 1019 sub 1: 0 on, 1 standby, 2 suspend, 3 off
    CursorLook cursor, shownCursor;
    GammaRamp ramp = IdentityRamp(), shownRamp = IdentityRamp();
    bool operator==(const DisplayData&) const = default;
};

// Per-root switches for tests and the command line.
struct DisplaySwitches {
    std::string channel = "thunk"; // the utilities' channel: thunk, escape or none (10006 stays)
    std::string id = "Quill Driver JXT";
    uint32_t boardRecord = 0;      // thunk 4000 sub 3
    int32_t query1013 = -1;        // -1: 0 at 8 bits per pixel or less, else 1
    uint32_t query1019 = 1, query3000 = 1, query5000 = 1, query5001 = 1;
    uint32_t memory = 0;           // bytes the driver reports; 0: the profile's frame buffer
    std::vector<Resolution> extraModes;
    uint32_t interlaced = 0;       // an added rate of 55 Hz or less, before the others
    bool overCount = false;        // thunk 1009 answers 300 entries
};

// One entry of the driver's mode table (thunk 1009).
struct ModeTableEntry {
    uint16_t depthMask, width, height, refreshRate;
    bool operator==(const ModeTableEntry&) const = default;
};

// The chip's name and the processor code of the chip information escape.
struct ChipNames {
    const char* name;
    uint32_t processorCode;
};
ChipNames ChipOf(const BoardProfile& profile);

class DisplayState final : public win32::ProductDisplayDriver {
public:
    static constexpr int16_t kPositionRange = 32; // a position is corrected to -32..32
    static constexpr uint32_t kReportedOverCount = 300;
    static constexpr uint32_t kTableRoom = 256;   // entries a 1009 record holds

    explicit DisplayState(const BoardProfile& profile);

    bool Load(std::string_view text) override;
    std::string Save() const override;
    void Start(const win32::ScreenMode& settings) override;
    bool ThunkChannel() const override { return switches_.channel == "thunk"; }
    win32::DWORD Call(std::span<const win32::DWORD> arguments) override;
    bool EscapeSupported(win32::DWORD number) const override;
    int Escape(win32::DWORD number, std::span<const win32::BYTE> in, std::span<win32::BYTE> out) override;
    std::vector<win32::ScreenMode> Modes() const override;
    win32::ScreenMode Mode() const override { return data_.mode; }
    bool SetMode(const win32::ScreenMode& mode) override;
    std::vector<std::string> SwitchNames() const override;
    std::string SetSwitch(std::string_view name, std::string_view value) override;
    void Print(std::ostream& out) const override;
    win32::MonitorView Shown() const override;

    std::vector<ModeTableEntry> ModeTable() const;
    std::vector<uint32_t> Rates() const;
    const DisplayData& Data() const { return data_; }
    const DisplaySwitches& Switches() const { return switches_; }
    const BoardProfile& Profile() const { return profile_; }

    // The position stored for the data's mode at its rate ("Position<rate>" of the mode's
    // settings key; missing: 0,0), corrected into range.
    void ReadPositionFor(DisplayData& data) const;

    // The request handlers work on these.
    struct Request;

private:
    bool Offers(const win32::ScreenMode& mode) const;

    const BoardProfile& profile_;
    DisplayData data_;
    DisplaySwitches switches_;
};

// Registers the display stand-in with the platform.
void RegisterDisplayStandIn();
// The current root's product display state as kept there; nothing without one.
std::optional<DisplayState> RootDisplayState();

} // namespace board
