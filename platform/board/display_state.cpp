/*
 * Holds a display driver's state and answers its two request channels. Call dispatches thunk
 * requests (function, sub-code, value or record address) through kCalls. Escape serves a chip-info
 * escape and a control escape with short and long forms, the long ones dispatched through
 * kLongEscapes. DisplayData keeps the mode, view position, blanking, power, and cursor and gamma
 * ramp values. Ramp and cursor requests first change staged copies; Shown reports only the copies
 * that an apply or enable request has copied over. DisplaySwitches shape many answers and the
 * offered mode list. Every request appends text to Request::fields and ends in one
 * RecordDisplayRequest line. Save and Load round-trip everything as key=value lines.
 */
#include "platform/board/display_state.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/winroot.h"

namespace board {

using win32::BYTE;
using win32::DWORD;
using win32::WORD;

namespace {

constexpr const char* kDriverPath = "C:\\WINDOWS\\SYSTEM\\ARVN.DRV";
constexpr const char* kBiosVersion = "JXT BIOS 1.07";
// The chip-info escape needs at least this many bytes in both buffers, and exactly this value in
// the input's first word.
constexpr uint32_t kChipInfoSize = 96;
constexpr uint32_t kStringRoom = 256; // a string record: at most 255 characters and the zero
constexpr DWORD kEscapeControl = 0x4341;
constexpr DWORD kEscapeChipInfo = 10006;

struct DepthBit {
    uint32_t bitsPerPixel;
    uint16_t mask;
};
// The depths the driver sets, with their bits in a mode table entry.
constexpr DepthBit kDepths[] = {{8, 0x08}, {16, 0x20}, {24, 0x40}, {32, 0x80}};
// Rates every resolution offers, with the monitor's own rate added.
constexpr uint32_t kRates[] = {60, 72, 75};

struct ChipRow {
    ChipFamily family;
    uint32_t deviceId;
    ChipNames names;
};
// ChipOf finds the row matching both family and device id. Two rows with different device ids give
// the same names.
constexpr ChipRow kChips[] = {
    {kFamilyRuziz, 1, {"RUZIZ 300SX", 1}},     {kFamilyRuziz, 2, {"RUZIZ 500TX", 2}},
    {kFamilyRuziz, 6, {"RUZIZ MX", 6}},        {kFamilyVovezozi, 0x3d04, {"VOVEZOZI", 4}},
    {kFamilyVovezozi, 0x3d07, {"VOVEZOZI 2", 7}}, {kFamilyVovezozi, 7, {"VOVEZOZI 2", 7}},
};

// Writes two upper-case digits per byte with no separator. FromHex takes this text back only when
// it is exactly 2n characters long.
std::string Hex(const BYTE* bytes, size_t n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(std::string_view text, BYTE* bytes, size_t n)
{
    if (text.size() != 2 * n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16).ec != std::errc{})
            return false;
    return true;
}

// Accepts decimal, or hexadecimal after a 0x or 0X prefix. The whole text must be consumed, so
// empty text, trailing characters, a sign on an unsigned T and out-of-range values all fail.
template <typename T> bool Number(std::string_view text, T& value)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size();
}

int16_t Clamp(int value)
{
    // Any view coordinate is forced into ±kPositionRange, so for example 100 becomes
    // kPositionRange.
    return static_cast<int16_t>(std::clamp(value, -int(DisplayState::kPositionRange), int(DisplayState::kPositionRange)));
}

void PutWord(std::span<BYTE> bytes, size_t at, int value)
{
    // Only the low 16 bits are kept, in host byte order. For example, -1 is stored as 0xFFFF.
    const auto word = static_cast<uint16_t>(value);
    std::memcpy(bytes.data() + at, &word, 2);
}

int16_t GetShort(std::span<const BYTE> bytes, size_t at)
{
    int16_t word = 0;
    std::memcpy(&word, bytes.data() + at, 2);
    return word;
}

std::string Colors(const std::array<uint8_t, 6>& c)
{
    char text[64];
    std::snprintf(text, sizeof text, "margin %u,%u,%u body %u,%u,%u", c[0], c[1], c[2], c[3], c[4], c[5]);
    return text;
}

std::string Look(const CursorLook& look) { return std::to_string(look.size) + " " + Colors(look.colors); }

std::string RampText(const GammaRamp& ramp)
{
    if (ramp == IdentityRamp())
        return "identity";
    char text[96];
    // The ramp holds three consecutive 256-entry channels: red 0-255, green 256-511 and blue
    // 512-767. The first, middle and last entry of each are printed.
    std::snprintf(text, sizeof text, "red 0,128,255=%u,%u,%u green %u,%u,%u blue %u,%u,%u", ramp[0], ramp[128], ramp[255],
                  ramp[256], ramp[384], ramp[511], ramp[512], ramp[640], ramp[767]);
    return text;
}

std::string PayloadText(std::span<const BYTE> p)
{
    char text[128];
    // The payload is ten 16-bit fields at byte offsets 0 to 18.
    std::snprintf(text, sizeof text, "bpp %d desktop %dx%d rate %d display %dx%d reserved %d,%d view %d,%d",
                  GetShort(p, 0), GetShort(p, 2), GetShort(p, 4), GetShort(p, 6), GetShort(p, 8), GetShort(p, 10),
                  GetShort(p, 12), GetShort(p, 14), GetShort(p, 16), GetShort(p, 18));
    return text;
}

} // namespace

