/*
 * Builds a PNG file in memory and writes it to disk. Each row gets a filter byte, the rows go into
 * a zlib stream of stored deflate blocks, and that stream becomes the IDAT chunk between IHDR and
 * IEND; every chunk ends with a CRC-32. Crc32 and Adler32 take a running value, so a previous
 * result can be passed in to continue a sum.
 */
#include "platform/board/png.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace board {

namespace {

const std::array<uint32_t, 256>& CrcTable()
{
    // The table is built once, on first use, as a function-local static.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], std::span<const uint8_t> data)
{
    Put32(out, uint32_t(data.size()));
    // The chunk CRC covers the type and data but not the length, so counting starts after the
    // length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc32(std::span(out).subspan(start)));
}

} // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    const auto& table = CrcTable();
    // The value is inverted on entry and on exit, so passing a previous result continues that CRC;
    // the default 0 starts a new one.
    crc = ~crc;
    for (uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xff] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(std::span<const uint8_t> bytes, uint32_t adler)
{
    // a sums the bytes and b sums the running a values, both modulo 65521; the default 1 is the
    // starting value zlib uses.
    uint32_t a = adler & 0xffff, b = adler >> 16;
    for (uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(const RgbImage& image)
{
    // Scan lines, each behind filter type 0 (none).
    std::vector<uint8_t> raw;
    // Each row takes one filter byte plus 3 bytes per pixel.
    raw.reserve((size_t(image.width) * 3 + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const uint8_t* row = image.rgb.data() + size_t(y) * image.width * 3;
        raw.insert(raw.end(), row, row + size_t(image.width) * 3);
    }
    // zlib: header (deflate, 32 KB window, no preset dictionary, check bits), stored blocks of
    // at most 65535 bytes, Adler-32 of the raw data.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // A do-while loop, so empty image data still produces one final empty block. Each block header
    // is the final flag, then LEN and its one's complement, both little-endian. For example, 100
    // rows of width 300 are 90100 bytes: a block of 65535, then a final block of 24565.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    Put32(z, Adler32(raw));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    Put32(header, image.width);
    Put32(header, image.height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, true colour, deflate, filter 0, no interlace
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", {});
    return out;
}

bool WritePng(const std::string& path, const RgbImage& image)
{
    std::vector<uint8_t> bytes = EncodePng(image);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream's state after the write tells whether opening or writing failed.
    return bool(file);
}

} // namespace board
