// Downloads fed straight to the chip as the texture-download routines write them: patched and
// linear texture downloads with their colour conversion, the 4-bit patched layout, patched
// copies in both directions, packed downloads with every alignment difference, the RUZIZ
// downloads into the local buffer, palette loads, and host data that runs short or long.
#include "platform/board/tests/drawing_rig.h"

namespace board::drawing {
namespace {

// The patched layout worked out bit by bit: a patch is 16 elements x 32 rows; inside it the
// offset's bits are y0 x0 y1 x1 y2 x2 y3 x3 y4 (bit 0 first); patches follow along the row.
uint64_t Patched(uint32_t x, uint32_t y, uint32_t pitch)
{
    // Each coordinate bit moves to its interleaved place. For n < 4, y bit n goes to bit 2n and x
    // bit n to bit 2n + 1, and y bit 4 goes to bit 8. The patch index x >> 4 starts at bit 9, so
    // one patch spans 512 elements.
    uint32_t a = (y & 1) | ((x & 1) << 1) | ((y & 2) << 1) | ((x & 2) << 2) | ((y & 4) << 2) | ((x & 4) << 3) |
                 ((y & 8) << 3) | ((x & 8) << 4) | ((y & 16) << 4) | ((x >> 4) << 9);
    // A whole band of 32 rows steps by 32 × pitch elements, which is pitch / 16 patches of 512.
    // With pitch 128, y = 33 starts at 4096, and (x, y) = (17, 33) adds 1 + 2 + 512 to land at
    // 4611, the address the 4-bit test checks.
    return uint64_t(y & ~31u) * pitch + a;
}

struct Texture {
    // The tests take bytes per element as 1 << k, which gives 1, 2 and 4 for the table's codes 0
    // to 2.
    uint32_t k;        // PixelSize: 0 8-bit, 1 16-bit, 2 32-bit, 3 4-bit
    uint32_t format;   // TexelFormat code
    uint32_t order;    // ColorOrder
    // Only read when k is 1, where it picks the HostWord16 branch; the other rows' values never
    // reach it.
    uint32_t redMask;  // 16-bit layouts: 0x7c00 1:5:5:5, 0xf00 4:4:4:4, else 5:6:5
    const char* name;
};

// Each entry is downloaded once linear and once patched, and covers every pixel-size path
// PatchedDownload has.
const Texture kTextures[] = {
    {0, 14, 0, 0, "8-bit palettised"},
    {1, 0, 1, 0xf800, "5:6:5"},
    {1, 1, 0, 0x7c00, "1:5:5:5"},
    {1, 2, 0, 0x0f00, "4:4:4:4"},
    {2, 0, 0, 0xff0000, "8:8:8:8"},
};

// The host side of VovezoziPatchedTextureDownload's 16-bit path.
uint32_t HostWord16(uint32_t t, uint32_t redMask)
{
    // 1:5:5:5 becomes one 8-bit-per-channel word: red bits 10-14 go to 19-23, green to 11-15, blue
    // to 3-7, and the top bit to bit 31. For example 0xfc00 gives 0x80f80000.
    if (redMask == 0x7c00)
        return ((t >> 10 & 31) << 19) | ((t >> 5 & 31) << 11) | ((t & 31) << 3) | ((t >> 15) << 31);
    // 4:4:4:4 puts each nibble at the top of its byte: bits 12-15 go to 28-31, 8-11 to 20-23, 4-7
    // to 12-15 and 0-3 to 4-7.
    if (redMask == 0x0f00)
        return ((t >> 12 & 15) << 28) | ((t >> 8 & 15) << 20) | ((t >> 4 & 15) << 12) | ((t & 15) << 4);
    // Any other mask is taken as 5:6:5: red goes to 19-23, the six green bits to 10-15 and blue to
    // 3-7, with no alpha bits.
    return ((t >> 11 & 31) << 19) | ((t >> 5 & 63) << 10) | ((t & 31) << 3);
}

// VovezoziPatchedTextureDownload of a whole w x h texture at pixel offset `offset` (8, 16 and
// 32 bits) with pitch codes `codes`; `texels` are the source texels, tightly packed.
void PatchedDownload(Rig& rig, const Texture& t, uint32_t codes, uint32_t offset, uint32_t w, uint32_t h, bool patched,
                     const std::vector<uint32_t>& texels, uint32_t screenK)
{
    // The pixel size is switched to the texture's own before the draw. Only 16- and 32-bit
    // textures get a DitherControl value, carrying the format at bit 2, the order at bit 16 and
    // bit 0 set; 8-bit leaves the zero that ModeSetUp wrote.
    Writes set = {{TargetPixelSize, t.k}};
    if (t.k != 0)
        set = set + Writes{{DitherControl, (t.format << 2) | (t.order << 16) | 1}};
    // Patched adds 0x2040000 to the pitch codes in SourceReadControl. The span covers w pixels
    // from x = 0 in 16.16 fixed point and h rows one at a time, with RenderCommand 0x1040 as in
    // every host-data draw here.
    set = set + Writes{{TexelBlendControl, 0},
                       {LogicOpControl, 0},
                       {SourceReadControl, codes | (patched ? 0x2040000u : 0u)},
                       {TargetPixelOffset, 0},
                       {DestWindowBase, offset},
                       {MainEdgeX, 0},
                       {SideEdgeX, w << 16},
                       {SpanStartY, 0},
                       {SpanStepY, 0x10000},
                       {SpanCount, h},
                       {RenderCommand, 0x1040}};
    // The draw must be set up before its host words, because the HostPixelData that follows is
    // what fills it.
    rig.Send(set);
    std::vector<uint32_t> words;
    // One host word per texel. An 8-bit texel is repeated into the low three bytes (0x5a becomes
    // 0x5a5a5a), a 16-bit one is widened by HostWord16, and a 32-bit one goes as it is.
    for (uint32_t v : texels)
        words.push_back(t.k == 0 ? (v & 0xff) * 0x010101u : t.k == 1 ? HostWord16(v, t.redMask) : v);
    rig.Hold(HostPixelData, words);
    // Dither goes back to 0 and the pixel size back to the screen's before DownloadEnd, so later
    // drawing sees the mode that ModeSetUp left.
    Writes end = t.k != 0 ? Writes{{DitherControl, 0}} : Writes{};
    rig.Send(end + Writes{{TargetPixelSize, screenK}, {DownloadEnd, 0}});
}

std::vector<uint32_t> Texels(const Texture& t, uint32_t count, uint32_t seed)
{
    // Four noise bytes per texel, read little-endian and cut down to the texel's width.
    std::vector<uint8_t> noise(count * 4);
    Rig::Noise(noise, seed);
    std::vector<uint32_t> v(count);
    uint32_t mask = t.k == 0 ? 0xff : t.k == 1 ? 0xffff : 0xffffffff;
    for (uint32_t i = 0; i < count; ++i)
        v[i] = Get(noise, i * 4, 4) & mask;
    return v;
}

TEST(DownloadTest, PatchedTextureDownloadStoresEveryFormatAtItsPatchedOrLinearPlace)
{
    // 40 columns leave the third patch column part-filled and 36 rows cross one band boundary.
    // kOffset is in pixels and is added before scaling by bpp; kPitch is the pitch the expected
    // image uses with code 2.
    constexpr uint32_t kW = 40, kH = 36, kCodes = 2, kPitch = 64, kOffset = 256; // texture pixels
    for (const Texture& t : kTextures)
        for (bool patched : {false, true}) {
            Rig rig("vovezozi2-agp", 0x20000);
            // Noise is put in first so any byte the download should not touch is checked as well.
            Rig::Noise(rig.Fb(), 2);
            rig.Send(ModeSetUp(rig.profile, 1, kCodes));
            // The seed follows the format code, so 5:6:5 and 8:8:8:8, both code 0, draw from the
            // same noise under different masks.
            std::vector<uint32_t> texels = Texels(t, kW * kH, 7 + t.format);
            uint32_t bpp = 1u << t.k;
            std::vector<uint8_t> want = rig.FbCopy();
            // Worked case: a 16-bit patched texel at (1, 0) has Patched = 2, so it lands at byte
            // (256 + 2) × 2 = 516.
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x)
                    Put(want, (kOffset + (patched ? Patched(x, y, kPitch) : uint64_t(y) * kPitch + x)) * bpp, bpp,
                        texels[y * kW + x]);
            // screenK is 1 to match the 16-bit mode that ModeSetUp set above.
            PatchedDownload(rig, t, kCodes, kOffset, kW, kH, patched, texels, 1);
            EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, kOffset, kPitch)) << t.name << (patched ? " patched" : " linear");
            // Notes would show host data running short or long, so an empty list also confirms the
            // word count matched w × h.
            EXPECT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
        }
}