GammaRamp IdentityRamp()
{
    GammaRamp ramp{};
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i & 0xFF);
    return ramp;
}

ChipNames ChipOf(const BoardProfile& profile)
{
    for (const ChipRow& row : kChips)
        if (row.family == profile.family && row.deviceId == profile.deviceId)
            return row.names;
    return {"unknown", 0};
}

// One request as a handler sees it: the argument, and the text of its fields for the trace.
struct DisplayState::Request {
    const BoardProfile& profile;
    DisplayData& data;
    DisplaySwitches& switches;
    DisplayState& state;
    int sub;
    DWORD argument;
    std::string fields;

    // The caller's record of exactly n bytes; empty (the request answers 0) when it is not there.
    std::span<BYTE> Record(size_t n)
    {
        // The argument is taken as the address of exactly n bytes. On a fault the fault's name is
        // added to the trace and an empty span comes back, so the handler answers 0.
        const win32::ResolvedAddress r = win32::ResolveAddress(argument, n);
        if (!r) {
            fields += " record " + std::string(win32::AddressFaultName(r.fault));
            return {};
        }
        return r.bytes;
    }

    // A string into a string record: only the characters and the zero are written.
    DWORD PutString(std::string_view text)
    {
        // Text longer than 255 characters is cut, and the record asked for is text length plus
        // one. Caller bytes after the zero are never touched.
        text = text.substr(0, kStringRoom - 1);
        const std::span<BYTE> record = Record(text.size() + 1);
        if (record.empty())
            return 0;
        std::memcpy(record.data(), text.data(), text.size());
        record[text.size()] = 0;
        fields += " \"" + std::string(text) + "\"";
        return 1;
    }

    DWORD PutDword(uint32_t value)
    {
        const std::span<BYTE> record = Record(4);
        if (record.empty())
            return 0;
        std::memcpy(record.data(), &value, 4);
        fields += " " + std::to_string(value);
        return 1;
    }

    uint32_t RampQuery() const
    {
        // A non-negative switch value overrides the default. "auto" is -1, which gives 0 for
        // palette depths (8 bpp or less) and 1 otherwise. For example, a 16 bpp mode gives 1.
        if (switches.query1013 >= 0)
            return static_cast<uint32_t>(switches.query1013);
        return data.mode.bitsPerPixel <= 8 ? 0 : 1;
    }
};

