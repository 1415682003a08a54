#include "platform/board/setupunit.h"

#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "platform/board/registers.h"

namespace board {

namespace {

// The host's conversions, on the float's bit pattern: |v| x 2^(158 - C) truncated toward zero,
// 0 below exponent Low, MAX (or NOT MAX for a negative input) from exponent High on.
template <uint32_t C, uint32_t Low, uint32_t High, uint32_t Max> uint32_t Convert(float v)
{
    const uint32_t b = std::bit_cast<uint32_t>(v);
    const uint32_t e = (b >> 23) & 255;
    const bool negative = b >> 31;
    if (e < Low)
        return 0;
    if (e >= High)
        return negative ? ~Max : Max;
    const uint32_t magnitude = (0x80000000u | (b << 8)) >> (C - e);
    return negative ? 0u - magnitude : magnitude;
}

uint32_t Fix12_20Of(float v) { return Convert<138, 107, 138, 0x7fffffff>(v); }
uint32_t Fix16_16Of(float v) { return Convert<142, 111, 142, 0x7fffffff>(v); }
uint32_t Fix2_22Of(float v) { return Convert<136, 105, 128, 0x7fffff>(v); }
uint32_t Fix9_15Of(float v) { return Convert<143, 112, 143, 0x7fffff>(v); }
uint32_t Fog14Of(float v) { return Convert<144, 113, 136, 0x7fffff>(v); }

// Depth: the signed integer part and 16 fraction bits in the upper half of the low word.
std::pair<uint32_t, uint32_t> Fix32_16Of(float v)
{
    const uint32_t b = std::bit_cast<uint32_t>(v);
    const uint32_t e = (b >> 23) & 255;
    const bool negative = b >> 31;
    if (e < 111)
        return {0, 0};
    if (e >= 158)
        return negative ? std::pair{0x80000000u, 0u} : std::pair{0x7fffffffu, 0xffff0000u};
    const uint64_t t = 0x80000000u | (b << 8);
    uint64_t x = e < 127 ? t >> (126 - e) : (t << 32) >> (158 - e);
    if (negative)
        x = ~x + 0x10000;
    return {uint32_t(x >> 32), uint32_t(x) & 0xffff0000u};
}

// q planes: the product with 2^30 in single precision, rounded to the nearest integer; a
// product that does not fit gives 0x80000000.
uint32_t Fix2_30Of(float v)
{
    const float p = v * 1073741824.0f;
    if (!(p >= -2147483648.0f && p < 2147483648.0f))
        return 0x80000000u;
    return uint32_t(int32_t(std::nearbyint(p)));
}

// Edge x: 16.16 with 10 fraction bits, x rounded to the nearest 1/1024 (ties to even). The
// host reads it from the pattern of x + 8192, which gives the same for 0 <= x < 8192; the unit
// keeps the value for negative x too.
uint32_t EdgeX(float x) { return uint32_t(int32_t(std::nearbyint(double(x) * 1024.0))) * 64; }

// A y snapped to its line: the nearest integer, ties to even, as the host's add of 2^23 does for
// 0 <= y < 2^23; negative y keep their value here.
int32_t SnapY(float y) { return int32_t(std::nearbyint(y)); }

float Byte(uint32_t v) { return float(v & 255); }

const std::array<float, 2049>& ReciprocalTable()
{
    static const std::array<float, 2049> table = [] {
        std::array<float, 2049> t{};
        for (uint32_t i = 1; i <= 2048; ++i)
            t[i] = float(-std::floor(1e10 / double(i) + 0.5) / 1e10);
        return t;
    }();
    return table;
}

// A plane: start C0, per-pixel step k1 (C0 - C2) - k2 (C1 - C2), per-line step (C0 - C2) r.
struct Plane3 {
    float start, dx, dy;
};

} // namespace

float SetupUnit::Reciprocal(uint32_t i) { return i <= 2048 ? ReciprocalTable()[i] : 0.0f; }

SetupUnit::SetupUnit(const BoardProfile& profile, std::span<uint32_t> registers, DrawingEngine& engine, Report error)
    : profile_(profile), registers_(registers), engine_(engine), error_(std::move(error))
{
}

bool SetupUnit::Load(uint32_t bank, const char* command, Vertex& v)
{
    const uint32_t f = FloatVertexBank0 + 16 * bank, x = FixedVertexBank0 + 16 * bank;
    constexpr uint16_t kPosition = 1u << 10 | 1u << 11;
    if ((floatWritten_[bank] & kPosition) != kPosition) {
        error_(std::string(command) + ": FloatVertexBank" + std::to_string(bank) +
               " has no X and Y written since the chip started; nothing drawn");
        return false;
    }
    auto fl = [this](uint32_t tag) { return std::bit_cast<float>(registers_[tag]); };
    v.x = fl(f + 10);
    v.y = fl(f + 11);
    // The rasteriser's coordinates are 16-bit: positions beyond them (or not numbers) draw nothing.
    if (!(std::fabs(v.x) < 32768.0f && std::fabs(v.y) < 32768.0f)) {
        error_(std::string(command) + ": FloatVertexBank" + std::to_string(bank) + " holds a position outside the rasteriser's range; nothing drawn");
        return false;
    }
    v.z = fl(f + 12) * 65535.0f;
    v.s = fl(f + 0);
    v.t = fl(f + 1);
    v.q = fl(f + 2);
    v.ks = fl(f + 3);
    if (packedColour_[bank]) {
        const uint32_t c = registers_[packedColour_[bank]];
        v.r = Byte(c >> 16), v.g = Byte(c >> 8), v.b = Byte(c), v.a = Byte(c >> 24);
    } else {
        v.r = Byte(registers_[x + 5] >> 22), v.g = Byte(registers_[x + 6] >> 22), v.b = Byte(registers_[x + 7] >> 22),
        v.a = Byte(registers_[x + 8] >> 22);
    }
    v.fogFloat = fogFromFloat_[bank];
    v.fog = v.fogFloat ? fl(f + 9) : Byte(registers_[x + 9] >> 14);
    return true;
}

// Bank texture coordinates to texels: VOVEZOZI family 2048 x S/Q (the host scaled them by
// size / 2048), RUZIZ 2^log2 size x S/Q.
void SetupUnit::TextureScale(float& sScale, float& tScale) const
{
    if (profile_.family == kFamilyVovezozi) {
        sScale = tScale = 2048.0f;
        return;
    }
    const fields::TextureReadControlTX read{registers_[TextureReadControlTX]};
    sScale = float(1u << read.Log2Width());
    tScale = float(1u << read.Log2Height());
}

void SetupUnit::DrawTriangle(uint32_t render)
{
    if (!profile_.delta && !profile_.setupUnit) {
        error_("DrawTriangle on a board without a setup unit; nothing drawn");
        return;
    }
    Vertex p[3];
    for (uint32_t k = 0; k < 3; ++k)
        if (!Load(k, "DrawTriangle", p[k]))
            return;
    int32_t y[3];
    for (uint32_t k = 0; k < 3; ++k) {
        y[k] = SnapY(p[k].y);
        p[k].y = float(y[k]);
    }
    if (y[0] == y[1] && y[1] == y[2])
        return;
    float area = (p[0].x - p[2].x) * (p[1].y - p[2].y) - (p[1].x - p[2].x) * (p[0].y - p[2].y);
    // Bottom (largest y) first; equal y keep their order. An odd permutation turns the area.
    bool odd = false;
    auto swap = [&](int a, int b) {
        std::swap(p[a], p[b]);
        std::swap(y[a], y[b]);
        odd = !odd;
    };
    if (y[1] > y[0])
        swap(0, 1);
    if (y[2] > y[0])
        swap(0, 2);
    if (y[1] < y[2])
        swap(1, 2);
    if (odd)
        area = -area;
    if (y[0] - y[2] > 2048) {
        error_("DrawTriangle over " + std::to_string(y[0] - y[2]) + " scan lines, beyond the set-up's 2048; nothing drawn");
        return;
    }
    const float dx02 = p[0].x - p[2].x, dx12 = p[1].x - p[2].x, dx01 = p[0].x - p[1].x;
    const float dy02 = p[0].y - p[2].y, dy12 = p[1].y - p[2].y;
    const float inv = area >= 0.0f ? -1.0f / area : 1.0f / area;
    const float k1 = inv * dy12, k2 = inv * dy02;
    const float r = Reciprocal(uint32_t(y[0] - y[2]));
    auto plane = [&](float c0, float c1, float c2) { return Plane3{c0, k1 * (c0 - c2) - k2 * (c1 - c2), (c0 - c2) * r}; };

    const Plane3 colour[4] = {plane(p[0].r, p[1].r, p[2].r), plane(p[0].g, p[1].g, p[2].g), plane(p[0].b, p[1].b, p[2].b),
                              plane(p[0].a, p[1].a, p[2].a)};
    for (uint32_t i = 0; i < 4; ++i) {
        Write(RedStart + 3 * i, Fix9_15Of(colour[i].start));
        Write(RedStart + 3 * i + 1, Fix9_15Of(colour[i].dx));
        Write(RedStart + 3 * i + 2, Fix9_15Of(colour[i].dy));
    }
    const Plane3 z = plane(p[0].z, p[1].z, p[2].z);
    const float zs[3] = {z.start, z.dx, z.dy};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto [high, low] = Fix32_16Of(zs[i]);
        Write(DepthStartHigh + 2 * i, high);
        Write(DepthStartLow + 2 * i, low);
    }

