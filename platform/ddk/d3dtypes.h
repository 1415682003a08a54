// The execute-buffer state record and the render-state types and values the driver handles,
// with name tables for traces and reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// One state change of an execute buffer: a render-state type and its argument.
struct D3DSTATE {
    // Looked up by number in kD3DRenderStateNames; a value above D3DSTATE_OVERRIDE_BIAS is instead
    // read as an override of render state (value minus 256), as FormatD3DState does.
    std::uint32_t dwStateType;
    // Either an enumerated value, whose name table D3DRenderStateValueNames picks by state type,
    // or a plain number such as a colour; for an override, any non-zero value means on.
    std::uint32_t dwArg;
};
// Eight bytes with no padding, so a run of state records is walked by stepping eight bytes at a
// time.
static_assert(sizeof(D3DSTATE) == 8);

// The head of one instruction of an execute buffer: wCount records of bSize bytes follow.
struct D3DINSTRUCTION {
    // One of the D3DOP_ codes below; it decides what kind of record follows the head.
    std::uint8_t bOpcode;
    // Byte size of each following record; the whole instruction spans 4 + bSize * wCount bytes, so
    // two 8-byte triangles take 4 + 16 = 20 bytes and the next head starts there.
    std::uint8_t bSize;
    std::uint16_t wCount;
};
// The head is four bytes, which the size arithmetic above counts on.
static_assert(sizeof(D3DINSTRUCTION) == 4);

// Codes for bOpcode; numbers between them have no constant in this header.
inline constexpr std::uint8_t D3DOP_POINT = 1;
inline constexpr std::uint8_t D3DOP_LINE = 2;
inline constexpr std::uint8_t D3DOP_TRIANGLE = 3;
// Its records are D3DSTATE entries, so bSize is 8 for this opcode.
inline constexpr std::uint8_t D3DOP_STATERENDER = 8;
inline constexpr std::uint8_t D3DOP_EXIT = 11;

// A transformed and lit vertex: screen position, depth in 0..1, 1/w, colours 0xAARRGGBB (the
// specular colour's top byte is the vertex fog) and texture coordinates.
struct D3DTLVERTEX {
    float sx;
    float sy;
    float sz;
    float rhw;
    std::uint32_t color;
    // The fog byte is specular >> 24, so 0x80FFFFFF carries a fog value of 0x80 with a white
    // specular colour.
    std::uint32_t specular;
    float tu;
    float tv;
};
// Eight 4-byte fields make 32 bytes, so vertex i starts at byte 32 * i of the vertex array.
static_assert(sizeof(D3DTLVERTEX) == 32);
// The two colour words follow the four floats at 16 and 20, and tu and tv sit at 24 and 28.
static_assert(offsetof(D3DTLVERTEX, color) == 16);
static_assert(offsetof(D3DTLVERTEX, tv) == 28);

// Primitive records: indices into the instruction's vertex array.
struct D3DTRIANGLE {
    // An index counts vertices by position in the vertex array, so 0 is the first D3DTLVERTEX.
    std::uint16_t wV1;
    std::uint16_t wV2;
    std::uint16_t wV3;
    std::uint16_t wFlags; // edge and strip hints; not used for drawing
};
// Eight bytes, the bSize a D3DOP_TRIANGLE instruction gives its records.
static_assert(sizeof(D3DTRIANGLE) == 8);

struct D3DLINE {
    std::uint16_t wV1;
    std::uint16_t wV2;
};
// Four bytes per line record.
static_assert(sizeof(D3DLINE) == 4);

struct D3DPOINT {
    std::uint16_t wCount;
    std::uint16_t wFirst;
};
// Four bytes, the same size as D3DLINE.
static_assert(sizeof(D3DPOINT) == 4);

// Signed corners, so an extent may reach left of or above the origin.
struct D3DRECT {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;
};

