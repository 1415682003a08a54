// Helpers of the cursor tool's tests: the record's lines after a point, and a cursor resource's
// pixels read straight from its bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/process.h"
#include "platform/win32/window.h"

namespace prik_testing {

// The record's lines from line `from` on that hold text, whole (with their time).
inline std::vector<std::string> RecordSince(size_t from, const std::string& text)
{
    std::vector<std::string> lines;
    const std::vector<std::string>& record = win32::ProcessRecord();
    for (size_t i = from; i < record.size(); ++i)
        if (record[i].find(text) != std::string::npos)
            lines.push_back(record[i]);
    return lines;
}

// The pixels a cursor resource shows where its mask is clear: its hot spot, then for each of
// those pixels its offset from the hot spot and whether it is white. Read from the bytes here:
// a 40-byte header, two colours, 32 rows of image and 32 of mask, bottom row first.
struct CursorPixels {
    win32::POINT hotSpot;
    struct Pixel {
        int dx, dy;
        bool white;
    };
    std::vector<Pixel> shown;
};

inline CursorPixels DecodeCursor(std::string_view bytes)
{
    auto byte = [&](size_t at) { return unsigned(static_cast<unsigned char>(bytes[at])); };
    CursorPixels c;
    c.hotSpot = {win32::LONG(byte(0) | byte(1) << 8), win32::LONG(byte(2) | byte(3) << 8)};
    const size_t image = 4 + 40 + 8, mask = image + 32 * 4;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const size_t at = size_t((31 - y) * 4 + x / 8);
            const unsigned bit = 0x80u >> (x % 8);
            if (!(byte(mask + at) & bit))
                c.shown.push_back({x - c.hotSpot.x, y - c.hotSpot.y, (byte(image + at) & bit) != 0});
        }
    return c;
}

} // namespace prik_testing
