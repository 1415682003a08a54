/*
 * Table-driven tests of the DDK headers. They check that DdResultName names known bit patterns and
 * labels the rest unknown, and that FormatFlags spells a flag word in its table's order with
 * unmatched bits left as hex. They also check that the callback GUIDs are pairwise distinct under
 * operator==, and that DDHALINFO fields land at fixed byte offsets in the copied image. Each loop
 * streams the word or the field name on failure, so a failing row identifies itself.
 */
#include "platform/ddk/ddhal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <string>

namespace {

struct ResultCase {
    std::uint32_t bits;
    const char* name;
};

TEST(DdResultName, NamesKnownCodesAndFlagsUnknownOnes) {
    // The last two rows cover unknown codes: 0x88760001 shares the error prefix of known codes but
    // is not in the table, and 0x1 is neither DD_OK nor a D3DHAL answer.
    const ResultCase cases[] = {
        {0x00000000u, "DD_OK"},
        {0x80004005u, "DDERR_GENERIC"},
        {0x80070057u, "DDERR_INVALIDPARAMS"},
        {0x8007000Eu, "DDERR_OUTOFMEMORY"},
        {0x80004001u, "DDERR_UNSUPPORTED"},
        {0x88760028u, "DDERR_CURRENTLYNOTAVAIL"},
        {0x8876021Cu, "DDERR_WASSTILLDRAWING"},
        {0x88760219u, "DDERR_VERTICALBLANKINPROGRESS"},
        {0x8876017Cu, "DDERR_OUTOFVIDEOMEMORY"},
        {0x88760091u, "DDERR_INVALIDPIXELFORMAT"},
        {0x8876014Bu, "DDERR_NOTFLIPPABLE"},
        {0x887601AEu, "DDERR_SURFACEBUSY"},
        {0x88760136u, "DDERR_NOSTRETCHHW"},
        {0x887600FFu, "DDERR_NOTFOUND"},
        {0x88760001u, "DDERR_<unknown>"},
        {0x00000001u, "DDERR_<unknown>"},
    };
    for (const ResultCase& c : cases) {
        // The bits are cast to HRESULT exactly as the header constants are, so each high-bit
        // pattern compares equal to its negative constant.
        EXPECT_STREQ(DdResultName(static_cast<HRESULT>(c.bits)), c.name) << std::hex << c.bits;
    }
}

struct FlagsCase {
    std::uint32_t word;
    std::span<const FlagName> table;
    const char* text;
};

TEST(FormatFlags, SpellsWordsInTableOrderWithLeftoverBitsInHex) {
    // The expectations here: zero renders as "0"; matched bits are joined by "|" in table order;
    // leftover bits are appended in hex. For example, 0x80000204 names two capability bits and
    // leaves 0x80000000, while 0x1 with nothing matched renders as just "0x1".
    const FlagsCase cases[] = {
        {0x0u, kDdsCapsNames, "0"},
        {0x23252u, kDdsCapsNames,
         "DDSCAPS_ALPHA|DDSCAPS_FLIP|DDSCAPS_OFFSCREENPLAIN|DDSCAPS_PRIMARYSURFACE|"
         "DDSCAPS_TEXTURE|DDSCAPS_3DDEVICE|DDSCAPS_ZBUFFER"},
        {0x80000204u, kDdsCapsNames, "DDSCAPS_BACKBUFFER|DDSCAPS_PRIMARYSURFACE|0x80000000"},
        {0x1u, kDdsCapsNames, "0x1"},
        {0x94C207C1u, kDdCapsNames,
         "DDCAPS_3D|DDCAPS_BLT|DDCAPS_BLTQUEUE|DDCAPS_BLTFOURCC|DDCAPS_BLTSTRETCH|DDCAPS_GDI|"
         "DDCAPS_READSCANLINE|DDCAPS_COLORKEY|DDCAPS_ALPHA|DDCAPS_BLTCOLORFILL|"
         "DDCAPS_BLTDEPTHFILL|DDCAPS_CANBLTSYSMEM"},
        {0x500u, kDdbdNames, "DDBD_16|DDBD_32"},
        {0x41u, kDdpfNames, "DDPF_ALPHAPIXELS|DDPF_RGB"},
        {0xC0u, kDdFxCapsNames, "DDFXCAPS_BLTMIRRORLEFTRIGHT|DDFXCAPS_BLTMIRRORUPDOWN"},
        {0xA00u, kDdCaps2Names, "DDCAPS2_NONLOCALVIDMEM|DDCAPS2_NOPAGELOCKREQUIRED"},
        {0x201u, kDdCKeyCapsNames, "DDCKEYCAPS_SRCBLT|0x1"},
    };
    for (const FlagsCase& c : cases) {
        EXPECT_EQ(FormatFlags(c.word, c.table), c.text) << std::hex << c.word;
    }
}

TEST(Guid, CallbackIdentifiersAreDistinctAndCompareByValue) {
    const std::array<GUID, 6> ids = {GUID_D3DCallbacks2,     GUID_MiscellaneousCallbacks,
                                     GUID_KernelCallbacks,   GUID_VideoPortCallbacks,
                                     GUID_ColorControlCallbacks, GUID_D3DExtendedCaps};
    // Checks every ordered pair, including each identifier with itself, so equality must hold on
    // the diagonal and fail everywhere else.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = 0; j < ids.size(); ++j) {
            EXPECT_EQ(ids[i] == ids[j], i == j) << i << " vs " << j;
        }
    }
    GUID copy = GUID_KernelCallbacks;
    EXPECT_TRUE(copy == GUID_KernelCallbacks);
    // Flipping one bit of the last Data4 byte must break equality, which shows the comparison
    // reads Data4 to its end.
    copy.Data4[7] ^= 0x01;
    EXPECT_FALSE(copy == GUID_KernelCallbacks);
}