// The visibility status an instruction reports back.
struct D3DSTATUS {
    std::uint32_t dwFlags;
    std::uint32_t dwStatus;
    // Sixteen bytes, bringing D3DSTATUS to 24 with the two words before it.
    D3DRECT drExtent;
};
static_assert(sizeof(D3DSTATUS) == 24);

// A single high bit, so it can be ORed with other status bits and tested with &.
inline constexpr std::uint32_t D3DSTATUS_ZNOTVISIBLE = 0x01000000;

// A state type of D3DSTATE_OVERRIDE_BIAS + n locks (dwArg non-zero) or unlocks render state n.
inline constexpr std::uint32_t D3DSTATE_OVERRIDE_BIAS = 256;

// --- D3DRENDERSTATETYPE --------------------------------------------------------------------------

inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREHANDLE = 1;
// Each number is a dwStateType value of a D3DSTATE and a key of kD3DRenderStateNames.
inline constexpr std::uint32_t D3DRENDERSTATE_ANTIALIAS = 2;
inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREADDRESS = 3;
inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4;
inline constexpr std::uint32_t D3DRENDERSTATE_WRAPU = 5;
inline constexpr std::uint32_t D3DRENDERSTATE_WRAPV = 6;
inline constexpr std::uint32_t D3DRENDERSTATE_ZENABLE = 7;
inline constexpr std::uint32_t D3DRENDERSTATE_FILLMODE = 8;
inline constexpr std::uint32_t D3DRENDERSTATE_SHADEMODE = 9;
inline constexpr std::uint32_t D3DRENDERSTATE_LINEPATTERN = 10;
inline constexpr std::uint32_t D3DRENDERSTATE_MONOENABLE = 11;
inline constexpr std::uint32_t D3DRENDERSTATE_ROP2 = 12;
inline constexpr std::uint32_t D3DRENDERSTATE_PLANEMASK = 13;
inline constexpr std::uint32_t D3DRENDERSTATE_ZWRITEENABLE = 14;
inline constexpr std::uint32_t D3DRENDERSTATE_ALPHATESTENABLE = 15;
inline constexpr std::uint32_t D3DRENDERSTATE_LASTPIXEL = 16;
inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREMAG = 17;
inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREMIN = 18;
inline constexpr std::uint32_t D3DRENDERSTATE_SRCBLEND = 19;
inline constexpr std::uint32_t D3DRENDERSTATE_DESTBLEND = 20;
inline constexpr std::uint32_t D3DRENDERSTATE_TEXTUREMAPBLEND = 21;
inline constexpr std::uint32_t D3DRENDERSTATE_CULLMODE = 22;
inline constexpr std::uint32_t D3DRENDERSTATE_ZFUNC = 23;
inline constexpr std::uint32_t D3DRENDERSTATE_ALPHAREF = 24;
inline constexpr std::uint32_t D3DRENDERSTATE_ALPHAFUNC = 25;
inline constexpr std::uint32_t D3DRENDERSTATE_DITHERENABLE = 26;
inline constexpr std::uint32_t D3DRENDERSTATE_ALPHABLENDENABLE = 27;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGENABLE = 28;
inline constexpr std::uint32_t D3DRENDERSTATE_SPECULARENABLE = 29;
inline constexpr std::uint32_t D3DRENDERSTATE_ZVISIBLE = 30;
inline constexpr std::uint32_t D3DRENDERSTATE_SUBPIXEL = 31;
inline constexpr std::uint32_t D3DRENDERSTATE_SUBPIXELX = 32;
inline constexpr std::uint32_t D3DRENDERSTATE_STIPPLEDALPHA = 33;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGCOLOR = 34;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGTABLEMODE = 35;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGTABLESTART = 36;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGTABLEEND = 37;
inline constexpr std::uint32_t D3DRENDERSTATE_FOGTABLEDENSITY = 38;
inline constexpr std::uint32_t D3DRENDERSTATE_STIPPLEENABLE = 39;
// Only 64 to 71 have names in kD3DRenderStateNames, so rows 08 to 31 (72 to 95) print as their
// decimal number.
inline constexpr std::uint32_t D3DRENDERSTATE_STIPPLEPATTERN00 = 64; // rows 00 to 31 follow one by one
inline constexpr std::uint32_t D3DRENDERSTATE_STIPPLEPATTERN07 = 71;