TEST(DownloadTest, OneFiveFiveFiveRedComesBackAsWritten)
{
    Rig rig("vovezozi");
    rig.Send(ModeSetUp(rig.profile, 1, 2));
    // The host-side expansion is checked on its own first: the top bit plus full red gives
    // 0x80f80000.
    EXPECT_EQ(Hex(HostWord16(0x8000 | (31u << 10), 0x7c00)), "0x80f80000");
    // kTextures[2] is 1:5:5:5; one texel at offset 0 must be packed back by the chip to the 16-bit
    // value it started as.
    PatchedDownload(rig, kTextures[2], 2, 0, 1, 1, false, {0xfc00}, 1);
    EXPECT_EQ(Hex(Get(rig.Fb(), 0, 2)), "0xfc00");
}

// VOVEZOZI 2 drives a 4-bit patched download as 8-bit pixels (two texels a byte) with
// SourceReadControl bit 26; the bytes land where the host-written 4-bit layout puts them.
TEST(DownloadTest, FourBitPatchedBytesLandAtTheHostLayoutAddresses)
{
    // 32 bytes wide spans two patch columns and 40 rows cross a band. Each byte holds two 4-bit
    // texels, so the byte grid is what gets laid out.
    constexpr uint32_t kLPitch = 128, kBytesWide = 32, kRows = 40, kOffset = 1024;
    Rig rig("vovezozi2-pci");
    rig.Send(ModeSetUp(rig.profile, 1, 2));
    std::vector<uint32_t> bytes(kBytesWide * kRows);
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i * 37 + 11) & 0xff;
    uint32_t codes = 3; // DeterminePPCode(128)
    // TargetPixelSize 0 makes the chip treat the data as 8-bit pixels. Bit 26 (0x4000000) stands
    // in place of the 0x2000000 that PatchedDownload uses.
    rig.Send({{TargetPixelSize, 0}, {DitherControl, 0}, {TexelBlendControl, 0}, {LogicOpControl, 0},
              {SourceReadControl, codes | 0x4040000}, {TargetPixelOffset, 0}, {DestWindowBase, kOffset}, {MainEdgeX, 0},
              {SideEdgeX, kBytesWide << 16}, {SpanStartY, 0}, {SpanStepY, 0x10000}, {SpanCount, kRows},
              {RenderCommand, 0x1040}});
    rig.Hold(HostPixelData, bytes);
    // Returns to the 16-bit size that ModeSetUp set.
    rig.Send({{DitherControl, 0}, {TargetPixelSize, 1}, {DownloadEnd, 0}});

    auto fb = rig.Fb();
    EXPECT_EQ(Hex(fb[kOffset + 4611]), Hex(bytes[33 * kBytesWide + 17])) << "row 33, byte column 17 at offset 4611";
    // Column 16 is the start of the second patch: x >> 4 = 1 sets bit 9, giving 0x200.
    EXPECT_EQ(Hex(fb[kOffset + 0x200]), Hex(bytes[16])) << "row 0, byte column 16 at offset 0x200";
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kBytesWide; ++x)
            ASSERT_EQ(Hex(fb[kOffset + Patched(x, y, kLPitch)]), Hex(bytes[y * kBytesWide + x])) << "byte column " << x << " row " << y;
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