    // Texture: q normalised to the largest of the three (the others scaled by 1 / largest, the
    // largest set to 1), S and T by the same factor, then scaled to texels.
    const uint32_t largest = p[1].q >= p[0].q ? (p[1].q < p[2].q || std::isnan(p[2].q) ? 2 : 1) : (p[2].q >= p[0].q ? 2 : 0);
    const float f = 1.0f / p[largest].q;
    float sScale, tScale;
    TextureScale(sScale, tScale);
    float s[3], t[3], q[3];
    for (uint32_t k = 0; k < 3; ++k) {
        q[k] = k == largest ? 1.0f : f * p[k].q;
        s[k] = p[k].s * f * sScale;
        t[k] = p[k].t * f * tScale;
    }
    const Plane3 ps = plane(s[0], s[1], s[2]), pt = plane(t[0], t[1], t[2]), pq = plane(q[0], q[1], q[2]);
    Write(TexS, Fix12_20Of(ps.start)), Write(TexSStepX, Fix12_20Of(ps.dx)), Write(TexSStepY, Fix12_20Of(ps.dy));
    Write(TexT, Fix12_20Of(pt.start)), Write(TexTStepX, Fix12_20Of(pt.dx)), Write(TexTStepY, Fix12_20Of(pt.dy));
    Write(TexQ, Fix2_30Of(pq.start)), Write(TexQStepX, Fix2_30Of(pq.dx)), Write(TexQStepY, Fix2_30Of(pq.dy));