// A number-to-name pair for traces; tables of them spell enumerated values.
struct ValueName {
    // Compared for equality only; when two entries share a value, the first one in the table wins.
    std::uint32_t value;
    const char* name;
};

// The name of `value` in `names`, or its number in decimal.
inline std::string NameOfValue(std::uint32_t value, std::span<const ValueName> names)
{
    // Linear scan in table order; the largest table here has 47 entries.
    for (const ValueName& v : names)
        if (v.value == value)
            return v.name;
    // Fallback for unnamed numbers, e.g. 50 becomes "50", so they still show in traces.
    return std::to_string(value);
}

// States 1 to 39 plus stipple rows 64 to 71; the count 47 must equal the entries listed: more
// fails to compile, fewer leaves trailing entries with value 0 and a null name.
inline constexpr std::array<ValueName, 47> kD3DRenderStateNames{{
    {D3DRENDERSTATE_TEXTUREHANDLE, "TEXTUREHANDLE"},
    {D3DRENDERSTATE_ANTIALIAS, "ANTIALIAS"},
    {D3DRENDERSTATE_TEXTUREADDRESS, "TEXTUREADDRESS"},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, "TEXTUREPERSPECTIVE"},
    {D3DRENDERSTATE_WRAPU, "WRAPU"},
    {D3DRENDERSTATE_WRAPV, "WRAPV"},
    {D3DRENDERSTATE_ZENABLE, "ZENABLE"},
    {D3DRENDERSTATE_FILLMODE, "FILLMODE"},
    {D3DRENDERSTATE_SHADEMODE, "SHADEMODE"},
    {D3DRENDERSTATE_LINEPATTERN, "LINEPATTERN"},
    {D3DRENDERSTATE_MONOENABLE, "MONOENABLE"},
    {D3DRENDERSTATE_ROP2, "ROP2"},
    {D3DRENDERSTATE_PLANEMASK, "PLANEMASK"},
    {D3DRENDERSTATE_ZWRITEENABLE, "ZWRITEENABLE"},
    {D3DRENDERSTATE_ALPHATESTENABLE, "ALPHATESTENABLE"},
    {D3DRENDERSTATE_LASTPIXEL, "LASTPIXEL"},
    {D3DRENDERSTATE_TEXTUREMAG, "TEXTUREMAG"},
    {D3DRENDERSTATE_TEXTUREMIN, "TEXTUREMIN"},
    {D3DRENDERSTATE_SRCBLEND, "SRCBLEND"},
    {D3DRENDERSTATE_DESTBLEND, "DESTBLEND"},
    {D3DRENDERSTATE_TEXTUREMAPBLEND, "TEXTUREMAPBLEND"},
    {D3DRENDERSTATE_CULLMODE, "CULLMODE"},
    {D3DRENDERSTATE_ZFUNC, "ZFUNC"},
    {D3DRENDERSTATE_ALPHAREF, "ALPHAREF"},
    {D3DRENDERSTATE_ALPHAFUNC, "ALPHAFUNC"},
    {D3DRENDERSTATE_DITHERENABLE, "DITHERENABLE"},
    {D3DRENDERSTATE_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
    {D3DRENDERSTATE_FOGENABLE, "FOGENABLE"},
    {D3DRENDERSTATE_SPECULARENABLE, "SPECULARENABLE"},
    {D3DRENDERSTATE_ZVISIBLE, "ZVISIBLE"},
    {D3DRENDERSTATE_SUBPIXEL, "SUBPIXEL"},
    {D3DRENDERSTATE_SUBPIXELX, "SUBPIXELX"},
    {D3DRENDERSTATE_STIPPLEDALPHA, "STIPPLEDALPHA"},
    {D3DRENDERSTATE_FOGCOLOR, "FOGCOLOR"},
    {D3DRENDERSTATE_FOGTABLEMODE, "FOGTABLEMODE"},
    {D3DRENDERSTATE_FOGTABLESTART, "FOGTABLESTART"},
    {D3DRENDERSTATE_FOGTABLEEND, "FOGTABLEEND"},
    {D3DRENDERSTATE_FOGTABLEDENSITY, "FOGTABLEDENSITY"},
    {D3DRENDERSTATE_STIPPLEENABLE, "STIPPLEENABLE"},
    {64, "STIPPLEPATTERN00"},
    {65, "STIPPLEPATTERN01"},
    {66, "STIPPLEPATTERN02"},
    {67, "STIPPLEPATTERN03"},
    {68, "STIPPLEPATTERN04"},
    {69, "STIPPLEPATTERN05"},
    {70, "STIPPLEPATTERN06"},
    {71, "STIPPLEPATTERN07"},
}};