namespace {

using Request = DisplayState::Request;

// Thunk entry: (function, sub-code, value or record address) -> 32-bit answer. A record's size
// is fixed by the function; nothing past it is read or written. Any sub-code not listed
// answers 0. This stand-in's own choices are marked "choice".
DWORD View(Request& r) // 1000
{
    if (r.sub == 0)
        return 1; // choice: the view can be moved (position by payload, as below)
    // Sub 1 takes only the values 0 and 1. Anything else answers 0 and leaves the screen as it
    // was.
    if (r.sub != 1 || r.argument > 1)
        return 0;
    r.data.blanked = r.argument == 0; // choice: 0 blanks the screen while its timing changes, 1 shows it
    r.fields += r.argument == 0 ? " blank" : " show";
    return 1;
}

DWORD ModePayload(Request& r) // 1007, 20 bytes
{
    if (r.sub != 0 && r.sub != 1)
        return 0;
    const std::span<BYTE> p = r.Record(20);
    if (p.empty())
        return 0;
    if (r.sub == 1) {
        // choice: only the view position is taken, corrected into -32..32, and written back
        r.data.viewX = Clamp(GetShort(p, 16));
        r.data.viewY = Clamp(GetShort(p, 18));
    }
    const win32::ScreenMode& m = r.data.mode;
    // Word layout: 0 bpp, 1-2 desktop size, 3 rate, 4-5 display size, 6-7 reserved zeros, 8-9
    // view. Sub 0 fills all ten words. Sub 1 writes back only words 8 and 9, leaving the caller's
    // other fields as they were.
    const int values[] = {int(m.bitsPerPixel), int(m.width), int(m.height), int(m.refreshRate), int(m.width),
                          int(m.height), 0, 0, r.data.viewX, r.data.viewY};
    for (size_t i = 0; i < std::size(values); ++i)
        if (r.sub == 0 || i >= 8)
            PutWord(p, 2 * i, values[i]);
    r.fields += " " + PayloadText(p);
    return 1;
}

DWORD Table(Request& r) // 1009, 8-byte entries, room for 256
{
    if (r.sub != 0)
        return 0;
    const std::vector<ModeTableEntry> table = r.state.ModeTable();
    // Only the entries actually written decide the record's size (8 bytes each, four 16-bit
    // fields). An empty table reads no record at all.
    const size_t written = std::min<size_t>(table.size(), DisplayState::kTableRoom);
    if (written) {
        const std::span<BYTE> p = r.Record(8 * written);
        if (p.empty())
            return 0;
        std::memcpy(p.data(), table.data(), 8 * written);
    }
    // The answer is the full table size even when more than kTableRoom entries exist. With
    // over-count set it is kReportedOverCount, whatever was written.
    const DWORD answer = r.switches.overCount ? DisplayState::kReportedOverCount : static_cast<DWORD>(table.size());
    r.fields += " " + std::to_string(written) + " entries written";
    return answer;
}

DWORD CursorSize(Request& r) // 1011, a value
{
    if (r.sub == 0)
        return r.data.cursor.size;
    // Only 32 and 64 are taken. Other sizes answer 0 and keep the current size.
    if (r.sub != 1 || (r.argument != 32 && r.argument != 64))
        return 0;
    r.data.cursor.size = r.argument;
    r.fields += " size " + std::to_string(r.argument);
    return 1;
}

// A record the driver holds a copy of: sub 1 takes it, sub 0 gives it back.
DWORD Exchange(Request& r, std::span<uint8_t> held)
{
    if (r.sub != 0 && r.sub != 1)
        return 0;
    // The record is exactly the held copy's size: 6 bytes for cursor colours, 768 for the ramp.
    const std::span<BYTE> p = r.Record(held.size());
    if (p.empty())
        return 0;
    if (r.sub == 1)
        std::copy(p.begin(), p.end(), held.begin());
    else
        std::copy(held.begin(), held.end(), p.begin());
    return 1;
}

DWORD CursorColors(Request& r) // 1012, 6 bytes
{
    const DWORD answer = Exchange(r, r.data.cursor.colors);
    r.fields += " " + Colors(r.data.cursor.colors);
    return answer;
}

DWORD RampApply(Request& r) // 1013: sub 0 the QUERY answer, sub 1 with null shows the ramp
{
    if (r.sub == 0)
        return r.RampQuery();
    // Sub 1 needs a null argument and a non-zero RampQuery. Only then does the staged ramp become
    // the shown one.
    if (r.sub != 1 || r.argument != 0 || !r.RampQuery())
        return 0;
    r.data.shownRamp = r.data.ramp;
    r.fields += " shows " + RampText(r.data.ramp);
    return 1;
}

DWORD Power(Request& r) // 1019, a value
{
    if (r.sub == 0)
        return r.switches.query1019;
    // Setting power is refused while query-1019 is 0. Values above 3 are refused too.
    if (r.sub != 1 || !r.switches.query1019 || r.argument > 3)
        return 0;
    r.data.power = r.argument; // choice: 0 on, 1 standby, 2 suspend, 3 off
    r.fields += " power " + std::to_string(r.argument);
    return 1;
}

DWORD DriverPath(Request& r) { return r.sub == 0 ? r.PutString(kDriverPath) : 0; } // 2800, string

DWORD ModeChange(Request& r) { return r.sub == 0 ? r.switches.query3000 : 0; } // 3000

DWORD Ramp(Request& r) // 3003, 768 bytes; shown only when applied (1013)
{
    // This changes only the staged ramp. Shown keeps its old ramp until 1013 sub 1 or long escape
    // 102 applies it.
    const DWORD answer = Exchange(r, r.data.ramp);
    r.fields += " " + RampText(r.data.ramp);
    return answer;
}

DWORD Information(Request& r) // 4000: sub 0, 1 strings; sub 2, 3 four bytes
{
    switch (r.sub) {
    case 0: return r.PutString(r.switches.id);
    case 1: return r.PutString(ChipOf(r.profile).name);
    // A memory switch of 0 falls back to the board's frame-buffer size.
    case 2: return r.PutDword(r.switches.memory ? r.switches.memory : r.profile.frameBufferBytes);
    case 3: return r.PutDword(r.switches.boardRecord);
    default: return 0;
    }
}

DWORD ColorsEnable(Request& r) // 5000
{
    if (r.sub == 0)
        return r.switches.query5000;
    if (r.sub != 1 || r.argument != 0 || !r.switches.query5000)
        return 0;
    // This copies only the staged colours to the shown cursor. SizeEnable does the same for the
    // size.
    r.data.shownCursor.colors = r.data.cursor.colors;
    return 1;
}

DWORD SizeEnable(Request& r) // 5001
{
    if (r.sub == 0)
        return r.switches.query5001;
    if (r.sub != 1 || r.argument != 0 || !r.switches.query5001)
        return 0;
    r.data.shownCursor.size = r.data.cursor.size;
    return 1;
}

// The stand-in's own choices, beside the requests the utilities rely on: 1000 sub 0 answers 1 (the view can be
// moved) and sub 1 value 0 blanks the screen while its timing changes, value 1 shows it again;
// 1007 SET takes only the view position, corrects it into -32..32 and writes it back; 1011 takes
// 32 and 64; 1019's value is 0 on, 1 standby, 2 suspend, 3 off; a string record gets only the
// characters and the zero; 1009 writes at most 256 entries whatever it answers.
struct CallRow {
    WORD function;
    const char* name; // for the trace
    DWORD (*serve)(Request&);
};
// Call scans every row. Each function number appears once, so at most one handler runs per
// request.
constexpr CallRow kCalls[] = {
    {1000, "view", View},
    {1007, "mode payload", ModePayload},
    {1009, "mode table", Table},
    {1011, "cursor size", CursorSize},
    {1012, "cursor colours", CursorColors},
    {1013, "ramp apply", RampApply},
    {1019, "power", Power},
    {2800, "driver path", DriverPath},
    {3000, "mode change", ModeChange},
    {3003, "ramp", Ramp},
    {4000, "information", Information},
    {5000, "cursor colours enable", ColorsEnable},
    {5001, "cursor size enable", SizeEnable},
};

// Escape 0x4341. Short requests (2 bytes in) answer into the output; long requests {code,
// total length, direction} must arrive with exactly their total length.
int ShortEscape(Request& r, WORD code, std::span<BYTE> out)
{
    // At most min(out size, 256) - 1 characters are written, then a zero. For example, a 10-byte
    // buffer gets 9 characters.
    auto put = [&](std::string_view text) {
        if (out.empty())
            return 0;
        text = text.substr(0, std::min<size_t>(out.size(), kStringRoom) - 1);
        std::memcpy(out.data(), text.data(), text.size());
        out[text.size()] = 0;
        r.fields += " \"" + std::string(text) + "\"";
        return 1;
    };
    switch (code) {
    case 1: return put(r.switches.id);
    case 2: return put(kDriverPath);
    // Records the restart note and answers 1 without writing to the output.
    case 3: win32::RecordProcessEvent(win32::kQlbrg16RestartNote); return 1;
    case 108: return put(ChipOf(r.profile).name);
    case 109: return put(kBiosVersion); // choice: the BIOS's version line
    case 110: {
        if (out.size() < 4)
            return 0;
        const uint32_t bytes = r.switches.memory ? r.switches.memory : r.profile.frameBufferBytes;
        std::memcpy(out.data(), &bytes, 4);
        r.fields += " " + std::to_string(bytes);
        return 1;
    }
    default: return 0;
    }
}

int RampOut(Request& r, std::span<const BYTE>, std::span<BYTE> out)
{
    // Fewer than 768 output bytes answer 0 and write nothing.
    if (out.size() < 768)
        return 0; // the caller's buffer holds 1024
    std::copy_n(r.data.ramp.begin(), 768, out.begin());
    r.fields += " " + RampText(r.data.ramp);
    return 1;
}

int RampIn(Request& r, std::span<const BYTE> in, std::span<BYTE>)
{
    // The ramp starts after the 6-byte header. Dispatch has already checked that the input is
    // exactly 774 bytes.
    std::copy_n(in.begin() + 6, 768, r.data.ramp.begin());
    r.fields += " " + RampText(r.data.ramp);
    return 1;
}

int ColorsIn(Request& r, std::span<const BYTE> in, std::span<BYTE>) // two padding bytes first
{
    // The colours follow the 6-byte header and two padding bytes, ending at byte 14.
    std::copy_n(in.begin() + 8, 6, r.data.cursor.colors.begin());
    r.fields += " " + Colors(r.data.cursor.colors);
    return 1;
}

int ModeChangeQuery(Request& r, std::span<const BYTE>, std::span<BYTE>) { return int(r.switches.query3000); }
int RampQuery(Request& r, std::span<const BYTE>, std::span<BYTE>) { return int(r.RampQuery()); }

int RampEnable(Request& r, std::span<const BYTE>, std::span<BYTE>)
{
    if (!r.RampQuery())
        return 0;
    r.data.shownRamp = r.data.ramp;
    r.fields += " shows " + RampText(r.data.ramp);
    return 1;
}

int ColorsQuery(Request& r, std::span<const BYTE>, std::span<BYTE>) { return int(r.switches.query5000); }

int ColorsShow(Request& r, std::span<const BYTE>, std::span<BYTE>)
{
    if (!r.switches.query5000)
        return 0;
    r.data.shownCursor.colors = r.data.cursor.colors;
    return 1;
}

int PositionReload(Request& r, std::span<const BYTE>, std::span<BYTE>)
{
    r.state.ReadPositionFor(r.data);
    r.fields += " view " + std::to_string(r.data.viewX) + "," + std::to_string(r.data.viewY);
    return 1;
}

struct LongRow {
    WORD code, total, direction;
    const char* name;
    int (*serve)(Request&, std::span<const BYTE>, std::span<BYTE>);
};
// Codes 5, 102 and 103 each have two rows, told apart by direction. A row is served only when
// code, total, direction and the actual input length all match.
constexpr LongRow kLongEscapes[] = {
    {5, 6, 0, "ramp", RampOut},
    {5, 774, 1, "ramp", RampIn},
    {6, 14, 1, "cursor colours", ColorsIn},
    {100, 6, 0, "mode change", ModeChangeQuery},
    {102, 6, 0, "ramp", RampQuery},
    {102, 6, 1, "ramp enable", RampEnable},
    {103, 6, 0, "cursor colours", ColorsQuery},
    {103, 6, 1, "cursor colours enable", ColorsShow},
    {105, 6, 1, "position reload", PositionReload},
};

// The switches, with how each is read from and written as text.
struct SwitchRow {
    const char* name;
    const char* values;
    // values is the help text that SetSwitch returns when a value is refused.
    bool (*set)(DisplaySwitches&, std::string_view);
    std::string (*get)(const DisplaySwitches&);
};

// The pointer-to-member parameter lets one template parse and print every plain 32-bit number
// switch.
template <uint32_t DisplaySwitches::*field> bool SetNumber(DisplaySwitches& s, std::string_view v)
{
    return Number(v, s.*field);
}
template <uint32_t DisplaySwitches::*field> std::string GetNumber(const DisplaySwitches& s)
{
    return std::to_string(s.*field);
}

bool SetResolutions(DisplaySwitches& s, std::string_view v)
{
    std::vector<Resolution> modes;
    while (!v.empty()) {
        const size_t comma = v.find(',');
        const std::string_view one = v.substr(0, comma);
        const size_t x = one.find('x');
        Resolution r{};
        // Each entry needs a width and height from 1 to 4096. One bad entry refuses the whole
        // list, and nothing is stored. An empty value, or a trailing comma as in "800x600,", ends
        // the loop normally.
        if (x == std::string_view::npos || !Number(one.substr(0, x), r.width) || !Number(one.substr(x + 1), r.height) ||
            r.width == 0 || r.height == 0 || r.width > 4096 || r.height > 4096)
            return false;
        modes.push_back(r);
        v = comma == std::string_view::npos ? std::string_view{} : v.substr(comma + 1);
    }
    s.extraModes = modes;
    return true;
}

std::string GetResolutions(const DisplaySwitches& s)
{
    std::string text;
    for (const Resolution& r : s.extraModes)
        text += (text.empty() ? "" : ",") + std::to_string(r.width) + "x" + std::to_string(r.height);
    return text;
}

const SwitchRow kSwitches[] = {
    {"channel", "thunk, escape or none",
     [](DisplaySwitches& s, std::string_view v) {
         if (v != "thunk" && v != "escape" && v != "none")
             return false;
         s.channel = v;
         return true;
     },
     [](const DisplaySwitches& s) { return s.channel; }},
    {"id", "the identification string (at most 255 characters)",
     [](DisplaySwitches& s, std::string_view v) {
         // A line break is refused because Save writes each switch on one line, and Load splits
         // its input into lines.
         if (v.size() >= kStringRoom || v.find_first_of("\r\n") != std::string_view::npos)
             return false;
         s.id = v;
         return true;
     },
     [](const DisplaySwitches& s) { return s.id; }},
    {"board-record", "the 4000 sub 3 answer, a 32-bit number", SetNumber<&DisplaySwitches::boardRecord>,
     GetNumber<&DisplaySwitches::boardRecord>},
    {"query-1013", "auto (0 at 8 bits per pixel or less, else 1) or a number",
     [](DisplaySwitches& s, std::string_view v) {
         if (v == "auto") {
             // -1 stands for auto. Numbers are limited to the int32 range so that none of them can
             // read as auto.
             s.query1013 = -1;
             return true;
         }
         uint32_t n = 0;
         if (!Number(v, n) || n > 0x7FFFFFFF)
             return false;
         s.query1013 = static_cast<int32_t>(n);
         return true;
     },
     [](const DisplaySwitches& s) { return s.query1013 < 0 ? std::string("auto") : std::to_string(s.query1013); }},
    {"query-1019", "a number", SetNumber<&DisplaySwitches::query1019>, GetNumber<&DisplaySwitches::query1019>},
    {"query-3000", "a number", SetNumber<&DisplaySwitches::query3000>, GetNumber<&DisplaySwitches::query3000>},
    {"query-5000", "a number", SetNumber<&DisplaySwitches::query5000>, GetNumber<&DisplaySwitches::query5000>},
    {"query-5001", "a number", SetNumber<&DisplaySwitches::query5001>, GetNumber<&DisplaySwitches::query5001>},
    {"memory", "the video memory reported, in bytes (0: the board's frame buffer)", SetNumber<&DisplaySwitches::memory>,
     GetNumber<&DisplaySwitches::memory>},
    {"modes", "added resolutions, WxH[,WxH...] (empty for none)", SetResolutions, GetResolutions},
    {"interlaced", "0 or an added rate of 55 Hz or less",
     [](DisplaySwitches& s, std::string_view v) {
         uint32_t n = 0;
         // Only 0 or 25 to 55 is taken.
         if (!Number(v, n) || n > 55 || (n != 0 && n < 25))
             return false;
         s.interlaced = n;
         return true;
     },
     GetNumber<&DisplaySwitches::interlaced>},
    {"over-count", "0, or 1 to make the mode table report 300 entries",
     [](DisplaySwitches& s, std::string_view v) {
         if (v != "0" && v != "1")
             return false;
         s.overCount = v == "1";
         return true;
     },
     [](const DisplaySwitches& s) { return std::string(s.overCount ? "1" : "0"); }},
};

const SwitchRow* FindSwitch(std::string_view name)
{
    for (const SwitchRow& row : kSwitches)
        if (name == row.name)
            return &row;
    return nullptr;
}

} // namespace