    const Plane3 fog = plane(p[0].fog, p[1].fog, p[2].fog);
    auto fogFix = p[0].fogFloat ? Fix2_22Of : Fog14Of;
    Write(FogStart, fogFix(fog.start)), Write(FogStepX, fogFix(fog.dx)), Write(FogStepY, fogFix(fog.dy));
    const Plane3 ks = plane(p[0].ks, p[1].ks, p[2].ks);
    engine_.SetSpecularPlane(true, {Fix2_22::FromRaw(Fix2_22Of(ks.start)), Fix2_22::FromRaw(Fix2_22Of(ks.dx)),
                                    Fix2_22::FromRaw(Fix2_22Of(ks.dy))});

    // The edge walk starts on the line above the bottom vertex and steps up.
    const uint32_t m02 = Fix16_16Of(dx02 * r);
    Write(MainEdgeX, EdgeX(p[0].x));
    Write(MainEdgeStepX, m02);
    Write(SpanStartY, uint32_t(y[0] - 1) << 16);
    Write(SpanStepY, 0xffff0000u);
    Write(RenderCommand, render);
    bool more = false;
    if (y[0] == y[1]) {
        Write(SideEdgeX, EdgeX(p[1].x));
        Write(SideEdgeStepX, Fix16_16Of(Reciprocal(uint32_t(y[1] - y[2])) * dx12));
        Write(SpanCount, uint32_t(y[1] - y[2]));
    } else {
        Write(SideEdgeX, EdgeX(p[0].x));
        Write(SideEdgeStepX, Fix16_16Of(Reciprocal(uint32_t(y[0] - y[1])) * dx01));
        Write(SpanCount, uint32_t(y[0] - y[1]));
        more = y[1] != y[2];
    }
    engine_.Render(render);
    if (more) {
        Write(SideEdgeX, EdgeX(p[1].x));
        Write(SideEdgeStepX, Fix16_16Of(Reciprocal(uint32_t(y[1] - y[2])) * dx12));
        Write(ContinueSideEdge, uint32_t(y[1] - y[2]));
        engine_.ContinueSideEdge(uint32_t(y[1] - y[2]));
    }
    engine_.SetSpecularPlane(false, {});
}

