// The host set-up's register groups for screen-space triangles, lines and points, written out
// here from the driver's published sequences so that tests and benchmarks can feed the chip
// model the words a driver sends: y snapped to whole lines, vertices sorted bottom to top,
// planes started at the bottom vertex with no sub-pixel correction, the edge walk from the
// scan line above the bottom vertex upward. Conversions truncate toward zero, as the driver's do.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/board/registers.h"

namespace board::drawing {

struct Vertex {
    float x, y;
    float z = 0;                     // 0..1
    float r = 0, g = 0, b = 0, a = 0; // 0..255
    float fog = 1;                   // 0..1 (1: no fog)
    float s = 0, t = 0;              // texture coordinates in texels
};

struct SetupFlags {
    bool gouraud = true;
    bool depth = false;
    bool alpha = false;
    bool fog = false;
    bool textured = false; // S and T planes (no q), the render command's texture bit
    uint32_t render = 0x10000; // the context's render command base
};

// Grouped writes: header 0x8000 | base | mask << 16, then one word per mask bit.
inline void Group(std::vector<uint32_t>& out, uint32_t base, uint32_t mask, std::initializer_list<uint32_t> values)
{
    out.push_back(0x8000u | base | (mask << 16));
    out.insert(out.end(), values.begin(), values.end());
}

inline uint32_t Fixed(double v, int fractionBits) { return uint32_t(int32_t(std::trunc(v * double(1u << fractionBits)))); }
// Edge x: 16.16 with 10 fraction bits kept.
inline uint32_t EdgeX(float x) { return uint32_t(int32_t(std::nearbyint(double(x) * 1024.0)) * 64); }
// Depth in 32.16: the integer part and the fraction in the upper half of the low word.
inline std::pair<uint32_t, uint32_t> Fixed32_16(double v)
{
    int64_t f = int64_t(std::trunc(v * 65536.0));
    return {uint32_t(int32_t(f >> 16)), uint32_t(f & 0xffff) << 16};
}

// The words of one filled triangle; nothing when its three y snap to one line.
inline std::vector<uint32_t> TriangleWords(Vertex v0, Vertex v1, Vertex v2, const SetupFlags& flags)
{
    std::vector<uint32_t> out;
    Vertex p[3] = {v0, v1, v2};
    for (Vertex& v : p)
        v.y = std::nearbyint(v.y);
    if (p[0].y == p[1].y && p[1].y == p[2].y)
        return out;
    // Bottom (largest y) first, top last; equal y keep their order.
    if (p[1].y > p[0].y)
        std::swap(p[0], p[1]);
    if (p[2].y > p[0].y)
        std::swap(p[0], p[2]);
    if (p[1].y < p[2].y)
        std::swap(p[1], p[2]);
    const double dx02 = p[0].x - p[2].x, dx12 = p[1].x - p[2].x, dx01 = p[0].x - p[1].x;
    const double dy02 = p[0].y - p[2].y, dy12 = p[1].y - p[2].y;
    const double area = dx02 * dy12 - dx12 * dy02;
    const double inv = -1.0 / std::fabs(area);
    const double k1 = inv * dy12, k2 = inv * dy02;
    const double r = -1.0 / dy02;
    struct P {
        double start, dx, dy;
    };
    auto plane = [&](float c0, float c1, float c2) {
        return P{c0, k1 * (c0 - c2) - k2 * (c1 - c2), (c0 - c2) * r};
    };
    if (flags.gouraud) {
        P c[4] = {plane(p[0].r, p[1].r, p[2].r), plane(p[0].g, p[1].g, p[2].g), plane(p[0].b, p[1].b, p[2].b),
                  plane(p[0].a, p[1].a, p[2].a)};
        out.push_back(0x8000u | RedStart | ((flags.alpha ? 0x0fffu : 0x01ffu) << 16));
        for (int i = 0; i < (flags.alpha ? 4 : 3); ++i)
            for (double v : {c[i].start, c[i].dx, c[i].dy})
                out.push_back(Fixed(v, 15));
    }
    if (flags.depth) {
        P z = plane(p[0].z * 65535.0f, p[1].z * 65535.0f, p[2].z * 65535.0f);
        auto [sh, sl] = Fixed32_16(z.start);
        auto [xh, xl] = Fixed32_16(z.dx);
        auto [yh, yl] = Fixed32_16(z.dy);
        Group(out, DepthStartHigh & ~0xfu, 0x0fc0, {sh, sl, xh, xl, yh, yl});
    }
    if (flags.fog) {
        P f = plane(p[0].fog, p[1].fog, p[2].fog);
        Group(out, FogStart & ~0xfu, 0x0070, {Fixed(f.start, 22), Fixed(f.dx, 22), Fixed(f.dy, 22)});
    }
    if (flags.textured) {
        P ps = plane(p[0].s, p[1].s, p[2].s), pt = plane(p[0].t, p[1].t, p[2].t);
        Group(out, TextureAddressControl, 0x007e,
              {Fixed(ps.start, 20), Fixed(ps.dx, 20), Fixed(ps.dy, 20), Fixed(pt.start, 20), Fixed(pt.dx, 20), Fixed(pt.dy, 20)});
    }
    const uint32_t render = flags.render | 0x40 | (flags.fog ? 0x4000u : 0) | (flags.textured ? 0x2000u : 0);
    const int32_t y0 = int32_t(p[0].y), y1 = int32_t(p[1].y), y2 = int32_t(p[2].y);
    const uint32_t m02 = Fixed(dx02 * r, 16);
    const uint32_t start = uint32_t(y0 - 1) << 16;
    if (y0 == y1) {
        Group(out, 0, 0xff,
              {EdgeX(p[0].x), m02, EdgeX(p[1].x), Fixed(-dx12 / dy12, 16), start, 0xffff0000u, uint32_t(y1 - y2), render});
    } else {
        Group(out, 0, 0xff,
              {EdgeX(p[0].x), m02, EdgeX(p[0].x), Fixed(-dx01 / (y0 - y1), 16), start, 0xffff0000u, uint32_t(y0 - y1), render});
        if (y1 != y2)
            Group(out, 0, 0x040c, {EdgeX(p[1].x), Fixed(-dx12 / dy12, 16), uint32_t(y1 - y2)});
    }
    return out;
}

} // namespace board::drawing