DisplayState::DisplayState(const BoardProfile& profile) : profile_(profile)
{
    // The first mode starts at the monitor's own rate from the board profile.
    data_.mode.refreshRate = profile.refreshRate;
}

std::vector<uint32_t> DisplayState::Rates() const
{
    // For example, a monitor at 85 Hz gives {60, 72, 75, 85}, and one at 72 Hz gives {60, 72, 75}.
    // An interlaced rate such as 43 then goes in front: {43, 60, 72, 75, 85}.
    std::vector<uint32_t> rates(std::begin(kRates), std::end(kRates));
    if (std::find(rates.begin(), rates.end(), profile_.refreshRate) == rates.end())
        rates.push_back(profile_.refreshRate);
    std::sort(rates.begin(), rates.end());
    if (switches_.interlaced)
        rates.insert(rates.begin(), switches_.interlaced);
    return rates;
}

namespace {

std::vector<Resolution> Resolutions(const DisplaySwitches& switches)
{
    // Standard sizes come first. An added size is skipped when it matches any earlier entry,
    // including an added size listed before it.
    std::vector<Resolution> all(StandardResolutions().begin(), StandardResolutions().end());
    for (const Resolution& r : switches.extraModes)
        if (std::none_of(all.begin(), all.end(), [&](const Resolution& a) { return a.width == r.width && a.height == r.height; }))
            all.push_back(r);
    return all;
}

bool Fits(const BoardProfile& profile, const Resolution& r, uint32_t bitsPerPixel)
{
    // This is the same byte test DisplayDriver16::Supports applies, in 64 bits.
    return uint64_t(r.width) * r.height * bitsPerPixel / 8 <= profile.frameBufferBytes;
}

} // namespace