// --- values of the render states ------------------------------------------------------------------

inline constexpr std::uint32_t D3DBLEND_ZERO = 1;
// Blend factors start at 1; 0 has no entry and prints as "0".
inline constexpr std::uint32_t D3DBLEND_ONE = 2;
inline constexpr std::uint32_t D3DBLEND_SRCCOLOR = 3;
inline constexpr std::uint32_t D3DBLEND_INVSRCCOLOR = 4;
inline constexpr std::uint32_t D3DBLEND_SRCALPHA = 5;
inline constexpr std::uint32_t D3DBLEND_INVSRCALPHA = 6;
inline constexpr std::uint32_t D3DBLEND_DESTALPHA = 7;
inline constexpr std::uint32_t D3DBLEND_INVDESTALPHA = 8;
inline constexpr std::uint32_t D3DBLEND_DESTCOLOR = 9;
inline constexpr std::uint32_t D3DBLEND_INVDESTCOLOR = 10;
inline constexpr std::uint32_t D3DBLEND_SRCALPHASAT = 11;

// One table serves both SRCBLEND and DESTBLEND through D3DRenderStateValueNames.
inline constexpr std::array<ValueName, 11> kD3DBlendNames{{
    {D3DBLEND_ZERO, "ZERO"},
    {D3DBLEND_ONE, "ONE"},
    {D3DBLEND_SRCCOLOR, "SRCCOLOR"},
    {D3DBLEND_INVSRCCOLOR, "INVSRCCOLOR"},
    {D3DBLEND_SRCALPHA, "SRCALPHA"},
    {D3DBLEND_INVSRCALPHA, "INVSRCALPHA"},
    {D3DBLEND_DESTALPHA, "DESTALPHA"},
    {D3DBLEND_INVDESTALPHA, "INVDESTALPHA"},
    {D3DBLEND_DESTCOLOR, "DESTCOLOR"},
    {D3DBLEND_INVDESTCOLOR, "INVDESTCOLOR"},
    {D3DBLEND_SRCALPHASAT, "SRCALPHASAT"},
}};

// Comparison functions, shared by ZFUNC and ALPHAFUNC.
inline constexpr std::uint32_t D3DCMP_NEVER = 1;
inline constexpr std::uint32_t D3DCMP_LESS = 2;
inline constexpr std::uint32_t D3DCMP_EQUAL = 3;
inline constexpr std::uint32_t D3DCMP_LESSEQUAL = 4;
inline constexpr std::uint32_t D3DCMP_GREATER = 5;
inline constexpr std::uint32_t D3DCMP_NOTEQUAL = 6;
inline constexpr std::uint32_t D3DCMP_GREATEREQUAL = 7;
inline constexpr std::uint32_t D3DCMP_ALWAYS = 8;