// PatchedVovezoziCopyBlt: the walk runs in the patched side's own coordinates. Out of a patched
// source, whole bands of 32 rows and patches of 16 columns move the source base and the linear
// destination's window is offset to match; into a patched destination the linear source is
// offset from the destination's coordinates.
Writes PatchedCopy(uint32_t dstOff, uint32_t srcOff, uint32_t codes, bool destPatched, Rect d, Rect r)
{
    Rect walk = d;
    int64_t window = dstOff;
    // For a patched destination the walk uses destination coordinates, and s is the linear
    // source's offset from the window at each walked pixel. For moved_sub_rectangle this is (4096
    // − 8192) + 3 × 64 + 4 = −3900.
    int32_t s = int32_t(srcOff - dstOff) + (r.top - d.top) * 64 - d.left + r.left;
    if (!destPatched) {
        // The whole bands and patches above and to the left of the source rectangle are taken out
        // of the walk. This works because Patched(x + 16a, y + 32b) = Patched(x, y) + 512a + 64 ×
        // 32b while y stays below 32.
        int32_t bandRows = r.top & ~31, patchColumns = r.left & ~15;
        walk = {r.left - patchColumns, r.top - bandRows, r.right - patchColumns, r.bottom - bandRows};
        // The destination window is moved so that walk pixel (x, y) lands on linear pixel (x +
        // d.left − walk.left, y + d.top − walk.top). For moved_past_a_band_and_a_patch, walk
        // starts at (3, 3) and the window is 4096 − 128 − 1 = 3967.
        window = int64_t(dstOff) + (d.top - walk.top) * 64 + d.left - walk.left;
        // Window + s is the patched address of the band and patch origin. In the same case s =
        // 2048 + 512 − 3967 = −1407, and 3967 − 1407 = 2560 = Patched(16, 32, 64).
        s = int32_t(int64_t(srcOff) + bandRows * 64 + (patchColumns >> 4) * 512 - window);
    }
    // The sign of s picks the direction. A negative offset walks backwards: from the right edge on
    // the bottom row, stepping y by −1.
    bool fwd = s >= 0;
    Writes w = {{DestWindowBase, uint32_t(window)}};
    // 0x2040000 goes on whichever side is patched; the source read control always carries 0x200 as
    // well.
    if (!destPatched)
        w = w + Writes{{SourceReadControl, codes | 0x2040200}, {DestReadControl, codes}};
    else
        w = w + Writes{{SourceReadControl, codes | 0x200}, {DestReadControl, codes | 0x2040000}};
    // RenderCommand lacks the 0x1000 bit that the host-data draws here set, so no host words
    // follow.
    return w + Writes{{LogicOpControl, 0},
                      {CopySourceOffset, uint32_t(s)},
                      {MainEdgeX, uint32_t(fwd ? walk.left : walk.right) << 16},
                      {SideEdgeX, uint32_t(fwd ? walk.right : walk.left) << 16},
                      {SpanStartY, uint32_t(fwd ? walk.top : walk.bottom - 1) << 16},
                      {SpanStepY, fwd ? 0x10000u : 0xffff0000u},
                      {SpanCount, uint32_t(walk.Height())},
                      {RenderCommand, 0x40}};
}