std::vector<ModeTableEntry> DisplayState::ModeTable() const
{
    std::vector<ModeTableEntry> table;
    for (const Resolution& r : Resolutions(switches_)) {
        uint16_t mask = 0;
        for (const DepthBit& d : kDepths)
            if (Fits(profile_, r, d.bitsPerPixel))
                mask |= d.mask;
        // A resolution that fits at no depth is left out. Otherwise it gets one entry per rate.
        // For example, six fitting resolutions and four rates give 24 entries.
        if (mask)
            for (uint32_t rate : Rates())
                table.push_back({mask, uint16_t(r.width), uint16_t(r.height), uint16_t(rate)});
    }
    return table;
}

std::vector<win32::ScreenMode> DisplayState::Modes() const
{
    std::vector<win32::ScreenMode> modes;
    // The order is depth-major, so front() is the first resolution at the smallest depth that
    // fits. Refresh rate is left at 0.
    for (const DepthBit& d : kDepths)
        for (const Resolution& r : Resolutions(switches_))
            if (Fits(profile_, r, d.bitsPerPixel))
                modes.push_back({r.width, r.height, d.bitsPerPixel, 0});
    return modes;
}

bool DisplayState::Offers(const win32::ScreenMode& mode) const
{
    const std::vector<win32::ScreenMode> modes = Modes();
    // The refresh rate plays no part in whether a mode is offered.
    return std::any_of(modes.begin(), modes.end(), [&](const win32::ScreenMode& m) {
        return m.width == mode.width && m.height == mode.height && m.bitsPerPixel == mode.bitsPerPixel;
    });
}

