// Pictures of the board: the PNG encoder (checked by an independent reader written here),
// frame-buffer captures in every layout, and the displayed image following the display base
// the chip latches at vertical blank.
#include "platform/board/scanout.h"

#include <gtest/gtest.h>

#include "platform/board/board.h"
#include "platform/board/tests/drawing_rig.h"

namespace board {
namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// CRC-32 a bit at a time, and Adler-32 from its definition.
uint32_t SlowCrc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xffffffff;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint32_t SlowAdler(const std::vector<uint8_t>& d)
{
    uint64_t a = 1, b = 0;
    for (uint8_t x : d) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    return uint32_t(b << 16 | a);
}

// Reads back what EncodePng wrote: chunks with their CRCs, the stored zlib blocks, the
// Adler-32 and the filtered scan lines. Fails the test on anything malformed.
RgbImage ReadPng(const std::vector<uint8_t>& png, int* blocks)
{
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    RgbImage image;
    std::vector<uint8_t> z;
    size_t at = 8;
    std::vector<std::string> order;
    while (at + 12 <= png.size()) {
        uint32_t n = Be32(png, at);
        std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        order.push_back(type);
        EXPECT_EQ(Be32(png, at + 8 + n), SlowCrc(&png[at + 4], n + 4)) << type << " CRC";
        if (type == "IHDR") {
            image.width = Be32(png, at + 8);
            image.height = Be32(png, at + 12);
            EXPECT_EQ(png[at + 16], 8) << "bit depth";
            EXPECT_EQ(png[at + 17], 2) << "true colour";
        } else if (type == "IDAT") {
            z.insert(z.end(), png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + n));
        }
        at += 12 + n;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << "zlib header check";
    std::vector<uint8_t> raw;
    size_t p = 2;
    *blocks = 0;
    for (bool last = false; !last;) {
        last = z[p] & 1;
        EXPECT_EQ(z[p] >> 1, 0) << "stored block";
        uint32_t len = z[p + 1] | uint32_t(z[p + 2]) << 8, nlen = z[p + 3] | uint32_t(z[p + 4]) << 8;
        EXPECT_EQ(len ^ 0xffff, nlen);
        raw.insert(raw.end(), z.begin() + std::ptrdiff_t(p + 5), z.begin() + std::ptrdiff_t(p + 5 + len));
        p += 5 + len;
        ++*blocks;
    }
    EXPECT_EQ(Be32(z, p), SlowAdler(raw));
    EXPECT_EQ(raw.size(), (size_t(image.width) * 3 + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        size_t row = y * (size_t(image.width) * 3 + 1);
        EXPECT_EQ(raw[row], 0) << "filter of line " << y;
        image.rgb.insert(image.rgb.end(), raw.begin() + std::ptrdiff_t(row + 1),
                         raw.begin() + std::ptrdiff_t(row + 1 + size_t(image.width) * 3));
    }
    return image;
}

TEST(PngTest, EncodesImagesThatReadBack)
{
    struct Case {
        uint32_t width, height;
        int blocks;
    } cases[] = {{1, 1, 1}, {7, 3, 1}, {200, 120, 2}, {0, 0, 1}};
    for (const Case& c : cases) {
        RgbImage image{c.width, c.height, std::vector<uint8_t>(size_t(c.width) * c.height * 3)};
        drawing::Rig::Noise(image.rgb, c.width);
        int blocks = 0;
        RgbImage back = ReadPng(EncodePng(image), &blocks);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.rgb == image.rgb) << c.width << "x" << c.height;
        EXPECT_EQ(blocks, c.blocks) << c.width << "x" << c.height;
    }
}

struct LayoutCase {
    const char* name;
    PixelLayout layout;
    uint32_t bytes;
    std::vector<std::pair<uint32_t, uint32_t>> pixels; // raw -> 0xRRGGBB
};

const LayoutCase kLayouts[] = {
    {"565", PixelLayout::Rgb565, 2, {{0xf800, 0xff0000}, {0x07e0, 0x00ff00}, {0x0010, 0x000084}, {0xffff, 0xffffff}}},
    {"1555", PixelLayout::Argb1555, 2, {{0x7c00, 0xff0000}, {0x83e0, 0x00ff00}, {0x0001, 0x000008}}},
    {"4444", PixelLayout::Argb4444, 2, {{0x0f00, 0xff0000}, {0xf0a0, 0x00aa00}, {0x000f, 0x0000ff}}},
    {"332", PixelLayout::Rgb332, 1, {{0xe0, 0xff0000}, {0x1c, 0x00ff00}, {0x02, 0x0000aa}}},
    {"888", PixelLayout::Rgb888, 3, {{0x123456, 0x123456}, {0xff0000, 0xff0000}}},
    {"8888", PixelLayout::Argb8888, 4, {{0xff123456, 0x123456}, {0x00abcdef, 0xabcdef}}},
    {"index8_palette", PixelLayout::Index8, 1, {{0, 0x000000}, {0xff, 0xffffff}, {0x03, 0x0000ff}, {0xe0, 0xff0000}}},
};

class CaptureTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CaptureTest, ConvertsEveryLayoutToTrueColour)
{
    const LayoutCase& c = GetParam();
    drawing::Rig rig("vovezozi");
    std::array<PaletteEntry, 256> palette{};
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3), 0};
    constexpr uint32_t kOffset = 100, kPitch = 64;
    for (size_t i = 0; i < c.pixels.size(); ++i)
        drawing::Put(rig.Fb(), kOffset + kPitch + i * c.bytes, c.bytes, c.pixels[i].first);
    RgbImage image = CaptureFrameBuffer(rig.bus, {kOffset, kPitch, uint32_t(c.pixels.size()), 2, c.layout}, palette);
    for (size_t i = 0; i < c.pixels.size(); ++i) {
        const uint8_t* p = image.At(uint32_t(i), 1);
        EXPECT_EQ(drawing::Hex(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]), drawing::Hex(c.pixels[i].second))
            << c.name << " pixel " << drawing::Hex(c.pixels[i].first);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CaptureTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(CaptureTest, PixelsOutsideTheFrameBufferAreBlack)
{
    drawing::Rig rig("vovezozi", 0x1000);
    std::fill(rig.Fb().begin(), rig.Fb().end(), 0xff);
    std::array<PaletteEntry, 256> palette{};
    RgbImage image = CaptureFrameBuffer(rig.bus, {0x1000 - 4, 8, 2, 2, PixelLayout::Argb8888}, palette);
    EXPECT_EQ(image.At(0, 0)[0], 0xff);
    EXPECT_EQ(image.At(1, 0)[0], 0) << "past the end";
    EXPECT_EQ(image.At(0, 1)[0], 0);
}

