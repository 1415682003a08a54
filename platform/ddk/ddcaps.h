// Capability words, pixel formats and the core caps record the HAL reports.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// These records are copied byte for byte onto a little-endian bus.
static_assert(std::endian::native == std::endian::little);

// A bit, or a group of bits, with its trace name; FormatFlags skips entries whose bit is 0.
struct FlagName {
    std::uint32_t bit;
    const char* name;
};

// Spells a flags word as "NAME|NAME|0x..." for traces; bits without a name are kept as hex.
inline std::string FormatFlags(std::uint32_t word, std::span<const FlagName> names) {
    // Zero prints "0" rather than an empty string.
    if (word == 0) return "0";
    std::string text;
    std::uint32_t rest = word;
    for (const FlagName& flag : names) {
        // An entry matches only when all of its bits are still set; clearing them from rest keeps
        // a later overlapping entry from naming the same bits again.
        if (flag.bit != 0 && (rest & flag.bit) == flag.bit) {
            if (!text.empty()) text += '|';
            text += flag.name;
            rest &= ~flag.bit;
        }
    }
    // Bits no entry covered stay visible: 0x80000041 with kDdpfNames gives
    // "DDPF_ALPHAPIXELS|DDPF_RGB|0x80000000".
    if (rest != 0) {
        // "0x", up to eight digits and the terminator fill exactly 11 bytes.
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(rest));
        if (!text.empty()) text += '|';
        text += hex;
    }
    return text;
}

// Takes the std::array itself so N comes from the table; constexpr, so the static_asserts after
// the tables can call it at compile time.
template <std::size_t N>
constexpr std::uint32_t OrOfFlags(const std::array<FlagName, N>& names) {
    std::uint32_t all = 0;
    // Plain OR, so bits that appear in more than one entry count once.
    for (const FlagName& flag : names) all |= flag.bit;
    return all;
}

// Pixel format flags.
inline constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1;
// Each flag is one bit; bits between them, such as 0x10, have no name here and print as hex.
inline constexpr std::uint32_t DDPF_ALPHA = 0x2;
inline constexpr std::uint32_t DDPF_FOURCC = 0x4;
inline constexpr std::uint32_t DDPF_PALETTEINDEXED4 = 0x8;
inline constexpr std::uint32_t DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr std::uint32_t DDPF_RGB = 0x40;
inline constexpr std::uint32_t DDPF_ZBUFFER = 0x400;

// Names for DDPIXELFORMAT::dwFlags; table order is the order names appear in FormatFlags output.
inline constexpr std::array<FlagName, 7> kDdpfNames{{
    {DDPF_ALPHAPIXELS, "DDPF_ALPHAPIXELS"},
    {DDPF_ALPHA, "DDPF_ALPHA"},
    {DDPF_FOURCC, "DDPF_FOURCC"},
    {DDPF_PALETTEINDEXED4, "DDPF_PALETTEINDEXED4"},
    {DDPF_PALETTEINDEXED8, "DDPF_PALETTEINDEXED8"},
    {DDPF_RGB, "DDPF_RGB"},
    {DDPF_ZBUFFER, "DDPF_ZBUFFER"},
}};

// Driver capability bits (DDCORECAPS::dwCaps, also dwSVBCaps and friends).
inline constexpr std::uint32_t DDCAPS_3D = 0x1;
// Each constant is one bit; the table below lists all twelve.
inline constexpr std::uint32_t DDCAPS_BLT = 0x40;
inline constexpr std::uint32_t DDCAPS_BLTQUEUE = 0x80;
inline constexpr std::uint32_t DDCAPS_BLTFOURCC = 0x100;
inline constexpr std::uint32_t DDCAPS_BLTSTRETCH = 0x200;
inline constexpr std::uint32_t DDCAPS_GDI = 0x400;
inline constexpr std::uint32_t DDCAPS_READSCANLINE = 0x20000;
inline constexpr std::uint32_t DDCAPS_COLORKEY = 0x400000;
inline constexpr std::uint32_t DDCAPS_ALPHA = 0x800000;
inline constexpr std::uint32_t DDCAPS_BLTCOLORFILL = 0x4000000;
inline constexpr std::uint32_t DDCAPS_BLTDEPTHFILL = 0x10000000;
inline constexpr std::uint32_t DDCAPS_CANBLTSYSMEM = 0x80000000;

