// Pictures of the board: frame-buffer captures in every layout, and the displayed image
// following the display base the chip latches at vertical blank.
#include "platform/board/scanout.h"

#include <gtest/gtest.h>

#include "platform/board/board.h"
#include "platform/board/tests/drawing_rig.h"

namespace board {
namespace {

// One capture case: raw pixels of the given byte width and the 0xRRGGBB colour each must produce.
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

// Parameterised over kLayouts and named by each case's name field.
class CaptureTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CaptureTest, ConvertsEveryLayoutToTrueColour)
{
    const LayoutCase& c = GetParam();
    drawing::Rig rig("vovezozi");
    std::array<PaletteEntry, 256> palette{};
    // Entry i of the palette takes red from bits 7–5, green from 4–2 and blue from 1–0, each
    // scaled to 255. For example, 0x03 gives blue 3 × 255 / 3 = 0xff, and 0xe0 gives red 0xff.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7), uint8_t((i & 3) * 255 / 3), 0};
    // Pixel i is written at byte 100 + 64 + i × bytes, which is row 1 of a two-row capture with
    // pitch 64.
    constexpr uint32_t kOffset = 100, kPitch = 64;
    for (size_t i = 0; i < c.pixels.size(); ++i)
        drawing::Put(rig.Fb(), kOffset + kPitch + i * c.bytes, c.bytes, c.pixels[i].first);
    // The capture covers the pixel count in width and two rows, starting at kOffset with pitch
    // kPitch.
    RgbImage image = CaptureFrameBuffer(rig.bus, {kOffset, kPitch, uint32_t(c.pixels.size()), 2, c.layout}, palette);
    for (size_t i = 0; i < c.pixels.size(); ++i) {
        const uint8_t* p = image.At(uint32_t(i), 1);
        // The bytes are packed as R, G, B and compared as hex strings, so a failure prints
        // readable colours.
        EXPECT_EQ(drawing::Hex(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]), drawing::Hex(c.pixels[i].second))
            << c.name << " pixel " << drawing::Hex(c.pixels[i].first);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CaptureTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(CaptureTest, PixelsOutsideTheFrameBufferAreBlack)
{
    // The capture starts 4 bytes before 0x1000, which this test treats as the frame buffer's end.
    // Pixel (0,0) lies inside it; pixel (1,0) and row 1 (at 0x1004 with pitch 8) lie beyond it. So
    // they must come back black even though all memory reads 0xff.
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
    // A profile, the mode it boots in, one raw pixel value and the colour that pixel must show.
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
        // Palette entry 0x42 becomes 0x123456, which the 8-bit case's pixel 0x42 must display.
        board.Display().SetPalette(0x42, {&entry, 1});
        uint32_t bpp = BitsPerPixel(c.mode.pixelSize) / 8;
        uint32_t screenBytes = c.mode.width * c.mode.height * bpp;
        // Rounds the screen size up to the next 8 KB multiple. For example, 640 × 480 at 8 bits is
        // 307200 bytes, which becomes 38 × 8192 = 311296.
        uint32_t back = (screenBytes + 8191) & ~8191u; // a flip target on an 8 KB boundary
        Bus& bus = board.GetBus();
        // Pixel (3, 2) of the back buffer.
        for (uint32_t i = 0; i < bpp; ++i)
            bus.Write8(MemoryMap::kFrameBuffer + back + (2 * c.mode.width + 3) * bpp + i, uint8_t(c.pixel >> (8 * i)));
        // Vovezozi takes ScreenBase in 8-byte units (back >> 3). The other families take
        // DisplayStart in 8 KB units (back >> 13), which is why back is aligned to 8 KB.
        if (board.Profile().family == kFamilyVovezozi)
            bus.Write32(MemoryMap::kRegisters + ScreenBase, back >> 3);
        else
            bus.Write32(MemoryMap::kRegisters + DisplayStart, back >> 13);

        // Before the blank the old base is still shown, and pixel (3, 2) there reads black.
        RgbImage before = CaptureDisplay(bus, board.GetChip(), board.Display());
        EXPECT_EQ(before.At(3, 2)[0], 0) << "the flip waits for vertical blank";
        // One frame period plus one tick. For example, at a refresh rate of 60 this is 16666 + 1.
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