inline constexpr std::array<ValueName, 8> kD3DCmpFuncNames{{
    {D3DCMP_NEVER, "NEVER"},
    {D3DCMP_LESS, "LESS"},
    {D3DCMP_EQUAL, "EQUAL"},
    {D3DCMP_LESSEQUAL, "LESSEQUAL"},
    {D3DCMP_GREATER, "GREATER"},
    {D3DCMP_NOTEQUAL, "NOTEQUAL"},
    {D3DCMP_GREATEREQUAL, "GREATEREQUAL"},
    {D3DCMP_ALWAYS, "ALWAYS"},
}};

// Values of CULLMODE.
inline constexpr std::uint32_t D3DCULL_NONE = 1;
inline constexpr std::uint32_t D3DCULL_CW = 2;
inline constexpr std::uint32_t D3DCULL_CCW = 3;

inline constexpr std::array<ValueName, 3> kD3DCullNames{{
    {D3DCULL_NONE, "NONE"},
    {D3DCULL_CW, "CW"},
    {D3DCULL_CCW, "CCW"},
}};

// Values of FILLMODE.
inline constexpr std::uint32_t D3DFILL_POINT = 1;
inline constexpr std::uint32_t D3DFILL_WIREFRAME = 2;
inline constexpr std::uint32_t D3DFILL_SOLID = 3;

inline constexpr std::array<ValueName, 3> kD3DFillModeNames{{
    {D3DFILL_POINT, "POINT"},
    {D3DFILL_WIREFRAME, "WIREFRAME"},
    {D3DFILL_SOLID, "SOLID"},
}};

// Values of SHADEMODE.
inline constexpr std::uint32_t D3DSHADE_FLAT = 1;
inline constexpr std::uint32_t D3DSHADE_GOURAUD = 2;
inline constexpr std::uint32_t D3DSHADE_PHONG = 3;

inline constexpr std::array<ValueName, 3> kD3DShadeModeNames{{
    {D3DSHADE_FLAT, "FLAT"},
    {D3DSHADE_GOURAUD, "GOURAUD"},
    {D3DSHADE_PHONG, "PHONG"},
}};

// One filter table serves both TEXTUREMAG and TEXTUREMIN.
inline constexpr std::uint32_t D3DFILTER_NEAREST = 1;
inline constexpr std::uint32_t D3DFILTER_LINEAR = 2;
inline constexpr std::uint32_t D3DFILTER_MIPNEAREST = 3;
inline constexpr std::uint32_t D3DFILTER_MIPLINEAR = 4;
inline constexpr std::uint32_t D3DFILTER_LINEARMIPNEAREST = 5;
inline constexpr std::uint32_t D3DFILTER_LINEARMIPLINEAR = 6;

inline constexpr std::array<ValueName, 6> kD3DTextureFilterNames{{
    {D3DFILTER_NEAREST, "NEAREST"},
    {D3DFILTER_LINEAR, "LINEAR"},
    {D3DFILTER_MIPNEAREST, "MIPNEAREST"},
    {D3DFILTER_MIPLINEAR, "MIPLINEAR"},
    {D3DFILTER_LINEARMIPNEAREST, "LINEARMIPNEAREST"},
    {D3DFILTER_LINEARMIPLINEAR, "LINEARMIPLINEAR"},
}};

// Values of TEXTUREMAPBLEND.
inline constexpr std::uint32_t D3DTBLEND_DECAL = 1;
inline constexpr std::uint32_t D3DTBLEND_MODULATE = 2;
inline constexpr std::uint32_t D3DTBLEND_DECALALPHA = 3;
inline constexpr std::uint32_t D3DTBLEND_MODULATEALPHA = 4;
inline constexpr std::uint32_t D3DTBLEND_DECALMASK = 5;
inline constexpr std::uint32_t D3DTBLEND_MODULATEMASK = 6;
inline constexpr std::uint32_t D3DTBLEND_COPY = 7;