bool DisplayState::SetMode(const win32::ScreenMode& mode)
{
    if (!Offers(mode))
        return false;
    const std::vector<uint32_t> rates = Rates();
    data_.mode = mode;
    // A rate not in Rates() is replaced. For example, asking for 85 Hz when the rates are {60, 72,
    // 75} gives the monitor's rate.
    if (std::find(rates.begin(), rates.end(), mode.refreshRate) == rates.end())
        data_.mode.refreshRate = profile_.refreshRate; // the monitor's own
    win32::RecordDisplayRequest("mode " + win32::DescribeScreenMode(data_.mode));
    return true;
}

void DisplayState::ReadPositionFor(DisplayData& data) const
{
    // The setting is keyed by the current rate, for example "Position75". A missing or unparsable
    // value leaves 0,0, and both coordinates are clamped.
    const auto stored = win32::ReadModeSetting(data.mode, "Position" + std::to_string(data.mode.refreshRate));
    int x = 0, y = 0;
    if (stored)
        std::sscanf(stored->c_str(), "%d,%d", &x, &y);
    data.viewX = Clamp(x);
    data.viewY = Clamp(y);
}

void DisplayState::Start(const win32::ScreenMode& settings)
{
    win32::ScreenMode mode = settings;
    if (!Offers(mode))
        mode = Modes().front();
    const auto stored = win32::ReadModeSetting(mode, "RefreshRate");
    // A missing setting gives 0, and a negative one is raised to 0. SetMode then swaps in the
    // monitor's rate, because 0 is never in Rates().
    mode.refreshRate = stored ? static_cast<DWORD>(std::max(0L, std::strtol(stored->c_str(), nullptr, 10))) : 0;
    SetMode(mode);
    const win32::ScreenMode kept = data_.mode;
    // Everything except the mode goes back to DisplayData's defaults, including the view, cursor
    // and ramps. The view is then reloaded from settings.
    data_ = DisplayData{};
    data_.mode = kept;
    ReadPositionFor(data_);
    win32::RecordDisplayRequest("start " + win32::DescribeScreenMode(data_.mode) + " view " +
                                std::to_string(data_.viewX) + "," + std::to_string(data_.viewY));
}