struct PatchedCopyCase {
    const char* name;
    uint32_t k;
    // dst and src are the same size in every case; the copies walk dst's width and height.
    Rect dst, src;
};

// Whole textures of 40 and 33 rows cross a band and 17 columns fill part of a patch. The moved
// cases shift across a band and a patch, within a word at 8-bit, and downwards at 32-bit.
const PatchedCopyCase kPatchedCopies[] = {
    {"whole_texture_8bpp", 0, {0, 0, 64, 40}, {0, 0, 64, 40}},
    {"whole_texture_16bpp", 1, {0, 0, 48, 33}, {0, 0, 48, 33}},
    {"whole_texture_32bpp", 2, {0, 0, 17, 32}, {0, 0, 17, 32}},
    {"same_origin_sub_rectangle", 1, {5, 3, 30, 20}, {5, 3, 30, 20}},
    {"moved_sub_rectangle", 1, {5, 3, 30, 20}, {9, 6, 34, 23}},
    {"moved_past_a_band_and_a_patch", 0, {2, 1, 20, 9}, {19, 35, 37, 43}},
    {"moved_left_within_a_word_8bpp", 0, {3, 40, 13, 47}, {6, 2, 16, 9}},
    {"moved_down_32bpp", 2, {3, 40, 13, 47}, {6, 2, 16, 9}},
};

class PatchedCopyTest : public ::testing::TestWithParam<PatchedCopyCase> {};