// Lists every cap bit the driver reports; the static_assert after it compares the OR of this table
// with that word, so adding or dropping an entry fails the build until the word changes too.
inline constexpr std::array<FlagName, 12> kDdCapsNames{{
    {DDCAPS_3D, "DDCAPS_3D"},
    {DDCAPS_BLT, "DDCAPS_BLT"},
    {DDCAPS_BLTQUEUE, "DDCAPS_BLTQUEUE"},
    {DDCAPS_BLTFOURCC, "DDCAPS_BLTFOURCC"},
    {DDCAPS_BLTSTRETCH, "DDCAPS_BLTSTRETCH"},
    {DDCAPS_GDI, "DDCAPS_GDI"},
    {DDCAPS_READSCANLINE, "DDCAPS_READSCANLINE"},
    {DDCAPS_COLORKEY, "DDCAPS_COLORKEY"},
    {DDCAPS_ALPHA, "DDCAPS_ALPHA"},
    {DDCAPS_BLTCOLORFILL, "DDCAPS_BLTCOLORFILL"},
    {DDCAPS_BLTDEPTHFILL, "DDCAPS_BLTDEPTHFILL"},
    {DDCAPS_CANBLTSYSMEM, "DDCAPS_CANBLTSYSMEM"},
}};
// The driver's capability table reports exactly this word.
static_assert(OrOfFlags(kDdCapsNames) == 0x94C207C1u);

// Bits of dwCaps2.
inline constexpr std::uint32_t DDCAPS2_NONLOCALVIDMEM = 0x200;
inline constexpr std::uint32_t DDCAPS2_NOPAGELOCKREQUIRED = 0x800;

// Trace names for dwCaps2.
inline constexpr std::array<FlagName, 2> kDdCaps2Names{{
    {DDCAPS2_NONLOCALVIDMEM, "DDCAPS2_NONLOCALVIDMEM"},
    {DDCAPS2_NOPAGELOCKREQUIRED, "DDCAPS2_NOPAGELOCKREQUIRED"},
}};

// Colour key capability bits.
inline constexpr std::uint32_t DDCKEYCAPS_SRCBLT = 0x200;
// Only the three source-blit colour key bits are named.
inline constexpr std::uint32_t DDCKEYCAPS_SRCBLTCLRSPACE = 0x400;
inline constexpr std::uint32_t DDCKEYCAPS_SRCBLTCLRSPACEYUV = 0x800;

// Trace names for the colour key caps word.
inline constexpr std::array<FlagName, 3> kDdCKeyCapsNames{{
    {DDCKEYCAPS_SRCBLT, "DDCKEYCAPS_SRCBLT"},
    {DDCKEYCAPS_SRCBLTCLRSPACE, "DDCKEYCAPS_SRCBLTCLRSPACE"},
    {DDCKEYCAPS_SRCBLTCLRSPACEYUV, "DDCKEYCAPS_SRCBLTCLRSPACEYUV"},
}};

// Blit effect capability bits: mirroring and per-axis scaling.
inline constexpr std::uint32_t DDFXCAPS_BLTMIRRORLEFTRIGHT = 0x40;
inline constexpr std::uint32_t DDFXCAPS_BLTMIRRORUPDOWN = 0x80;
inline constexpr std::uint32_t DDFXCAPS_BLTSHRINKX = 0x400;
inline constexpr std::uint32_t DDFXCAPS_BLTSHRINKXN = 0x800;
inline constexpr std::uint32_t DDFXCAPS_BLTSHRINKY = 0x1000;
inline constexpr std::uint32_t DDFXCAPS_BLTSHRINKYN = 0x2000;
inline constexpr std::uint32_t DDFXCAPS_BLTSTRETCHX = 0x4000;
inline constexpr std::uint32_t DDFXCAPS_BLTSTRETCHXN = 0x8000;
inline constexpr std::uint32_t DDFXCAPS_BLTSTRETCHY = 0x10000;
inline constexpr std::uint32_t DDFXCAPS_BLTSTRETCHYN = 0x20000;

