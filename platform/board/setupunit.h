// The setup unit of the boards with a Delta and of the VOVEZOZI 2: three vertex banks, loaded
// field by field, and the commands that set a triangle or a line up from them and hand the
// result to the rasteriser, in the same single-precision operations and order as the host
// set-up, with the model's own copies of the host's conversions and reciprocal table.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/board/profiles.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"

namespace board {

class SetupUnit {
public:
    using Report = std::function<void(std::string)>;

    SetupUnit(const BoardProfile& profile, std::span<uint32_t> registers, DrawingEngine& engine, Report error);

    // A bank register was written (tags FixedVertexBank0 to FloatVertexBank2 + 15).
    void BankWritten(uint32_t tag)
    {
        const uint32_t bank = (tag - FixedVertexBank0) >> 4, field = tag & 15; // banks 3-5 are the float ones
        if (tag >= FloatVertexBank0) {
            floatWritten_[bank - 3] |= uint16_t(1u << field);
            if (field == 14)
                packedColour_[bank - 3] = tag;
            if (field == 9)
                fogFromFloat_[bank - 3] = true;
        } else {
            fixedWritten_[bank] |= uint16_t(1u << field);
            if (field >= 5 && field <= 8)
                packedColour_[bank] = 0;
            if (field == 14)
                packedColour_[bank] = tag;
            if (field == 9)
                fogFromFloat_[bank] = false;
        }
    }
    void DrawTriangle(uint32_t render);
    void DrawLine(uint32_t render, uint32_t from, uint32_t to);

    // The reciprocal table: entry 0 is 0, entry i is -1/i to ten decimal places (halves away
    // from zero), taken as the nearest single-precision value.
    static float Reciprocal(uint32_t i);

private:
    struct Vertex {
        float x, y, z;
        float s, t, q, ks;
        float r, g, b, a;
        float fog;    // in the plane's own unit (a byte, or 0..1 with `fogFloat`)
        bool fogFloat;
    };
    bool Load(uint32_t bank, const char* command, Vertex& v);
    void TextureScale(float& sScale, float& tScale) const;
    void Write(uint32_t tag, uint32_t value) { registers_[tag] = value; }

    const BoardProfile& profile_;
    std::span<uint32_t> registers_;
    DrawingEngine& engine_;
    Report error_;
    uint16_t floatWritten_[3] = {};
    uint16_t fixedWritten_[3] = {};
    uint32_t packedColour_[3] = {}; // the tag of the packed colour written last, 0 for the channels
    bool fogFromFloat_[3] = {};
};

} // namespace board