TEST_P(PatchedCopyTest, PatchedAndLinearRoundTrip)
{
    const PatchedCopyCase& c = GetParam();
    // Offsets are in pixels with a pitch of 64. The patched texture, the linear copy and the
    // patched copy back each start at their own 64 × 64 block.
    constexpr uint32_t kCodes = 2, kPatchedOff = 0, kLinearOff = 64 * 64, kBackOff = 2 * 64 * 64;
    uint32_t bpp = 1u << c.k;
    Rig rig("vovezozi", 0x40000);
    Rig::Noise(rig.Fb(), 5);
    rig.Send(ModeSetUp(rig.profile, c.k, kCodes));
    std::vector<uint8_t> before = rig.FbCopy();

    // Patched source to linear destination: each destination texel from the patched place.
    std::vector<uint8_t> want = before;
    // Linear destination pixel (x, y) takes the patched source element at the matching source
    // coordinate. For moved_sub_rectangle, (5, 3) takes Patched(9, 6, 64).
    for (int32_t y = c.dst.top; y < c.dst.bottom; ++y)
        for (int32_t x = c.dst.left; x < c.dst.right; ++x) {
            uint32_t sx = uint32_t(c.src.left + x - c.dst.left), sy = uint32_t(c.src.top + y - c.dst.top);
            Put(want, (kLinearOff + uint64_t(y) * 64 + uint64_t(x)) * bpp, bpp,
                Get(before, (kPatchedOff + Patched(sx, sy, 64)) * bpp, bpp));
        }
    rig.Send(PatchedCopy(kLinearOff, kPatchedOff, kCodes, false, c.dst, c.src));
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, kLinearOff, 64)) << c.name << " patched to linear";

    // And back: linear source to a patched destination.
    std::vector<uint8_t> mid = rig.FbCopy();
    want = mid;
    for (int32_t y = c.dst.top; y < c.dst.bottom; ++y)
        for (int32_t x = c.dst.left; x < c.dst.right; ++x) {
            int64_t sx = c.src.left + x - c.dst.left, sy = c.src.top + y - c.dst.top;
            Put(want, (kBackOff + Patched(uint32_t(x), uint32_t(y), 64)) * bpp, bpp,
                Get(mid, uint64_t(kLinearOff + sy * 64 + sx) * bpp, bpp));
        }
    rig.Send(PatchedCopy(kBackOff, kLinearOff, kCodes, true, c.dst, c.src));
    EXPECT_TRUE(SameImage(rig.Fb(), want, bpp, kBackOff, 64)) << c.name << " linear to patched";
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Copies, PatchedCopyTest, ::testing::ValuesIn(kPatchedCopies),
                         [](const ::testing::TestParamInfo<PatchedCopyCase>& i) { return std::string(i.param.name); });

// VovezoziPackedDownload: whole source words, unpacked by the chip with the alignment shift.
TEST(DownloadTest, PackedDownloadAtEveryAlignmentDifference)
{
    constexpr uint32_t kSrcPitchBytes = 256;
    for (uint32_t k : {0u, 1u, 2u}) {
        // p is pixels per word and lowMask picks a pixel's place within its word: 3, 1 and 0 for
        // 8-, 16- and 32-bit.
        uint32_t bpp = 1u << k, p = 4 / bpp, lowMask = 3 >> k;
        for (uint32_t dl = 0; dl < p; ++dl)
            for (uint32_t sl = 0; sl < p; ++sl)
                for (uint32_t width : {1u, 2u, 13u}) {
                    Rect d{int32_t(20 + dl), 3, int32_t(20 + dl + width), 9};
                    Rect s{int32_t(8 + sl), 1, int32_t(8 + sl + width), 7};
                    constexpr uint32_t kDstOff = 512;
                    Rig rig("vovezozi");
                    Rig::Noise(rig.Fb(), dl * 4 + sl);
                    rig.Send(ModeSetUp(rig.profile, k, 2));
                    std::vector<uint8_t> source(kSrcPitchBytes * 16);
                    Rig::Noise(source, 99 + k);

                    // dd can be negative. Only its low three bits are kept at bit 20 and, through
                    // the shift, at bits 29-31. For 8-bit with d.left = 20 and s.left = 11, dd =
                    // −3 is stored as 5.
                    int32_t dd = int32_t(uint32_t(d.left) & lowMask) - int32_t(uint32_t(s.left) & lowMask);
                    // first and end count destination words. For 8- and 16-bit, end is one word
                    // beyond the words covering d.right. For 8-bit with d.left = 20 and width 4,
                    // that gives 2 words, which a source run starting at s.left = 11 (bytes 11-14,
                    // words 2-3) needs.
                    uint32_t first = k == 2 ? uint32_t(d.left) : k == 0 ? uint32_t(d.left) >> 2 : uint32_t(d.left) >> 1;
                    uint32_t end = k == 2 ? uint32_t(d.right) : k == 0 ? uint32_t(d.right + 7) >> 2 : uint32_t(d.right + 3) >> 1;
                    rig.Send({{LogicOpControl, 0}, {SourceReadControl, 2 | ((uint32_t(dd) & 7) << 20) | 0x80000},
                              {TargetPixelSize, k}, {TargetPixelOffset, 0}, {DestWindowBase, kDstOff},
                              {MainEdgeX, first << 16}, {SideEdgeX, end << 16},
                              {PackedSpanLimits, (uint32_t(d.left) << 16) | (uint32_t(dd) << 29) | uint32_t(d.right)},
                              {SpanStartY, uint32_t(d.top) << 16}, {SpanStepY, 0x10000}, {SpanCount, uint32_t(d.Height())},
                              {RenderCommand, 0x1040}});
                    std::vector<uint32_t> words;
                    for (int32_t row = 0; row < s.Height(); ++row) {
                        // Each source row starts at the word holding s.left, rounded down: for
                        // 8-bit, s.left = 11 starts at byte 8.
                        uint64_t at = uint64_t(s.top + row) * kSrcPitchBytes + ((uint32_t(s.left) & ~(p - 1)) << k);
                        for (uint32_t i = 0; i < end - first; ++i)
                            words.push_back(Get(source, at + 4 * i, 4));
                    }
                    // The expected image is captured before any host words go out; it is a plain
                    // pixel-for-pixel copy into a pitch of 64.
                    std::vector<uint8_t> want = rig.FbCopy();
                    for (int32_t y = d.top; y < d.bottom; ++y)
                        for (int32_t x = d.left; x < d.right; ++x)
                            Put(want, (kDstOff + uint64_t(y) * 64 + uint64_t(x)) * bpp, bpp,
                                Get(source, uint64_t(s.top + y - d.top) * kSrcPitchBytes + uint64_t(s.left + x - d.left) * bpp, bpp));
                    rig.Hold(HostPixelData, words);
                    rig.Send({{TargetPixelSize, k}});
                    ASSERT_TRUE(SameImage(rig.Fb(), want, bpp, kDstOff, 64))
                        << (8 << k) << " bpp, destination left " << d.left << ", source left " << s.left << ", width " << width;
                    // No notes means exactly end − first words a row were taken for every
                    // alignment.
                    ASSERT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
                }
    }
}