// All ten effect bits; the static_assert after the table pins their OR, so this list and the
// reported word must change together.
inline constexpr std::array<FlagName, 10> kDdFxCapsNames{{
    {DDFXCAPS_BLTMIRRORLEFTRIGHT, "DDFXCAPS_BLTMIRRORLEFTRIGHT"},
    {DDFXCAPS_BLTMIRRORUPDOWN, "DDFXCAPS_BLTMIRRORUPDOWN"},
    {DDFXCAPS_BLTSHRINKX, "DDFXCAPS_BLTSHRINKX"},
    {DDFXCAPS_BLTSHRINKXN, "DDFXCAPS_BLTSHRINKXN"},
    {DDFXCAPS_BLTSHRINKY, "DDFXCAPS_BLTSHRINKY"},
    {DDFXCAPS_BLTSHRINKYN, "DDFXCAPS_BLTSHRINKYN"},
    {DDFXCAPS_BLTSTRETCHX, "DDFXCAPS_BLTSTRETCHX"},
    {DDFXCAPS_BLTSTRETCHXN, "DDFXCAPS_BLTSTRETCHXN"},
    {DDFXCAPS_BLTSTRETCHY, "DDFXCAPS_BLTSTRETCHY"},
    {DDFXCAPS_BLTSTRETCHYN, "DDFXCAPS_BLTSTRETCHYN"},
}};
// Mirror in both directions plus every shrink/stretch form is the word the driver reports.
static_assert(OrOfFlags(kDdFxCapsNames) == 0x3FCC0u);

// Surface capability bits (DDSCAPS::dwCaps).
inline constexpr std::uint32_t DDSCAPS_ALPHA = 0x2;
// Surface cap bits, the word held in DDSCAPS::dwCaps.
inline constexpr std::uint32_t DDSCAPS_BACKBUFFER = 0x4;
inline constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8;
inline constexpr std::uint32_t DDSCAPS_FLIP = 0x10;
inline constexpr std::uint32_t DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr std::uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr std::uint32_t DDSCAPS_OVERLAY = 0x80;
inline constexpr std::uint32_t DDSCAPS_PALETTE = 0x100;
inline constexpr std::uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr std::uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr std::uint32_t DDSCAPS_TEXTURE = 0x1000;
inline constexpr std::uint32_t DDSCAPS_3DDEVICE = 0x2000;
inline constexpr std::uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr std::uint32_t DDSCAPS_VISIBLE = 0x8000;
inline constexpr std::uint32_t DDSCAPS_WRITEONLY = 0x10000;
inline constexpr std::uint32_t DDSCAPS_ZBUFFER = 0x20000;
inline constexpr std::uint32_t DDSCAPS_OWNDC = 0x40000;
inline constexpr std::uint32_t DDSCAPS_LIVEVIDEO = 0x80000;
inline constexpr std::uint32_t DDSCAPS_HWCODEC = 0x100000;
inline constexpr std::uint32_t DDSCAPS_MODEX = 0x200000;
inline constexpr std::uint32_t DDSCAPS_MIPMAP = 0x400000;
inline constexpr std::uint32_t DDSCAPS_EXECUTEBUFFER = 0x800000; // a linear system-memory buffer of records
inline constexpr std::uint32_t DDSCAPS_ALLOCONLOAD = 0x4000000;
inline constexpr std::uint32_t DDSCAPS_VIDEOPORT = 0x8000000;
inline constexpr std::uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;
inline constexpr std::uint32_t DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// Names every DDSCAPS bit above; the assert after it ORs seven of them, 0x2 + 0x10 + 0x40 + 0x200
// + 0x1000 + 0x2000 + 0x20000 = 0x23252, into the advertised surface word.
inline constexpr std::array<FlagName, 26> kDdsCapsNames{{
    {DDSCAPS_ALPHA, "DDSCAPS_ALPHA"},
    {DDSCAPS_BACKBUFFER, "DDSCAPS_BACKBUFFER"},
    {DDSCAPS_COMPLEX, "DDSCAPS_COMPLEX"},
    {DDSCAPS_FLIP, "DDSCAPS_FLIP"},
    {DDSCAPS_FRONTBUFFER, "DDSCAPS_FRONTBUFFER"},
    {DDSCAPS_OFFSCREENPLAIN, "DDSCAPS_OFFSCREENPLAIN"},
    {DDSCAPS_OVERLAY, "DDSCAPS_OVERLAY"},
    {DDSCAPS_PALETTE, "DDSCAPS_PALETTE"},
    {DDSCAPS_PRIMARYSURFACE, "DDSCAPS_PRIMARYSURFACE"},
    {DDSCAPS_SYSTEMMEMORY, "DDSCAPS_SYSTEMMEMORY"},
    {DDSCAPS_TEXTURE, "DDSCAPS_TEXTURE"},
    {DDSCAPS_3DDEVICE, "DDSCAPS_3DDEVICE"},
    {DDSCAPS_VIDEOMEMORY, "DDSCAPS_VIDEOMEMORY"},
    {DDSCAPS_VISIBLE, "DDSCAPS_VISIBLE"},
    {DDSCAPS_WRITEONLY, "DDSCAPS_WRITEONLY"},
    {DDSCAPS_ZBUFFER, "DDSCAPS_ZBUFFER"},
    {DDSCAPS_OWNDC, "DDSCAPS_OWNDC"},
    {DDSCAPS_LIVEVIDEO, "DDSCAPS_LIVEVIDEO"},
    {DDSCAPS_HWCODEC, "DDSCAPS_HWCODEC"},
    {DDSCAPS_MODEX, "DDSCAPS_MODEX"},
    {DDSCAPS_MIPMAP, "DDSCAPS_MIPMAP"},
    {DDSCAPS_EXECUTEBUFFER, "DDSCAPS_EXECUTEBUFFER"},
    {DDSCAPS_ALLOCONLOAD, "DDSCAPS_ALLOCONLOAD"},
    {DDSCAPS_VIDEOPORT, "DDSCAPS_VIDEOPORT"},
    {DDSCAPS_LOCALVIDMEM, "DDSCAPS_LOCALVIDMEM"},
    {DDSCAPS_NONLOCALVIDMEM, "DDSCAPS_NONLOCALVIDMEM"},
}};
// The surface kinds the driver advertises in its core caps.
static_assert((DDSCAPS_ALPHA | DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE |
               DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER) == 0x23252u);