DWORD DisplayState::Call(std::span<const DWORD> arguments)
{
    // Fewer than three arguments answer 0 and leave no trace line.
    if (arguments.size() < 3)
        return 0;
    const WORD function = static_cast<WORD>(arguments[0]);
    // The sub-code is the argument's low 16 bits read as signed. For example, 0xFFFF becomes -1,
    // which no handler accepts.
    Request r{profile_, data_, switches_, *this, static_cast<int16_t>(arguments[1]), arguments[2], {}};
    DWORD answer = 0;
    std::string name = "unknown";
    for (const CallRow& row : kCalls)
        if (row.function == function) {
            answer = row.serve(r);
            name = row.name;
        }
    win32::RecordDisplayRequest("thunk " + std::to_string(function) + "/" + std::to_string(r.sub) + " " + name +
                                r.fields + " -> " + std::to_string(answer));
    return answer;
}

bool DisplayState::EscapeSupported(DWORD number) const
{
    // The chip-info escape is always reported. The control escape is reported only when the
    // channel switch is "escape".
    return number == kEscapeChipInfo || (number == kEscapeControl && switches_.channel == "escape");
}

int DisplayState::Escape(DWORD number, std::span<const BYTE> in, std::span<BYTE> out)
{
    Request r{profile_, data_, switches_, *this, 0, 0, {}};
    int answer = 0;
    std::string form;
    if (number == kEscapeChipInfo) {
        form = "10006";
        uint32_t size = 0;
        // size stays 0 unless both buffers are big enough, so short buffers answer 0 without
        // writing.
        if (in.size() >= kChipInfoSize && out.size() >= kChipInfoSize)
            std::memcpy(&size, in.data(), 4);
        if (size == kChipInfoSize) {
            // choice: words 1-3 the device id, the family and the frame buffer's size
            const uint32_t words[10] = {kChipInfoSize, profile_.deviceId, profile_.family, profile_.frameBufferBytes,
                                        0, 0, 0, 0, 0, ChipOf(profile_).processorCode};
            // The whole 96-byte output is zeroed, then the first ten 32-bit words are filled in.
            std::fill_n(out.begin(), kChipInfoSize, BYTE{0});
            std::memcpy(out.data(), words, sizeof words);
            r.fields = " processor " + std::to_string(words[9]);
            answer = 1;
        }
    } else if (number == kEscapeControl && in.size() >= 2) {
        // The code is little-endian in the first two bytes. The total and direction below are read
        // the same way.
        const WORD code = static_cast<WORD>(in[0] | in[1] << 8);
        // Exactly 2 bytes make a short request. Inputs of 3 to 5 bytes match neither form and
        // answer 0.
        if (in.size() == 2) {
            form = "0x4341 " + std::to_string(code);
            answer = ShortEscape(r, code, out);
        } else if (in.size() >= 6) {
            const WORD total = static_cast<WORD>(in[2] | in[3] << 8), direction = static_cast<WORD>(in[4] | in[5] << 8);
            form = "0x4341 {" + std::to_string(code) + "," + std::to_string(total) + "," + std::to_string(direction) + "}";
            for (const LongRow& row : kLongEscapes)
                if (row.code == code && row.total == total && row.direction == direction && total == in.size()) {
                    r.fields = std::string(" ") + row.name;
                    answer = row.serve(r, in, out);
                }
            // On a length mismatch no row ran. The trace then shows the real length and the answer
            // stays 0.
            if (total != in.size())
                r.fields = " length " + std::to_string(in.size());
        }
    }
    win32::RecordDisplayRequest("escape " + (form.empty() ? std::to_string(number) : form) + r.fields + " -> " +
                                std::to_string(answer));
    return answer;
}

std::vector<std::string> DisplayState::SwitchNames() const
{
    std::vector<std::string> names;
    for (const SwitchRow& row : kSwitches)
        names.emplace_back(row.name);
    return names;
}

std::string DisplayState::SetSwitch(std::string_view name, std::string_view value)
{
    const SwitchRow* row = FindSwitch(name);
    if (!row)
        return "unknown switch \"" + std::string(name) + "\"";
    // The change is made to a copy, so a refused value leaves every switch as it was.
    DisplaySwitches changed = switches_;
    if (!row->set(changed, value))
        return std::string(row->name) + " takes " + row->values;
    switches_ = changed;
    // If the switch change stops the current mode being offered, for example when an added
    // resolution is removed, the first offered mode is set instead.
    if (!Offers(data_.mode))
        SetMode(Modes().front());
    return {};
}