// TXPackedDownload: host words packed at the frame buffer's pixel size, the source row
// starting at the exact source pixel, the user scissor holding back the pixels before the
// destination's left edge.
TEST(DownloadTest, RuzizPackedDownloadAtEverySourceAlignment)
{
    constexpr uint32_t kSrcPitchBytes = 256, kDstOff = 1024;
    for (uint32_t k : {0u, 1u, 2u}) {
        uint32_t bpp = 1u << k;
        for (uint32_t dl = 0; dl < 4; ++dl)
            for (uint32_t sl = 0; sl < 4; ++sl)
                for (uint32_t width : {1u, 6u, 13u}) {
                    Rect d{int32_t(20 + dl), 2, int32_t(20 + dl + width), 7};
                    Rect s{int32_t(4 + sl), 3, int32_t(4 + sl + width), 8};
                    Rig rig("ruziz500tx");
                    Rig::Noise(rig.Fb(), dl + 4 * sl);
                    rig.Send(ModeSetUp(rig.profile, k, 2));
                    std::vector<uint8_t> source(kSrcPitchBytes * 16);
                    Rig::Noise(source, 17 + k);

                    uint32_t firstX = uint32_t(d.left), n = width;
                    Writes w;
                    // For 8- and 16-bit, the span starts early by s.left's place in its word.
                    // Scissor minimum d.left holds back those leading pixels. With 8-bit, d.left =
                    // 21 and s.left = 6, firstX = 19 and n = (27 − 19 + 3) >> 2 = 2 words for
                    // width 6.
                    if (k != 2) {
                        w = {{ScissorControl, 3}, {ScissorMinXY, uint32_t(d.left)}};
                        firstX = uint32_t(d.left) - (uint32_t(s.left) & (k == 0 ? 3 : 1));
                        n = k == 0 ? (uint32_t(d.right) - firstX + 3) >> 2 : (uint32_t(d.right) - firstX + 1) >> 1;
                    }
                    rig.Send(w + Writes{{LogicOpControl, 0}, {SourceReadControl, 2}, {TargetPixelOffset, 0},
                                        {DestWindowBase, kDstOff}, {MainEdgeX, firstX << 16}, {SideEdgeX, uint32_t(d.right) << 16},
                                        {SpanStartY, uint32_t(d.top) << 16}, {SpanStepY, 0x10000},
                                        {SpanCount, uint32_t(d.Height())}, {RenderCommand, 0x41048}});
                    std::vector<uint32_t> words;
                    for (int32_t row = 0; row < s.Height(); ++row) {
                        // Unlike the packed download above, each row's words begin at the exact
                        // source pixel, not at a word boundary.
                        uint64_t at = uint64_t(s.top + row) * kSrcPitchBytes + (uint64_t(s.left) << k);
                        for (uint32_t i = 0; i < n; ++i)
                            words.push_back(Get(source, at + 4 * i, 4));
                    }
                    std::vector<uint8_t> want = rig.FbCopy();
                    for (int32_t y = d.top; y < d.bottom; ++y)
                        for (int32_t x = d.left; x < d.right; ++x)
                            Put(want, (kDstOff + uint64_t(y) * 64 + uint64_t(x)) * bpp, bpp,
                                Get(source, uint64_t(s.top + y - d.top) * kSrcPitchBytes + uint64_t(s.left + x - d.left) * bpp, bpp));
                    rig.Hold(HostPixelData, words);
                    // The scissor is turned off again along with DownloadEnd, so it does not clip
                    // later drawing.
                    rig.Send({{ScissorControl, 0}, {DownloadEnd, 0}});
                    ASSERT_TRUE(SameImage(rig.Fb(), want, bpp, kDstOff, 64))
                        << (8 << k) << " bpp, destination left " << d.left << ", source left " << s.left << ", width " << width;
                    ASSERT_TRUE(rig.chip.Errors().empty() && rig.chip.Notes().empty()) << rig.Diagnostics();
                }
    }
}