// Bit-depth masks used in the *BitDepths fields.
inline constexpr std::uint32_t DDBD_1 = 0x4000;
// Masks run downward: fewer bits per pixel take a higher mask bit, so 1 bit is 0x4000 and 32 bits
// is 0x100.
inline constexpr std::uint32_t DDBD_2 = 0x2000;
inline constexpr std::uint32_t DDBD_4 = 0x1000;
inline constexpr std::uint32_t DDBD_8 = 0x800;
inline constexpr std::uint32_t DDBD_16 = 0x400;
inline constexpr std::uint32_t DDBD_24 = 0x200;
inline constexpr std::uint32_t DDBD_32 = 0x100;

// Spells the *BitDepths fields, e.g. 0x500 prints "DDBD_16|DDBD_32".
inline constexpr std::array<FlagName, 7> kDdbdNames{{
    {DDBD_1, "DDBD_1"},
    {DDBD_2, "DDBD_2"},
    {DDBD_4, "DDBD_4"},
    {DDBD_8, "DDBD_8"},
    {DDBD_16, "DDBD_16"},
    {DDBD_24, "DDBD_24"},
    {DDBD_32, "DDBD_32"},
}};

struct DDPIXELFORMAT {
    // Byte size of the record, 32 by the assert below.
    std::uint32_t dwSize;
    // Holds DDPF_ bits, spelled by kDdpfNames.
    std::uint32_t dwFlags;
    std::uint32_t dwFourCC;
    std::uint32_t dwRGBBitCount;
    std::uint32_t dwRBitMask;
    std::uint32_t dwGBitMask;
    std::uint32_t dwBBitMask;
    std::uint32_t dwRGBAlphaBitMask;
};
// Eight 4-byte words with no padding; the record goes onto the bus byte for byte, so this layout
// must not change.
static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(offsetof(DDPIXELFORMAT, dwRGBBitCount) == 12);
static_assert(offsetof(DDPIXELFORMAT, dwRGBAlphaBitMask) == 28);

// A one-word record so it can sit inside DDCORECAPS at a fixed offset.
struct DDSCAPS {
    std::uint32_t dwCaps;
};
static_assert(sizeof(DDSCAPS) == 4);

// Each ROP array is eight 32-bit words, 256 bits in all.
inline constexpr std::size_t kDdRopWords = 8;

