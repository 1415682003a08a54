// A small PNG encoder for the board's pictures: 8-bit true colour, the image data in stored
// (uncompressed) deflate blocks inside a zlib stream, with CRC-32 and Adler-32.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace board {

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel (red, green, blue), rows top to bottom

    uint8_t* At(uint32_t x, uint32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t Adler32(std::span<const uint8_t> bytes, uint32_t adler = 1);

std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes the PNG file; false when the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& image);

} // namespace board