// The RUZIZ local buffer's patched layout worked out bit by bit: within each 512-word block the
// offset's bits 0-4 (u) and 5-8 (v) interleave as u0 v0 u1 v1 u2 v2 u3 v3 u4.
uint32_t LocalPatched(uint32_t i)
{
    // Block bits above 8 pass through unchanged. For example i = 33 (u0 and v0 set) maps to 3, and
    // i = 16 (u4) maps to 256.
    uint32_t out = i & ~511u;
    for (int b = 0; b < 5; ++b)
        out |= ((i >> b) & 1u) << (2 * b);
    for (int b = 0; b < 4; ++b)
        out |= ((i >> (5 + b)) & 1u) << (2 * b + 1);
    return out;
}

TEST(DownloadTest, RuzizTextureDownloadWritesRawWordsLinearOrPatched)
{
    constexpr uint32_t kTextureWords = 1024; // 64 x 64 texels of 8 bits: 16 words a row
    constexpr uint32_t kBase = 2048;          // words from the local buffer's start
    for (bool patched : {false, true}) {
        Rig rig("ruzizmx");
        Rig::Noise(rig.Lb(), 8);
        std::vector<uint8_t> want(rig.Lb().begin(), rig.Lb().end());
        std::vector<uint32_t> words(kTextureWords);
        for (uint32_t i = 0; i < kTextureWords; ++i)
            words[i] = i * 0x01010101u ^ 0xa5000000u;
        // Direct-write addresses count from DepthWindowBase, so word 0 lands at kBase. (64 >> 8)
        // is 0, so the patched DepthReadControl comes to 0x80000.
        rig.Send({{DepthWindowBase, kBase}, {0x092, 3}, {DirectWriteAddress, 0},
                  {DepthReadControl, patched ? ((64u >> 8) << 22) | 0x80000 : 0u}});
        // Sixteen words at a time: one texture row per hold.
        for (uint32_t row = 0; row < 64; ++row)
            rig.Hold(DirectWriteData, {words.begin() + row * 16, words.begin() + row * 16 + 16});
        rig.Send({{DownloadEnd, 0}});
        for (uint32_t i = 0; i < kTextureWords; ++i)
            Put(want, (kBase + (patched ? LocalPatched(i) : i)) * 4, 4, words[i]);
        // With 4 bytes per element and pitch 16, mismatches are reported as word column and row
        // from kBase.
        EXPECT_TRUE(SameImage(rig.Lb(), want, 4, kBase, 16)) << (patched ? "patched" : "linear");
        EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
    }
}