std::string DisplayState::Save() const
{
    std::ostringstream out;
    const win32::ScreenMode& m = data_.mode;
    // Load parses these exact formats, so any change here must be matched there.
    out << "mode=" << m.width << "," << m.height << "," << m.bitsPerPixel << "," << m.refreshRate << "\n";
    out << "view=" << data_.viewX << "," << data_.viewY << "\n";
    out << "blanked=" << (data_.blanked ? 1 : 0) << "\n";
    out << "power=" << data_.power << "\n";
    out << "cursor=" << data_.cursor.size << "," << Hex(data_.cursor.colors.data(), 6) << "\n";
    out << "shown-cursor=" << data_.shownCursor.size << "," << Hex(data_.shownCursor.colors.data(), 6) << "\n";
    out << "ramp=" << Hex(data_.ramp.data(), 768) << "\n";
    out << "shown-ramp=" << Hex(data_.shownRamp.data(), 768) << "\n";
    for (const SwitchRow& row : kSwitches)
        out << "switch." << row.name << "=" << row.get(switches_) << "\n";
    return out.str();
}

bool DisplayState::Load(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        // A repeated key keeps its last value. Lines without '=' and unknown keys are ignored.
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    DisplayData data;
    DisplaySwitches switches;
    auto look = [&](const char* key, CursorLook& c) {
        const std::string& v = values[key];
        const size_t comma = v.find(',');
        return comma != std::string::npos && Number(std::string_view(v).substr(0, comma), c.size) &&
               FromHex(std::string_view(v).substr(comma + 1), c.colors.data(), 6);
    };
    unsigned w = 0, h = 0, bpp = 0, rate = 0, blanked = 0;
    int x = 0, y = 0;
    // Every data key is required. A missing one reads as empty text through operator[], and that
    // fails to parse. Missing switch keys keep their defaults.
    if (std::sscanf(values["mode"].c_str(), "%u,%u,%u,%u", &w, &h, &bpp, &rate) != 4 ||
        std::sscanf(values["view"].c_str(), "%d,%d", &x, &y) != 2 || !Number(values["blanked"], blanked) ||
        !Number(values["power"], data.power) || !look("cursor", data.cursor) ||
        !look("shown-cursor", data.shownCursor) || !FromHex(values["ramp"], data.ramp.data(), 768) ||
        !FromHex(values["shown-ramp"], data.shownRamp.data(), 768))
        return false;
    for (const SwitchRow& row : kSwitches)
        if (const auto it = values.find("switch." + std::string(row.name)); it != values.end() && !row.set(switches, it->second))
            return false;
    // The loaded mode is not checked against Offers. State is replaced only after every value has
    // parsed.
    data.mode = {w, h, bpp, rate};
    data.viewX = Clamp(x);
    data.viewY = Clamp(y);
    data.blanked = blanked != 0;
    data_ = data;
    switches_ = switches;
    return true;
}

win32::MonitorView DisplayState::Shown() const
{
    win32::MonitorView view;
    view.ramp = data_.shownRamp;
    view.viewX = data_.viewX;
    view.viewY = data_.viewY;
    // Any non-zero power state also shows as blanked.
    view.blanked = data_.blanked || data_.power != 0;
    view.hardwareCursor = true;
    view.cursorSize = data_.shownCursor.size;
    view.cursorColors = data_.shownCursor.colors;
    return view;
}

void DisplayState::Print(std::ostream& out) const
{
    // The size is printed in whole megabytes by integer division.
    out << "board " << profile_.name << " (" << ChipOf(profile_).name << ", " << profile_.frameBufferBytes / (1024 * 1024)
        << " MB, monitor " << profile_.refreshRate << " Hz)\n";
    out << "screen " << win32::DescribeScreenMode(data_.mode) << ", view " << data_.viewX << "," << data_.viewY << ", "
        << (data_.blanked ? "blanked" : "shown") << ", power " << data_.power << "\n";
    out << "cursor " << Look(data_.cursor) << "; shown " << Look(data_.shownCursor) << "\n";
    out << "ramp " << RampText(data_.ramp) << "; shown " << RampText(data_.shownRamp) << "\n";
    out << "mode table " << ModeTable().size() << " entries, rates";
    for (uint32_t rate : Rates())
        out << " " << rate;
    out << "\nswitches\n";
    for (const SwitchRow& row : kSwitches)
        out << "  " << row.name << "=" << row.get(switches_) << "\n";
}

void RegisterDisplayStandIn()
{
    win32::RegisterProductDisplay([](const std::string& boardKey) -> std::unique_ptr<win32::ProductDisplayDriver> {
        // An unknown board key gives no driver.
        const BoardProfile* profile = FindBoardProfile(boardKey);
        if (!profile)
            return nullptr;
        return std::make_unique<DisplayState>(*profile);
    });
}

std::optional<DisplayState> RootDisplayState()
{
    const BoardProfile* profile = FindBoardProfile(win32::CurrentRootFacts().board);
    // State is produced only for a known board while this product's screen driver is active.
    if (!profile || win32::ActiveScreenDriver() != win32::ScreenDriver::Product)
        return std::nullopt;
    DisplayState state(*profile);
    std::ifstream in(win32::StateDir() / "display-state.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A missing file reads as empty text. Load rejects that, so the result is nullopt.
    if (!state.Load(text.str()))
        return std::nullopt;
    return state;
}

} // namespace board