// The displayed image follows the display base latched at vertical blank, at the display
// driver's mode; 8-bit screens show through the display driver's palette.
TEST(DisplayCaptureTest, ShowsTheBufferLatchedAtVerticalBlank)
{
    struct Case {
        const char* profile;
        DisplayMode mode;
        uint32_t pixel, rgb;
    } cases[] = {
        {"vovezozi", {640, 480, kPixel16}, 0x07e0, 0x00ff00},
        {"ruziz300sx", {640, 480, kPixel8}, 0x42, 0x123456},
        {"ruzizmx", {800, 600, kPixel32}, 0x00c0ffee, 0xc0ffee},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        win32::Clock clock;
        Board board(*FindBoardProfile(c.profile), clock);
        ASSERT_TRUE(board.Boot(c.mode));
        PaletteEntry entry{0x12, 0x34, 0x56, 0};
        board.Display().SetPalette(0x42, {&entry, 1});
        uint32_t bpp = BitsPerPixel(c.mode.pixelSize) / 8;
        uint32_t screenBytes = c.mode.width * c.mode.height * bpp;
        uint32_t back = (screenBytes + 8191) & ~8191u; // a flip target on an 8 KB boundary
        Bus& bus = board.GetBus();
        // Pixel (3, 2) of the back buffer.
        for (uint32_t i = 0; i < bpp; ++i)
            bus.Write8(MemoryMap::kFrameBuffer + back + (2 * c.mode.width + 3) * bpp + i, uint8_t(c.pixel >> (8 * i)));
        if (board.Profile().family == kFamilyVovezozi)
            bus.Write32(MemoryMap::kRegisters + ScreenBase, back >> 3);
        else
            bus.Write32(MemoryMap::kRegisters + DisplayStart, back >> 13);

        RgbImage before = CaptureDisplay(bus, board.GetChip(), board.Display());
        EXPECT_EQ(before.At(3, 2)[0], 0) << "the flip waits for vertical blank";
        clock.Advance(1000000 / board.Profile().refreshRate + 1);
        RgbImage after = CaptureDisplay(bus, board.GetChip(), board.Display());
        ASSERT_EQ(after.width, c.mode.width);
        ASSERT_EQ(after.height, c.mode.height);
        const uint8_t* p = after.At(3, 2);
        EXPECT_EQ(drawing::Hex(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]), drawing::Hex(c.rgb));
        EXPECT_TRUE(board.GetChip().Errors().empty()) << board.GetChip().Errors().front();
    }
}

} // namespace
} // namespace board