struct DDCORECAPS {
    // Byte size of the record, 0x13c (316) by the assert below.
    std::uint32_t dwSize;
    // The word whose bits kDdCapsNames spells.
    std::uint32_t dwCaps;
    std::uint32_t dwCaps2;
    std::uint32_t dwCKeyCaps;
    std::uint32_t dwFXCaps;
    std::uint32_t dwFXAlphaCaps;
    std::uint32_t dwPalCaps;
    std::uint32_t dwSVCaps;
    std::uint32_t dwAlphaBltConstBitDepths;
    std::uint32_t dwAlphaBltPixelBitDepths;
    std::uint32_t dwAlphaBltSurfaceBitDepths;
    std::uint32_t dwAlphaOverlayConstBitDepths;
    std::uint32_t dwAlphaOverlayPixelBitDepths;
    std::uint32_t dwAlphaOverlaySurfaceBitDepths;
    // DDBD_ masks, at offset 56.
    std::uint32_t dwZBufferBitDepths;
    std::uint32_t dwVidMemTotal;
    std::uint32_t dwVidMemFree;
    std::uint32_t dwMaxVisibleOverlays;
    std::uint32_t dwCurrVisibleOverlays;
    std::uint32_t dwNumFourCCCodes;
    std::uint32_t dwAlignBoundarySrc;
    std::uint32_t dwAlignSizeSrc;
    std::uint32_t dwAlignBoundaryDest;
    std::uint32_t dwAlignSizeDest;
    std::uint32_t dwAlignStrideAlign;
    // Starts at offset 100, right after 25 single words (25 * 4 = 100).
    std::uint32_t dwRops[kDdRopWords];
    // At 100 + 32 = 132, after the eight ROP words.
    DDSCAPS ddsCaps;
    std::uint32_t dwMinOverlayStretch;
    std::uint32_t dwMaxOverlayStretch;
    std::uint32_t dwMinLiveVideoStretch;
    std::uint32_t dwMaxLiveVideoStretch;
    std::uint32_t dwMinHwCodecStretch;
    std::uint32_t dwMaxHwCodecStretch;
    // Reserved words still occupy space and hold the later offsets in place.
    std::uint32_t dwReserved1;
    std::uint32_t dwReserved2;
    std::uint32_t dwReserved3;
    // At 172: 25 + 8 + 1 + 6 + 3 = 43 words before it.
    std::uint32_t dwSVBCaps;
    std::uint32_t dwSVBCKeyCaps;
    std::uint32_t dwSVBFXCaps;
    // The SVB, VSB and SSB groups each take three words plus eight ROP words, 44 bytes, so they
    // start at 172, 216 and 260.
    std::uint32_t dwSVBRops[kDdRopWords];
    std::uint32_t dwVSBCaps;
    std::uint32_t dwVSBCKeyCaps;
    std::uint32_t dwVSBFXCaps;
    std::uint32_t dwVSBRops[kDdRopWords];
    std::uint32_t dwSSBCaps;
    std::uint32_t dwSSBCKeyCaps;
    std::uint32_t dwSSBFXCaps;
    std::uint32_t dwSSBRops[kDdRopWords];
    // At 260 + 44 = 304.
    std::uint32_t dwMaxVideoPorts;
    std::uint32_t dwCurrVideoPorts;
    // The last word, at 312; 312 + 4 = 316 = 0x13c.
    std::uint32_t dwSVBCaps2;
};
// Adding, removing or resizing any field breaks at least one of these asserts, since the record
// goes onto the bus byte for byte.
static_assert(sizeof(DDCORECAPS) == 0x13c);
static_assert(offsetof(DDCORECAPS, dwZBufferBitDepths) == 56);
static_assert(offsetof(DDCORECAPS, dwVidMemTotal) == 60);
static_assert(offsetof(DDCORECAPS, dwRops) == 100);
static_assert(offsetof(DDCORECAPS, ddsCaps) == 132);
static_assert(offsetof(DDCORECAPS, dwSVBCaps) == 172);
static_assert(offsetof(DDCORECAPS, dwSVBRops) == 184);
static_assert(offsetof(DDCORECAPS, dwVSBCaps) == 216);
static_assert(offsetof(DDCORECAPS, dwSSBCaps) == 260);
static_assert(offsetof(DDCORECAPS, dwMaxVideoPorts) == 304);
static_assert(offsetof(DDCORECAPS, dwSVBCaps2) == 312);
