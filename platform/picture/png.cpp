/*
 * Converts between RgbImage and PNG bytes in memory with libpng's simplified API, and wraps that
 * with whole-file reads and writes. Writing runs EncodePng and then one binary write. Reading
 * loads the entire file and hands it to DecodePng, which has libpng convert any stored format to
 * 8-bit RGB.
 */
#include "platform/picture/png.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace picture {

std::vector<uint8_t> EncodePng(const RgbImage& image)
{
    // A zero side or a byte count other than width*height*3 is refused before libpng sees it; a
    // 7x3 image must hold exactly 63 bytes.
    if (image.width == 0 || image.height == 0 || image.rgb.size() != size_t(image.width) * image.height * 3)
        return {};
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = image.width;
    description.height = image.height;
    description.format = PNG_FORMAT_RGB;
    // Starts from libpng's upper bound for the compressed size; the write lowers size to the bytes
    // actually used, and the resize trims to that.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(description);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&description, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

bool WritePng(const std::string& path, const RgbImage& image)
{
    std::vector<uint8_t> bytes = EncodePng(image);
    if (bytes.empty())
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file.flush());
}

std::optional<RgbImage> DecodePng(std::span<const uint8_t> bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return std::nullopt;
    // Whatever the file holds (grey, palette, alpha, 16 bits) comes out as 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    RgbImage out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

std::optional<RgbImage> ReadPng(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // Reads every byte to end of file; the vector converts to the span DecodePng takes.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return DecodePng(bytes);
}

} // namespace picture
