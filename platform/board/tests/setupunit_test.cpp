// The setup unit: triangles and lines loaded into the vertex banks and started by DrawTriangle
// and DrawLineBank0To1 draw the pixels of the host set-up's register groups, written out here
// in single precision from the host's published formulas; bad input is reported by name.
#include <bit>
#include <cmath>
#include <random>

#include "platform/board/tests/drawing_rig.h"
#include "platform/board/tests/host_setup.h"

namespace board::drawing {
namespace {

// kPitch64 is the pitch code passed to ModeSetUp and the read controls. kExtent packs 64 into both
// halves, and kTexByte is the texture's byte offset in the frame buffer.
constexpr uint32_t kPitch64 = 2;
constexpr uint32_t kExtent = (64u << 16) | 64;
constexpr uint32_t kTexByte = 0xc000;

// One vertex as loaded into a bank: position, depth, packed ARGB, 8-bit fog, texture coordinates
// and rhw.
struct BankVertex {
    float x, y, z;
    uint32_t argb;
    uint8_t fog;
    float s, t, rhw;
};

// The float's bit pattern, as the float bank registers take it.
uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }

// --- the host's formulas, single precision ---------------------------------------------------

// |v| x 2^bits truncated toward zero, saturating from `limit` on to max (or its complement).
uint32_t Trunc(float v, int bits, double limit, uint32_t max)
{
    // NaN and magnitudes at or past limit saturate to max, or to ~max when the sign bit is set.
    // For example, H16_16(40000) gives 0x7fffffff and H16_16(-40000) gives 0x80000000.
    if (std::fabs(double(v)) >= limit || std::isnan(v))
        return std::signbit(v) ? ~max : max;
    // Otherwise the value is scaled in double and truncated toward zero. For example, H16_16(1.5f)
    // gives 0x18000 and H16_16(-1.5f) gives 0xfffe8000.
    return uint32_t(int32_t(std::trunc(double(v) * std::ldexp(1.0, bits))));
}
uint32_t H12_20(float v) { return Trunc(v, 20, 2048, 0x7fffffff); }
uint32_t H16_16(float v) { return Trunc(v, 16, 32768, 0x7fffffff); }
uint32_t H2_22(float v) { return Trunc(v, 22, 2, 0x7fffff); }
uint32_t H9_15(float v) { return Trunc(v, 15, 65536, 0x7fffff); }
uint32_t HFog(float v) { return Trunc(v, 14, 512, 0x7fffff); }
// Splits v × 65536, truncated, into its integer part (high word) and its fraction, which goes in
// the top 16 bits of the second word. For example, 2.5 gives x = 0x28000, so the pair is {2,
// 0x80000000}.
std::pair<uint32_t, uint32_t> H32_16(float v)
{
    const int64_t x = int64_t(std::trunc(double(v) * 65536.0));
    return {uint32_t(int32_t(x >> 16)), uint32_t(x & 0xffff) << 16};
}
// Rounds to nearest rather than truncating, at 2^30 scale.
uint32_t H2_30(float v) { return uint32_t(int32_t(std::nearbyint(v * 1073741824.0f))); }
// A negative reciprocal rounded to ten decimals, and 0 for 0. For example, i = 3 gives
// -round(3333333333.3) / 1e10 = -0.3333333333.
float HostReciprocal(int i) { return i == 0 ? 0.0f : float(-std::round(1e10 / i) / 1e10); }
// Keeps 10 fraction bits, then shifts them into 16.16 position. For example, x = 2.5 gives 2560 ×
// 64 = 0x28000.
uint32_t HostEdgeX(float x) { return uint32_t(int32_t(std::nearbyint(double(x) * 1024.0)) * 64); }

struct HostFlags {
    bool textured = false;
    float texWidth = 16, texHeight = 16;
};

// The RUZIZ set-up of a textured, Gouraud, depth and fog triangle, as register groups.
std::vector<uint32_t> HostTriangle(const BankVertex (&in)[3], uint32_t render, const HostFlags& h)
{
    // A triangle whose rounded rows are all equal produces no words.
    std::vector<uint32_t> out;
    BankVertex p[3] = {in[0], in[1], in[2]};
    for (BankVertex& v : p)
        v.y = std::nearbyint(v.y);
    if (p[0].y == p[1].y && p[1].y == p[2].y)
        return out;
    // Twice the signed area, taken in the original vertex order.
    float a = (p[0].x - p[2].x) * (p[1].y - p[2].y) - (p[1].x - p[2].x) * (p[0].y - p[2].y);
    bool odd = false;
    // Three swaps sort the vertices so y0 >= y1 >= y2. Each swap reverses the winding, so an odd
    // number of swaps negates a to match the sorted order.
    if (p[1].y > p[0].y)
        std::swap(p[0], p[1]), odd = !odd;
    if (p[2].y > p[0].y)
        std::swap(p[0], p[2]), odd = !odd;
    if (p[1].y < p[2].y)
        std::swap(p[1], p[2]), odd = !odd;
    if (odd)
        a = -a;
    const float dx02 = p[0].x - p[2].x, dx12 = p[1].x - p[2].x, dx01 = p[0].x - p[1].x;
    const float dy02 = p[0].y - p[2].y, dy12 = p[1].y - p[2].y;
    // Both branches give -1/|a|; for example, a = 4 and a = -4 both give -0.25.
    const float inv = a >= 0.0f ? -1.0f / a : 1.0f / a;
    const float k1 = inv * dy12, k2 = inv * dy02;
    const int y0 = int(p[0].y), y1 = int(p[1].y), y2 = int(p[2].y);
    // y0 > y2 holds here because flat triangles were rejected and the vertices are sorted.
    const float r = HostReciprocal(y0 - y2);
    struct Pl {
        float start, dx, dy;
    };
    // A plane starts at vertex 0's value. Its x step comes from the area-scaled cross terms, and
    // its row step is the change along the long edge per row.
    auto plane = [&](float c0, float c1, float c2) { return Pl{c0, k1 * (c0 - c2) - k2 * (c1 - c2), (c0 - c2) * r}; };
    auto ch = [&](int shift) {
        return plane(float(p[0].argb >> shift & 255), float(p[1].argb >> shift & 255), float(p[2].argb >> shift & 255));
    };
    // Red, green, blue, then alpha, from bit shifts 16, 8, 0 and 24.
    const Pl c[4] = {ch(16), ch(8), ch(0), ch(24)};
    // The mask in the top half has twelve bits set, one per word that follows: four planes of
    // start, dx and dy.
    out.push_back(0x8000u | RedStart | 0x0fffu << 16);
    for (const Pl& pl : c)
        for (float v : {pl.start, pl.dx, pl.dy})
            out.push_back(H9_15(v));
    // Depth is scaled to 0..65535, and each of start, dx and dy goes out as a two-word pair.
    const Pl z = plane(p[0].z * 65535.0f, p[1].z * 65535.0f, p[2].z * 65535.0f);
    out.push_back(0x0fc08130);
    for (float v : {z.start, z.dx, z.dy}) {
        const auto [hi, lo] = H32_16(v);
        out.push_back(hi);
        out.push_back(lo);
    }
    if (h.textured) {
        // q normalised to the largest; S, T in texels.
        float s[3], t[3], q[3];
        for (int k = 0; k < 3; ++k)
            s[k] = p[k].s, t[k] = p[k].t, q[k] = p[k].rhw;
        // Index of the largest q. For example, q = {0.5, 0.8, 0.3} gives 1.
        const int big = q[1] >= q[0] ? (q[1] < q[2] ? 2 : 1) : (q[2] >= q[0] ? 2 : 0);
        // Dividing by the largest q leaves q[big] = 1 and the others at most 1; S and T are
        // multiplied by the normalised q.
        const float f = 1.0f / q[big];
        for (int k = 0; k < 3; ++k)
            if (k != big) {
                q[k] = f * q[k];
                s[k] = s[k] * q[k];
                t[k] = t[k] * q[k];
            }
        q[big] = 1.0f;
        for (int k = 0; k < 3; ++k)
            s[k] = h.texWidth * s[k], t[k] = h.texHeight * t[k];
        const Pl ps = plane(s[0], s[1], s[2]), pt = plane(t[0], t[1], t[2]), pq = plane(q[0], q[1], q[2]);
        // S and T in 12.20 and q in 2.30, each as start, dx, dy.
        Group(out, 0x070, 0x03fe,
              {H12_20(ps.start), H12_20(ps.dx), H12_20(ps.dy), H12_20(pt.start), H12_20(pt.dx), H12_20(pt.dy), H2_30(pq.start),
               H2_30(pq.dx), H2_30(pq.dy)});
    }
    const Pl fog = plane(float(p[0].fog), float(p[1].fog), float(p[2].fog));
    Group(out, 0x0d0, 0x0070, {HFog(fog.start), HFog(fog.dx), HFog(fog.dy)});
    // m02 is the long edge's x step per row. The starting row y0 - 1 sits in the top 16 bits, and
    // 0xffff0000 steps it down a row at a time.
    const uint32_t m02 = H16_16(dx02 * r), start = uint32_t(y0 - 1) << 16;
    // Flat top: a single group walks both edges from p0 and p1 down y1 - y2 rows. Otherwise the
    // first group covers y0 down to y1 along edge 0–1, and a second, sent only when y1 != y2,
    // continues along edge 1–2.
    if (y0 == y1) {
        Group(out, 0, 0xff,
              {HostEdgeX(p[0].x), m02, HostEdgeX(p[1].x), H16_16(HostReciprocal(y1 - y2) * dx12), start, 0xffff0000u,
               uint32_t(y1 - y2), render});
    } else {
        Group(out, 0, 0xff,
              {HostEdgeX(p[0].x), m02, HostEdgeX(p[0].x), H16_16(HostReciprocal(y0 - y1) * dx01), start, 0xffff0000u,
               uint32_t(y0 - y1), render});
        if (y1 != y2)
            Group(out, 0, 0x040c, {HostEdgeX(p[1].x), H16_16(HostReciprocal(y1 - y2) * dx12), uint32_t(y1 - y2)});
    }
    return out;
}

// The host line of two vertices: colour, depth and fog (0..1) stepping a pixel at a time.
std::vector<uint32_t> HostLine(const BankVertex& a, const BankVertex& b, uint32_t render)
{
    std::vector<uint32_t> out;
    const float dx = b.x - a.x, dy = b.y - a.y;
    float k, xs, ys;
    int count;
    // The longer axis is the one stepped. Count is the pixel steps between the rounded endpoints,
    // and endpoints that round alike produce no words.
    if (std::fabs(dy) <= std::fabs(dx)) {
        const int n0 = int(std::nearbyint(a.x)), n1 = int(std::nearbyint(b.x));
        if (n0 == n1)
            return out;
        // k is one over the major extent, so each per-pixel step is (b - a) × k. For example, a.x
        // = 4, b.x = 40 and dy = 10 give k = 1/36, xs = 1, ys ≈ 0.278 and count 36.
        k = std::fabs(1.0f / dx), xs = b.x < a.x ? -1.0f : 1.0f, ys = xs * dy / dx, count = std::abs(n1 - n0);
    } else {
        const int n0 = int(std::nearbyint(a.y)), n1 = int(std::nearbyint(b.y));
        if (n0 == n1)
            return out;
        k = std::fabs(1.0f / dy), ys = b.y < a.y ? -1.0f : 1.0f, xs = ys * dx / dy, count = std::abs(n1 - n0);
    }
    auto c = [](const BankVertex& v, int shift) { return float(v.argb >> shift & 255); };
    // Starts and steps for red, green and blue only; the line sends no alpha.
    Group(out, 0x0f0, 0x016d,
          {H9_15(c(a, 16)), H9_15((c(b, 16) - c(a, 16)) * k), H9_15(c(a, 8)), H9_15((c(b, 8) - c(a, 8)) * k), H9_15(c(a, 0)),
           H9_15((c(b, 0) - c(a, 0)) * k)});
    const float z0 = a.z * 65535.0f, z1 = b.z * 65535.0f;
    const auto [zh, zl] = H32_16(z0);
    const auto [sh, sl] = H32_16((z1 - z0) * k);
    Group(out, 0x130, 0x0cc0, {zh, zl, sh, sl});
    // Fog as a 0..1 fraction in 2.22, with a zero word between start and step.
    const float f0 = float(a.fog) / 255.0f, f1 = float(b.fog) / 255.0f;
    Group(out, 0x0d0, 0x0070, {H2_22(f0), 0, H2_22((f1 - f0) * k)});
    // Position and both per-step increments in 16.16, then the pixel count and the render word.
    Group(out, 0, 0x00f3, {H16_16(a.x), H16_16(xs), H16_16(a.y), H16_16(ys), uint32_t(count), render});
    return out;
}

// --- the banks ---------------------------------------------------------------------------

Writes Bank(uint32_t k, const BankVertex& v, bool packedColour, bool floatFog, float texScale)
{
    // Banks sit 16 registers apart in both the float and fixed ranges, so bank k starts 16k after
    // bank 0.
    const uint32_t f = FloatVertexBank0 + 16 * k, x = FixedVertexBank0 + 16 * k;
    // S and T go in premultiplied by rhw and texScale.
    Writes w = {{f + 0, F(v.s * texScale * v.rhw)}, {f + 1, F(v.t * texScale * v.rhw)}, {f + 2, F(v.rhw)},
                {f + 10, F(v.x)},                  {f + 11, F(v.y)},                  {f + 12, F(v.z)}};
    // Fog is either a float fraction in float slot 9 or the 8-bit value shifted to bit 14 in fixed
    // slot 9.
    if (floatFog)
        w.push_back({f + 9, F(float(v.fog) / 255.0f)});
    else
        w.push_back({x + 9, uint32_t(v.fog) << 14});
    // Colour is either one packed word in the float bank or four fixed words at bit 22. For i =
    // 0..3 the shifts 16, 8, 0 and 24 pick red, green, blue and alpha.
    if (packedColour)
        w.push_back({f + 14, v.argb});
    else
        for (uint32_t i = 0; i < 4; ++i)
            w.push_back({x + 5 + i, (v.argb >> (i == 3 ? 24 : 16 - 8 * i) & 255) << 22});
    return w;
}

// The host line sends no alpha plane: its alpha is whatever an earlier primitive left.
std::vector<uint8_t> WithoutAlpha(std::span<const uint8_t> fb)
{
    std::vector<uint8_t> out(fb.begin(), fb.end());
    // Zeroes byte 3 of every 4-byte pixel over the 64 × 64 image.
    for (size_t i = 3; i < 64 * 64 * 4; i += 4)
        out[i] = 0;
    return out;
}

// The host path writes its set-up words one at a time to FifoPort.
void SendWords(Rig& rig, const std::vector<uint32_t>& words)
{
    for (uint32_t w : words)
        rig.bus.Write32(kRegs + FifoPort, w);
}

// A 32-bit 64 x 64 target with Gouraud shading, the depth test (less, write) and fog toward a
// fog colour; optionally a 16 x 16 nearest texture that modulates.
Writes Context(const Rig& rig, bool textured)
{
    const bool vovezozi = rig.profile.family == kFamilyVovezozi;
    // Depth code 2 with a 64 × 64 extent, the 32-bit target described above.
    Writes w = ModeSetUp(rig.profile, 2, kPitch64, kExtent) +
               Writes{{ScissorControl, 2},
                      {DestWindowBase, 0},
                      {DitherControl, 0x401},
                      {BlendControl, 0},
                      {ShadingControl, 3},
                      {FogControl, 1},
                      {FogColourValue, 0x00204080},
                      {DepthTestControl, 1 | 1 << 4},
                      {DepthWriteControl, 1},
                      {WindowControl, 0},
                      {DepthReadControl, kPitch64},
                      {DepthWindowBase, vovezozi ? 0x4000u : 0u},
                      {TextureAddressControl, textured ? 3u : 0u},
                      {TexelBlendControl, 1}};
    // Texels start at kTexByte, given in 4-byte units.
    if (textured)
        w = w + Writes{{TexelBase, kTexByte / 4}, {TexelLayout, 2u << 19 | kPitch64}, {TexelFormat, 0},
                       {TexelReadControl, 1 | 4u << 9 | 4u << 13}, {TexelLutEnable, 0}};
    return w;
}

std::vector<BankVertex> RandomVertices(uint32_t seed, int n)
{
    // The fixed seed gives the same vertices on every run. Positions from -6 to 70 let some
    // primitives reach outside the 64 × 64 target.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> pos(-6.0f, 70.0f), unit(0.0f, 1.0f), tex(0.0f, 0.95f), rhw(0.3f, 1.0f);
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    std::vector<BankVertex> v;
    for (int i = 0; i < n; ++i)
        v.push_back({pos(gen), pos(gen), unit(gen), byte(gen) << 24 | byte(gen) << 16 | byte(gen) << 8 | byte(gen),
                     uint8_t(byte(gen)), tex(gen), tex(gen), rhw(gen)});
    return v;
}

void Clear(Rig& rig)
{
    // The frame buffer is cleared to 0 and the Lb buffer filled with 0xff.
    std::fill(rig.Fb().begin(), rig.Fb().end(), 0);
    std::fill(rig.Lb().begin(), rig.Lb().end(), 0xff);
    // On vovezozi the depth buffer shares the frame buffer, at 2 bytes per element, so element
    // 0x4000 is byte 0x8000.
    if (rig.profile.family == kFamilyVovezozi)
        std::fill(rig.Fb().begin() + 0x8000, rig.Fb().begin() + 0xa000, 0xff); // depth buffer at element 0x4000
    // Each of the 16 × 16 texels, 64 pixels to a row, carries s × 16 and t × 16 in two channels,
    // so a wrong texel lookup changes the colour.
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            Put(rig.Fb(), kTexByte + uint64_t(t * 64 + s) * 4, 4, uint32_t(s * 16) << 16 | uint32_t(t * 16) << 8 | 0xff0000ffu);
}

struct SetupCase {
    const char* profile;
    bool textured;
    bool packedColour;
};

class SetupTriangles : public ::testing::TestWithParam<SetupCase> {};

// A fixed-seed table of triangles: pixel for pixel the host set-up's untextured; textured,
// every component within one texel step (16) of it.
TEST_P(SetupTriangles, DrawTriangleDrawsTheHostSetUpsPixels)
{
    const SetupCase& c = GetParam();
    // Twenty-four triangles, three vertices each.
    const std::vector<BankVertex> v = RandomVertices(1234, 3 * 24);
    Rig host(c.profile), unit(c.profile);
    Clear(host);
    Clear(unit);
    host.Send(Context(host, c.textured));
    unit.Send(Context(unit, c.textured));
    const uint32_t render = 0x40 | 0x4000 | (c.textured ? 0x2000u : 0u);
    const bool vovezozi = unit.profile.family == kFamilyVovezozi;
    // Vovezozi banks take S and T scaled by 16/2048, while the host set-up always scales by the
    // 16-texel size.
    const float texScale = vovezozi ? 16.0f / 2048.0f : 1.0f;
    for (size_t i = 0; i + 3 <= v.size(); i += 3) {
        const BankVertex tri[3] = {v[i], v[i + 1], v[i + 2]};
        // The same triangle goes to both rigs: as host set-up words on one, and as three loaded
        // banks plus DrawTriangle on the other.
        SendWords(host, HostTriangle(tri, render, {c.textured, 16, 16}));
        unit.Send(Bank(0, tri[0], c.packedColour, false, texScale) + Bank(1, tri[1], c.packedColour, false, texScale) +
                  Bank(2, tri[2], c.packedColour, false, texScale) + Writes{{DrawTriangle, render}});
    }
    EXPECT_TRUE(unit.chip.Errors().empty()) << unit.Diagnostics();
    // Requiring over 1000 pixels keeps the image comparison from passing on an empty picture.
    EXPECT_GT(unit.chip.PixelsWritten(), 1000u);
    if (!c.textured) {
        EXPECT_TRUE(SameImage(unit.Fb(), host.Fb(), 4, 0, 64));
        return;
    }
    // The worst difference is taken over every byte of every pixel. At most 17 is allowed, with
    // fewer than 204 of the 4096 pixels differing.
    int worst = 0, differing = 0;
    for (uint32_t p = 0; p < 64 * 64; ++p) {
        const uint32_t a = Get(unit.Fb(), p * 4, 4), b = Get(host.Fb(), p * 4, 4);
        differing += a != b;
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    }
    EXPECT_LE(worst, 17) << differing << " pixels differ";
    EXPECT_LT(differing, 64 * 64 / 20);
}

// Names join the profile, "_textured" when textured, and "_packed" or "_fixed", with '-' replaced
// by '_'. For example: vovezozi2_pci_textured_packed.
INSTANTIATE_TEST_SUITE_P(SetupUnit, SetupTriangles,
                         ::testing::Values(SetupCase{"vovezozi2-pci", false, true}, SetupCase{"vovezozi2-pci", false, false},
                                           SetupCase{"vovezozi-delta", false, false}, SetupCase{"ruziz500tx-delta", false, false},
                                           SetupCase{"ruzizmx-delta", false, true}, SetupCase{"vovezozi2-pci", true, true},
                                           SetupCase{"vovezozi-delta", true, false}),
                         [](const auto& i) {
                             std::string n = std::string(i.param.profile) + (i.param.textured ? "_textured" : "") +
                                             (i.param.packedColour ? "_packed" : "_fixed");
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST(SetupUnit, DrawLineBank0To1DrawsTheHostLinesPixels)
{
    // Twenty lines, two vertices each.
    const std::vector<BankVertex> v = RandomVertices(99, 2 * 20);
    Rig host("vovezozi2-pci"), unit("vovezozi2-pci");
    Clear(host);
    Clear(unit);
    host.Send(Context(host, false));
    unit.Send(Context(unit, false));
    const uint32_t render = 0x4000;
    for (size_t i = 0; i + 2 <= v.size(); i += 2) {
        SendWords(host, HostLine(v[i], v[i + 1], render));
        // The banks get packed colour, float fog and no texture scale.
        unit.Send(Bank(0, v[i], true, true, 1) + Bank(1, v[i + 1], true, true, 1) + Writes{{DrawLineBank0To1, render}});
    }
    // Alpha bytes are cleared on both sides because the host line leaves alpha untouched.
    EXPECT_TRUE(SameImage(WithoutAlpha(unit.Fb()), WithoutAlpha(host.Fb()), 4, 0, 64));
    EXPECT_TRUE(unit.chip.Errors().empty()) << unit.Diagnostics();
}

// Drawn from bank 1 to bank 0, a line lights the pixels of the line drawn the other way from
// its own first end.
TEST(SetupUnit, DrawLineBank1To0StartsAtBank1)
{
    const BankVertex a{4.0f, 10.0f, 0.5f, 0xff102030, 255, 0, 0, 1}, b{40.0f, 20.0f, 0.5f, 0xff102030, 255, 0, 0, 1};
    Rig host("vovezozi-delta"), unit("vovezozi-delta");
    Clear(host);
    Clear(unit);
    host.Send(Context(host, false));
    unit.Send(Context(unit, false));
    // The host line runs from b to a, while the unit holds a in bank 0 and b in bank 1.
    SendWords(host, HostLine(b, a, 0x4000));
    unit.Send(Bank(0, a, true, true, 1) + Bank(1, b, true, true, 1) + Writes{{DrawLineBank1To0, 0x4000}});
    EXPECT_TRUE(SameImage(WithoutAlpha(unit.Fb()), WithoutAlpha(host.Fb()), 4, 0, 64));
}

TEST(SetupUnit, BadInputIsReportedByName)
{
    {
        Rig rig("vovezozi2-pci");
        // Only bank 0's X and Y are written, so bank 1 lacks a position.
        rig.Send(Context(rig, false) + Writes{{FloatVertexBank0 + 10, F(1)}, {FloatVertexBank0 + 11, F(1)}, {DrawTriangle, 0x40}});
        ASSERT_EQ(rig.chip.Errors().size(), 1u) << rig.Diagnostics();
        EXPECT_NE(rig.chip.Errors()[0].find("FloatVertexBank1 has no X and Y"), std::string::npos) << rig.Diagnostics();
    }
    {
        Rig rig("vovezozi2-agp");
        // An X of 40000 puts bank 0 far outside the position range.
        BankVertex far{40000.0f, 5.0f, 0, 0, 0, 0, 0, 1}, near{5.0f, 5.0f, 0, 0, 0, 0, 0, 1};
        rig.Send(Context(rig, false) + Bank(0, far, true, false, 1) + Bank(1, near, true, false, 1) + Bank(2, near, true, false, 1) +
                 Writes{{DrawTriangle, 0x40}});
        ASSERT_EQ(rig.chip.Errors().size(), 1u) << rig.Diagnostics();
        EXPECT_NE(rig.chip.Errors()[0].find("FloatVertexBank0 holds a position outside"), std::string::npos) << rig.Diagnostics();
    }
    {
        Rig rig("vovezozi");
        // The plain vovezozi profile has no setup unit, so each command reports one error, in the
        // order sent.
        rig.Send(Context(rig, false) + Writes{{DrawTriangle, 0x40}, {DrawLineBank0To1, 0}});
        ASSERT_EQ(rig.chip.Errors().size(), 2u) << rig.Diagnostics();
        EXPECT_NE(rig.chip.Errors()[0].find("DrawTriangle on a board without a setup unit"), std::string::npos);
        EXPECT_NE(rig.chip.Errors()[1].find("DrawLineBank0To1 on a board without a setup unit"), std::string::npos);
    }
}

TEST(SetupUnit, ReciprocalTableFollowsTheTenDecimalRule)
{
    EXPECT_EQ(SetupUnit::Reciprocal(0), 0.0f);
    EXPECT_EQ(SetupUnit::Reciprocal(1), -1.0f);
    EXPECT_EQ(SetupUnit::Reciprocal(2048), -0.0004882813f);
    EXPECT_EQ(SetupUnit::Reciprocal(3), -0.3333333333f);
    int differing = 0;
    // Every entry from 1 to 2048 must equal the host's ten-decimal reciprocal.
    for (int i = 1; i <= 2048; ++i)
        differing += SetupUnit::Reciprocal(uint32_t(i)) != HostReciprocal(i);
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace board::drawing
