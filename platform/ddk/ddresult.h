// Result codes returned by the HAL entry points, plus names for traces.
#pragma once

#include <array>
#include <cstdint>

using HRESULT = std::int32_t;

// HRESULTs are written as their unsigned bit patterns; the conversion keeps the bits.
constexpr HRESULT MakeDdResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

// Success is zero; every error below has its top bit set and is therefore negative as an HRESULT.
inline constexpr HRESULT DD_OK = 0;

// What a HAL callback returns to say whether it filled in ddRVal.
inline constexpr std::uint32_t DDHAL_DRIVER_NOTHANDLED = 0;
// Says only whether the callback filled in ddRVal; the real outcome is the HRESULT stored there.
inline constexpr std::uint32_t DDHAL_DRIVER_HANDLED = 1;

// The top bit of 0x80004005 makes the value negative once stored in a signed 32-bit HRESULT, so
// errors are compared by exact value rather than by sign tests on raw words.
inline constexpr HRESULT DDERR_GENERIC = MakeDdResult(0x80004005u);
inline constexpr HRESULT DDERR_INVALIDPARAMS = MakeDdResult(0x80070057u);
inline constexpr HRESULT DDERR_OUTOFMEMORY = MakeDdResult(0x8007000Eu);
inline constexpr HRESULT DDERR_UNSUPPORTED = MakeDdResult(0x80004001u);
inline constexpr HRESULT DDERR_CURRENTLYNOTAVAIL = MakeDdResult(0x88760028u);
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeDdResult(0x88760064u);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDdResult(0x88760091u);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDdResult(0x88760096u);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDdResult(0x887600FFu);
inline constexpr HRESULT DDERR_NORASTEROPHW = MakeDdResult(0x88760118u);
inline constexpr HRESULT DDERR_NOBLTHW = MakeDdResult(0x8876011Fu);
inline constexpr HRESULT DDERR_NOCOLORKEYHW = MakeDdResult(0x8876012Eu);
inline constexpr HRESULT DDERR_NOMIRRORHW = MakeDdResult(0x8876012Fu);
inline constexpr HRESULT DDERR_NOSTRETCHHW = MakeDdResult(0x88760136u);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDdResult(0x8876014Bu);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDdResult(0x8876017Cu);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDdResult(0x887601AEu);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDdResult(0x8876021Cu);
inline constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = MakeDdResult(0x88760219u);

// Direct3D HAL context answers.
inline constexpr HRESULT D3DHAL_CONTEXT_BAD = MakeDdResult(0x200u);
// Small positive codes (0x200 and 0x201), so they cannot collide with DD_OK or with any of the
// negative DDERR codes.
inline constexpr HRESULT D3DHAL_OUTOFCONTEXTS = MakeDdResult(0x201u);

// One code and its printable name; name points to a string literal with static storage.
struct DdResultEntry {
    HRESULT value;
    const char* name;
};

// The count must match the initializer. Too many initializers fail to compile. Too few would leave
// trailing entries value-initialized to {0, nullptr}, which would duplicate DD_OK and be caught by
// the distinctness assert below.
inline constexpr std::array<DdResultEntry, 22> kDdResultNames{{
    {DD_OK, "DD_OK"},
    {DDERR_GENERIC, "DDERR_GENERIC"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
    {DDERR_CURRENTLYNOTAVAIL, "DDERR_CURRENTLYNOTAVAIL"},
    {DDERR_INVALIDCAPS, "DDERR_INVALIDCAPS"},
    {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
    {DDERR_NOTFOUND, "DDERR_NOTFOUND"},
    {DDERR_NORASTEROPHW, "DDERR_NORASTEROPHW"},
    {DDERR_NOBLTHW, "DDERR_NOBLTHW"},
    {DDERR_NOCOLORKEYHW, "DDERR_NOCOLORKEYHW"},
    {DDERR_NOMIRRORHW, "DDERR_NOMIRRORHW"},
    {DDERR_NOSTRETCHHW, "DDERR_NOSTRETCHHW"},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING"},
    {DDERR_VERTICALBLANKINPROGRESS, "DDERR_VERTICALBLANKINPROGRESS"},
    {D3DHAL_CONTEXT_BAD, "D3DHAL_CONTEXT_BAD"},
    {D3DHAL_OUTOFCONTEXTS, "D3DHAL_OUTOFCONTEXTS"},
}};

// A name lookup must never be ambiguous, so every code has to be distinct.
constexpr bool DdResultNamesAreDistinct() {
    // Checks every unordered pair once: for 22 entries that is 22·21/2 = 231 comparisons, all done
    // at compile time.
    for (std::size_t i = 0; i < kDdResultNames.size(); ++i) {
        for (std::size_t j = i + 1; j < kDdResultNames.size(); ++j) {
            if (kDdResultNames[i].value == kDdResultNames[j].value) return false;
        }
    }
    return true;
}
// A duplicate code would make DdResultName return whichever entry comes first; this assert turns
// that into a build error instead.
static_assert(DdResultNamesAreDistinct());

// A linear scan that returns the first matching name. Any code not in the table, such as
// 0x88760001, gets the fixed "DDERR_<unknown>" text, never null.
constexpr const char* DdResultName(HRESULT result) {
    for (const DdResultEntry& entry : kDdResultNames) {
        if (entry.value == result) return entry.name;
    }
    return "DDERR_<unknown>";
}
