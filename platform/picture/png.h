// Pictures as PNG files, through libpng: 8-bit true colour out; any PNG in, converted to 8-bit
// true colour, so a written frame can be compared with an expected one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picture {

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel (red, green, blue), rows top to bottom

    uint8_t* At(uint32_t x, uint32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Empty when the image has no pixels (PNG has no empty pictures) or its pixel bytes do not
// match its size.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes the PNG file; false when the image cannot be encoded or the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& image);

// Nothing when the bytes or the file are not a readable PNG.
std::optional<RgbImage> DecodePng(std::span<const uint8_t> bytes);
std::optional<RgbImage> ReadPng(const std::string& path);

} // namespace picture