inline constexpr std::array<ValueName, 7> kD3DTextureBlendNames{{
    {D3DTBLEND_DECAL, "DECAL"},
    {D3DTBLEND_MODULATE, "MODULATE"},
    {D3DTBLEND_DECALALPHA, "DECALALPHA"},
    {D3DTBLEND_MODULATEALPHA, "MODULATEALPHA"},
    {D3DTBLEND_DECALMASK, "DECALMASK"},
    {D3DTBLEND_MODULATEMASK, "MODULATEMASK"},
    {D3DTBLEND_COPY, "COPY"},
}};

// Values of TEXTUREADDRESS; WRAPU and WRAPV have no value table, so their arguments print as
// numbers.
inline constexpr std::uint32_t D3DTADDRESS_WRAP = 1;
inline constexpr std::uint32_t D3DTADDRESS_MIRROR = 2;
inline constexpr std::uint32_t D3DTADDRESS_CLAMP = 3;

inline constexpr std::array<ValueName, 3> kD3DTextureAddressNames{{
    {D3DTADDRESS_WRAP, "WRAP"},
    {D3DTADDRESS_MIRROR, "MIRROR"},
    {D3DTADDRESS_CLAMP, "CLAMP"},
}};

// The value table of a render state whose argument is enumerated; empty for the others.
inline std::span<const ValueName> D3DRenderStateValueNames(std::uint32_t type)
{
    // Several states share one table; any type not listed here falls to the default and gets no
    // names for its argument.
    switch (type) {
    case D3DRENDERSTATE_SRCBLEND:
    case D3DRENDERSTATE_DESTBLEND: return kD3DBlendNames;
    case D3DRENDERSTATE_ZFUNC:
    case D3DRENDERSTATE_ALPHAFUNC: return kD3DCmpFuncNames;
    case D3DRENDERSTATE_CULLMODE: return kD3DCullNames;
    case D3DRENDERSTATE_FILLMODE: return kD3DFillModeNames;
    case D3DRENDERSTATE_SHADEMODE: return kD3DShadeModeNames;
    case D3DRENDERSTATE_TEXTUREMAG:
    case D3DRENDERSTATE_TEXTUREMIN: return kD3DTextureFilterNames;
    case D3DRENDERSTATE_TEXTUREMAPBLEND: return kD3DTextureBlendNames;
    case D3DRENDERSTATE_TEXTUREADDRESS: return kD3DTextureAddressNames;
    // The empty span is the case FormatD3DState tests with values.empty() to switch to numeric
    // output.
    default: return {};
    }
}

// "SHADEMODE GOURAUD", "FOGCOLOR 0x80112233", "override ZENABLE on": one state record for traces.
inline std::string FormatD3DState(const D3DSTATE& s)
{
    // State types above the bias are overrides: 263 (256 + 7) prints as "override ZENABLE on" or
    // "off" by whether dwArg is non-zero.
    if (s.dwStateType > D3DSTATE_OVERRIDE_BIAS)
        return "override " + NameOfValue(s.dwStateType - D3DSTATE_OVERRIDE_BIAS, kD3DRenderStateNames) +
               (s.dwArg ? " on" : " off");
    // The tables are inline constexpr arrays with static storage, so the span stays valid after
    // the call.
    const std::span<const ValueName> values = D3DRenderStateValueNames(s.dwStateType);
    std::string arg;
    if (!values.empty()) {
        arg = NameOfValue(s.dwArg, values);
    } else {
        // Room for "0x", eight hex digits and the terminator, with bytes to spare.
        char hex[16];
        // Small arguments read better in decimal: 5 prints "5", 10 prints "0xA", and 0x80112233
        // prints "0x80112233" with uppercase digits.
        std::snprintf(hex, sizeof hex, s.dwArg < 10 ? "%u" : "0x%X", static_cast<unsigned>(s.dwArg));
        arg = hex;
    }
    // The type takes the same lookup, so an unnamed type such as 50 with argument 3 gives "50 3".
    return NameOfValue(s.dwStateType, kD3DRenderStateNames) + " " + arg;
}