// Where a field lands in the byte image of DDHALINFO, found by planting a marker.
struct PlacementCase {
    const char* field;
    void (*set)(DDHALINFO&, std::uint32_t);
    std::size_t offset;
};

TEST(DdHalInfo, FieldsLandAtFixedLittleEndianOffsets) {
    const PlacementCase cases[] = {
        {"dwSize", [](DDHALINFO& h, std::uint32_t v) { h.dwSize = v; }, 0},
        {"lpDDPaletteCallbacks", [](DDHALINFO& h, std::uint32_t v) { h.lpDDPaletteCallbacks = v; }, 12},
        {"vmiData.fpPrimary", [](DDHALINFO& h, std::uint32_t v) { h.vmiData.fpPrimary = v; }, 16},
        {"vmiData.ddpfDisplay.dwRGBBitCount",
         [](DDHALINFO& h, std::uint32_t v) { h.vmiData.ddpfDisplay.dwRGBBitCount = v; }, 48},
        {"vmiData.pvmList", [](DDHALINFO& h, std::uint32_t v) { h.vmiData.pvmList = v; }, 92},
        {"ddCaps.dwSize", [](DDHALINFO& h, std::uint32_t v) { h.ddCaps.dwSize = v; }, 96},
        {"ddCaps.dwCaps", [](DDHALINFO& h, std::uint32_t v) { h.ddCaps.dwCaps = v; }, 100},
        {"ddCaps.ddsCaps", [](DDHALINFO& h, std::uint32_t v) { h.ddCaps.ddsCaps.dwCaps = v; }, 228},
        {"ddCaps.dwSSBRops[7]", [](DDHALINFO& h, std::uint32_t v) { h.ddCaps.dwSSBRops[7] = v; }, 396},
        {"ddCaps.dwSVBCaps2", [](DDHALINFO& h, std::uint32_t v) { h.ddCaps.dwSVBCaps2 = v; }, 408},
        {"GetDriverInfo", [](DDHALINFO& h, std::uint32_t v) { h.GetDriverInfo = v; }, 416},
        {"dwFlags", [](DDHALINFO& h, std::uint32_t v) { h.dwFlags = v; }, 436},
        {"lpDDExeBufCallbacks", [](DDHALINFO& h, std::uint32_t v) { h.lpDDExeBufCallbacks = v; }, 456},
    };
    // 0xA1B2C3D4 stored in a little-endian image begins with the low byte D4, so this byte order
    // only matches on such a host.
    const std::uint8_t marker[4] = {0xD4, 0xC3, 0xB2, 0xA1};
    for (const PlacementCase& c : cases) {
        // Zeroing the record first means the marker is the only nonzero run, so one match is
        // expected.
        DDHALINFO info{};
        c.set(info, 0xA1B2C3D4u);
        std::array<std::uint8_t, 460> image{};
        std::memcpy(image.data(), &info, sizeof info);
        // Stays 460 when no match is found, which can never equal a listed offset, so a missing
        // marker fails visibly.
        std::size_t found = image.size();
        // Keeps the last match; with a zeroed record there is only one. For example,
        // vmiData.pvmList is expected at 16 + 76 = 92, and dwRGBBitCount at 48, which is 12 bytes
        // into the display pixel format at 36.
        for (std::size_t at = 0; at + 4 <= image.size(); ++at) {
            if (std::memcmp(image.data() + at, marker, 4) == 0) found = at;
        }
        EXPECT_EQ(found, c.offset) << c.field;
    }
}

}  // namespace
