// PNG files through libpng: pictures read back with the pixels written, the header says 8-bit
// true colour, the data is compressed, and bad input is refused rather than half read.
#include "platform/picture/png.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace picture {
namespace {

// Seeds from the size, so each case gets different bytes, then fills every byte from successive
// shift-and-xor steps; the same size always gives the same picture.
RgbImage Noise(uint32_t width, uint32_t height)
{
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t x = width * 2654435761u + height;
    for (uint8_t& b : image.rgb) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return image;
}

// Eight colour bars with a grid line every 40 pixels: a picture like the demo's.
RgbImage Bars(uint32_t width, uint32_t height)
{
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // bar runs from 0 to 7 across the width; x=350 of 800 gives 3, whose bits 2 and 1 turn
            // green and blue to 0x7f. Grid lines every 40 pixels add 0x80 to all three channels.
            const uint32_t bar = x * 8 / width, grid = (x % 40 == 0 || y % 40 == 0) ? 0x80 : 0;
            uint8_t* p = image.At(x, y);
            p[0] = uint8_t(grid | (bar & 4 ? 0x7f : 0)), p[1] = uint8_t(grid | (bar & 2 ? 0x7f : 0)),
            p[2] = uint8_t(grid | (bar & 1 ? 0x7f : 0));
        }
    return image;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    // Reads a big-endian 32-bit value, the byte order PNG uses for header numbers.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("arvn_png_test_") + name)).string();
}

TEST(PngTest, PicturesReadBackWithTheirPixels)
{
    struct Case {
        const char* name;
        RgbImage image;
    } cases[] = {
        {"one pixel", Noise(1, 1)},
        {"odd row length", Noise(7, 3)},
        {"noise", Noise(200, 120)},
        {"demo-sized bars", Bars(800, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> png = EncodePng(c.image);
        // 33 bytes hold the 8-byte signature and the whole IHDR chunk (4-byte length, 4-byte type,
        // 13 data bytes, 4-byte checksum), so the reads at offsets 12 to 25 stay in range.
        ASSERT_GE(png.size(), 33u);
        const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
        // Offset 12 is the first chunk's type, after the signature and its 4-byte length; width
        // and height follow at 16 and 20, then bit depth at 24 and colour type at 25.
        EXPECT_EQ(Be32(png, 12), 0x49484452u) << "IHDR first";
        EXPECT_EQ(Be32(png, 16), c.image.width);
        EXPECT_EQ(Be32(png, 20), c.image.height);
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 2) << "true colour";
        std::optional<RgbImage> back = DecodePng(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, c.image.width);
        EXPECT_EQ(back->height, c.image.height);
        EXPECT_TRUE(back->rgb == c.image.rgb);
    }
}

TEST(PngTest, PlainPicturesAreCompressed)
{
    const RgbImage bars = Bars(800, 600);
    // An 800x600 picture holds 1,440,000 pixel bytes, so its PNG must come in under 28,800 bytes.
    EXPECT_LT(EncodePng(bars).size(), bars.rgb.size() / 50);
}

TEST(PngTest, FilesRoundTrip)
{
    const std::string path = TempPath("round_trip.png");
    const RgbImage image = Noise(33, 17);
    ASSERT_TRUE(WritePng(path, image));
    std::optional<RgbImage> back = ReadPng(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->rgb == image.rgb);
    std::remove(path.c_str());

    // The missing folder makes the stream fail to open, and WritePng reports that through the
    // flush result.
    EXPECT_FALSE(WritePng(TempPath("no_such_folder/x.png"), image)) << "folder missing";
    EXPECT_FALSE(ReadPng(TempPath("no_such_file.png"))) << "file missing";
}

TEST(PngTest, ImagesWithoutPixelsAreRefused)
{
    struct Case {
        const char* name;
        RgbImage image;
    } cases[] = {
        {"empty", RgbImage{}},
        {"no rows", RgbImage{5, 0, {}}},
        {"fewer bytes than pixels", RgbImage{4, 4, std::vector<uint8_t>(47)}},
        {"more bytes than pixels", RgbImage{4, 4, std::vector<uint8_t>(49)}},
    };
    const std::string path = TempPath("refused.png");
    for (const Case& c : cases) {
        EXPECT_TRUE(EncodePng(c.image).empty()) << c.name;
        EXPECT_FALSE(WritePng(path, c.image)) << c.name;
        // EncodePng fails before WritePng opens the file, so no file may exist afterwards.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name << ": nothing written";
    }
}

TEST(PngTest, DamagedFilesAreNotRead)
{
    const std::vector<uint8_t> good = EncodePng(Noise(16, 16));
    std::vector<uint8_t> badCrc = good;
    // 8 signature bytes, then 4 length, 4 type and 13 data bytes, put the IHDR checksum at offset
    // 29; one flipped bit breaks it.
    badCrc[29] ^= 1; // the IHDR checksum
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no bytes", {}},
        {"not a PNG", std::vector<uint8_t>(100, 'x')},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut in the image data", std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"header checksum wrong", badCrc},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(DecodePng(c.bytes)) << c.name;
}

// Pictures made elsewhere (grey, with alpha) come out as 8-bit true colour.
TEST(PngTest, OtherFormatsReadAsTrueColour)
{
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<uint8_t> pixels; // three pixels
    } cases[] = {
        {"grey", PNG_FORMAT_GRAY, {0x00, 0x7f, 0xff}},
        {"grey with opaque alpha", PNG_FORMAT_GA, {0x00, 0xff, 0x7f, 0xff, 0xff, 0xff}},
        {"RGBA, opaque", PNG_FORMAT_RGBA, {0, 0, 0, 0xff, 0x7f, 0x7f, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const Case& c : cases) {
        png_image made{};
        made.version = PNG_IMAGE_VERSION;
        made.width = 3;
        made.height = 1;
        made.format = c.format;
        png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(made);
        std::vector<uint8_t> png(size);
        // Written with libpng directly, in formats that EncodePng itself never produces.
        ASSERT_TRUE(png_image_write_to_memory(&made, png.data(), &size, 0, c.pixels.data(), 0, nullptr)) << c.name;
        png.resize(size);
        std::optional<RgbImage> back = DecodePng(png);
        ASSERT_TRUE(back) << c.name;
        // Each case holds black, 0x7f grey and white, all fully opaque, so alpha removal changes
        // nothing and each grey value must fill all three channels.
        EXPECT_EQ(back->rgb, (std::vector<uint8_t>{0, 0, 0, 0x7f, 0x7f, 0x7f, 0xff, 0xff, 0xff})) << c.name;
    }
}

} // namespace
} // namespace picture