// A line from bank `from` to bank `to`, stepped a pixel at a time along its major axis as the
// host line routine does: x-major when |dy| <= |dx|, the count the distance between the major
// ends' nearest pixels; every interpolant steps by (end - start) / |major length| a pixel.
void SetupUnit::DrawLine(uint32_t render, uint32_t from, uint32_t to)
{
    const char* name = from == 0 ? "DrawLineBank0To1" : "DrawLineBank1To0";
    if (!profile_.delta && !profile_.setupUnit) {
        error_(std::string(name) + " on a board without a setup unit; nothing drawn");
        return;
    }
    Vertex p[2];
    if (!Load(from, name, p[0]) || !Load(to, name, p[1]))
        return;
    const float dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
    float k, xStep, yStep;
    int32_t count;
    if (std::fabs(dy) <= std::fabs(dx)) {
        const int32_t a = int32_t(std::nearbyint(p[0].x)), b = int32_t(std::nearbyint(p[1].x));
        if (a == b)
            return;
        k = std::fabs(1.0f / dx);
        xStep = p[1].x < p[0].x ? -1.0f : 1.0f;
        yStep = xStep * dy / dx;
        count = std::abs(b - a);
    } else {
        const int32_t a = int32_t(std::nearbyint(p[0].y)), b = int32_t(std::nearbyint(p[1].y));
        if (a == b)
            return;
        k = std::fabs(1.0f / dy);
        yStep = p[1].y < p[0].y ? -1.0f : 1.0f;
        xStep = yStep * dx / dy;
        count = std::abs(b - a);
    }
    const float c0[4] = {p[0].r, p[0].g, p[0].b, p[0].a}, c1[4] = {p[1].r, p[1].g, p[1].b, p[1].a};
    for (uint32_t i = 0; i < 4; ++i) {
        Write(RedStart + 3 * i, Fix9_15Of(c0[i]));
        Write(RedStart + 3 * i + 1, 0);
        Write(RedStart + 3 * i + 2, Fix9_15Of((c1[i] - c0[i]) * k));
    }
    const auto [zh, zl] = Fix32_16Of(p[0].z);
    const auto [dzh, dzl] = Fix32_16Of((p[1].z - p[0].z) * k);
    Write(DepthStartHigh, zh), Write(DepthStartLow, zl), Write(DepthStepXHigh, 0), Write(DepthStepXLow, 0);
    Write(DepthStepYHigh, dzh), Write(DepthStepYLow, dzl);
    const uint32_t largest = p[1].q > p[0].q ? 1 : 0;
    const float f = 1.0f / p[largest].q;
    float sScale, tScale;
    TextureScale(sScale, tScale);
    float s[2], t[2], q[2];
    for (uint32_t e = 0; e < 2; ++e) {
        q[e] = e == largest ? 1.0f : f * p[e].q;
        s[e] = p[e].s * f * sScale;
        t[e] = p[e].t * f * tScale;
    }
    Write(TexS, Fix12_20Of(s[0])), Write(TexSStepX, 0), Write(TexSStepY, Fix12_20Of((s[1] - s[0]) * k));
    Write(TexT, Fix12_20Of(t[0])), Write(TexTStepX, 0), Write(TexTStepY, Fix12_20Of((t[1] - t[0]) * k));
    Write(TexQ, Fix2_30Of(q[0])), Write(TexQStepX, 0), Write(TexQStepY, Fix2_30Of((q[1] - q[0]) * k));
    auto fogFix = p[0].fogFloat ? Fix2_22Of : Fog14Of;
    Write(FogStart, fogFix(p[0].fog)), Write(FogStepX, 0), Write(FogStepY, fogFix((p[1].fog - p[0].fog) * k));
    engine_.SetSpecularPlane(true, {Fix2_22::FromRaw(Fix2_22Of(p[0].ks)), {}, Fix2_22::FromRaw(Fix2_22Of((p[1].ks - p[0].ks) * k))});
    Write(MainEdgeX, Fix16_16Of(p[0].x));
    Write(MainEdgeStepX, Fix16_16Of(xStep));
    Write(SpanStartY, Fix16_16Of(p[0].y));
    Write(SpanStepY, Fix16_16Of(yStep));
    Write(SpanCount, uint32_t(count));
    Write(RenderCommand, render);
    engine_.Render(render);
    engine_.SetSpecularPlane(false, {});
}

} // namespace board