TEST(DownloadTest, PaletteLoadsLandAfterTheTexels)
{
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xff000000u | (i << 16) | ((255 - i) << 8) | (i ^ 0x5a);
    {
        // P2LUTDownload: an absolute frame-buffer word address.
        Rig rig("vovezozi");
        uint32_t textureOffset = 0x4000, lPitch = 64, height = 64;
        // A word address: (0x4000 + 64 × 64) / 4 = 5120, so the palette starts at byte 20480,
        // right after a 64 × 64 8-bit texture.
        rig.Send({{DirectWriteAddress, (textureOffset + lPitch * height) / 4}});
        rig.Hold(DirectWriteData, palette);
        rig.Send({{DownloadEnd, 0}});
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(Hex(Get(rig.Fb(), textureOffset + lPitch * height + 4 * i, 4)), Hex(palette[i])) << "entry " << i;
    }
    {
        // MXLUTDownload: through the local-buffer window, then the window is given back.
        Rig rig("ruzizmx");
        // 3072 words, or byte 12288 of the local buffer; writes at address 0 land there through
        // the window.
        uint32_t a = (0x2000 + 64 * 64) / 4;
        rig.Send({{DepthWindowBase, a}, {DirectWriteAddress, 0}, {DepthReadControl, 0}});
        rig.Hold(DirectWriteData, palette);
        // The palette is checked after the window and read control are put back, so it must stay
        // where it landed.
        rig.Send({{DepthReadControl, 0x80000 | 2}, {DepthWindowBase, 0}});
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(Hex(Get(rig.Lb(), (a + i) * 4, 4)), Hex(palette[i])) << "entry " << i;
        EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
    }
}

TEST(DownloadTest, DirectWritesOutsideMemoryAreDroppedAndReportedOnce)
{
    Rig rig("vovezozi");
    // Word 16382 of a 0x10000-byte frame buffer: the first two of five words fit at 0xfff8 and
    // 0xfffc. The other three fall beyond the end and give one error, not three.
    rig.Send({{DirectWriteAddress, 0x10000 / 4 - 2}});
    rig.Hold(DirectWriteData, {1, 2, 3, 4, 5});
    EXPECT_EQ(Get(rig.Fb(), 0x10000 - 8, 4), 1u);
    EXPECT_EQ(Get(rig.Fb(), 0x10000 - 4, 4), 2u);
    ASSERT_EQ(rig.chip.Errors().size(), 1u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Errors()[0].find("falls outside the frame buffer"), std::string::npos);
}

TEST(DownloadTest, HostDataThatRunsShortOrLongIsNotedInTheTrace)
{
    Rig rig("vovezozi");
    rig.Send(ModeSetUp(rig.profile, 2, 2));
    // At 32-bit, 3 pixels × 2 rows needs 6 host words.
    Writes draw = {{SourceReadControl, 2}, {DestWindowBase, 0}, {MainEdgeX, 0}, {SideEdgeX, 3u << 16}, {SpanStartY, 0},
                   {SpanStepY, 0x10000}, {SpanCount, 2}, {RenderCommand, 0x1040}};
    rig.Send(draw);
    rig.Hold(HostPixelData, {1, 2, 3, 4});
    rig.Send({{DownloadEnd, 0}});
    EXPECT_EQ(Get(rig.Fb(), 64 * 4, 4), 4u) << "the fourth word is the first pixel of line 1";
    // The frame buffer has no noise here, so 0 means nothing was written.
    EXPECT_EQ(Get(rig.Fb(), 64 * 4 + 4, 4), 0u) << "nothing for the missing fifth and sixth";
    rig.Send(draw);
    rig.Hold(HostPixelData, {1, 2, 3, 4, 5, 6, 7, 8});
    rig.Send({{DownloadEnd, 0}});
    // One note per draw: the long draw's two extra words (7 and 8) give a single note, at the
    // first one.
    ASSERT_EQ(rig.chip.Notes().size(), 2u) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Notes()[0].text.find("host data short"), std::string::npos) << rig.Diagnostics();
    EXPECT_NE(rig.chip.Notes()[0].text.find("4 words received) when DownloadEnd arrived"), std::string::npos)
        << rig.Diagnostics();
    EXPECT_NE(rig.chip.Notes()[1].text.find("host data long: HostPixelData 0x00000007"), std::string::npos)
        << rig.Diagnostics();
    std::string trace = rig.chip.FormatTrace();
    // Each note follows directly after the trace line of the write that raised it.
    EXPECT_NE(trace.find("DownloadEnd              0x00000000\n; host data short"), std::string::npos) << trace;
    EXPECT_NE(trace.find("HostPixelData            0x00000007\n; host data long"), std::string::npos) << trace;
    EXPECT_TRUE(rig.chip.Errors().empty()) << rig.Diagnostics();
}

} // namespace
} // namespace board::drawing
