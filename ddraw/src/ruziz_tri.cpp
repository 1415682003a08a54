// Host triangle set-up: per triangle the cull, the sort by y, the plane equations in single
// precision, their fixed-point forms and the register groups, written once for all 24 routines
// with the blocks each routine has chosen when it is compiled.
#include "ddraw/src/ruziz_tri.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/fixedpoint.h"
#include "platform/ddk/d3dtypes.h"

using namespace board;

namespace {

// Builds a table whose entry i is the negative of 1/i to ten decimal places, used below as the
// change per scan line when walking up from the bottom vertex. Entry 0 stays 0.
std::array<float, kReciprocalEntries> BuildReciprocalTable()
{
    std::array<float, kReciprocalEntries> table{};
    // The integer part of tenths plus ten zero-padded fraction digits, with a leading minus: i=1
    // gives "-1.0000000000" and i=3 gives (20000000003/6) = 3333333333, so "-0.3333333333". Adding
    // i before dividing by 2i rounds half up.
    for (uint32_t i = 1; i < kReciprocalEntries; ++i) {
        // 1/i to ten places, rounded half away from zero, then read back as a decimal so the
        // float is the nearest one to that decimal rather than to 1/i itself.
        const unsigned long long tenths = (20000000000ull + i) / (2ull * i);
        char text[24];
        const int n = std::snprintf(text, sizeof text, "-%llu.%010llu", tenths / 10000000000ull,
                                    tenths % 10000000000ull);
        std::from_chars(text, text + n, table[i]);
    }
    return table;
}

// Floor of the square root, found by counting up: v=510 gives 22, since 22*22=484 and 23*23=529.
// The callers pass at most 255*255, so (r+1)*(r+1) stays within 32 bits.
uint32_t IntegerSquareRoot(uint32_t v)
{
    uint32_t r = 0;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Three bytes for each k in 0..255: q = floor(sqrt(255k)), then q-1 (at least 0), then q+1 (at
// most 255, and 0 for k=0). For example, k=2 gives 22, 21, 23; k=255 gives 255, 254, 255; k=0
// gives 0, 0, 0.
std::array<uint8_t, 768> BuildGammaTable()
{
    std::array<uint8_t, 768> table{};
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t q = IntegerSquareRoot(255 * k);
        table[3 * k] = uint8_t(q);
        table[3 * k + 1] = uint8_t(q > 0 ? q - 1 : 0);
        table[3 * k + 2] = uint8_t(k == 0 ? 0 : q < 255 ? q + 1 : 255);
    }
    return table;
}

} // namespace

// Both tables are filled once during static initialisation, before any triangle routine runs.
const std::array<float, kReciprocalEntries> reciprocalTable = BuildReciprocalTable();
const std::array<uint8_t, 768> gammaTable = BuildGammaTable();

// An ordered dither: each pattern holds all pixels of the one before it.
const uint32_t FlatStipplePatterns[16][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},
    {0xAA, 0x00, 0x22, 0x00, 0xAA, 0x00, 0x22, 0x00},
    {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0xAA, 0x44, 0xAA, 0x00, 0xAA, 0x44, 0xAA, 0x00},
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},
    {0xAA, 0x55, 0xAA, 0x11, 0xAA, 0x55, 0xAA, 0x11},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xEE, 0x55, 0xAA, 0x55, 0xEE, 0x55, 0xAA, 0x55},
    {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55},
    {0xFF, 0x55, 0xBB, 0x55, 0xFF, 0x55, 0xBB, 0x55},
    {0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55},
    {0xFF, 0xDD, 0xFF, 0x55, 0xFF, 0xDD, 0xFF, 0x55},
    {0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF, 0x77},
    {0xFF, 0xFF, 0xFF, 0x77, 0xFF, 0xFF, 0xFF, 0x77},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

// --- the primitive stream ----------------------------------------------------------------------

void BeginPrimitives(PrimitiveStream& s, RenderContext* ctx)
{
    s.ctx = ctx;
    // FIFO mode is any transfer mode other than DMA. In that mode words are staged in `gather` and
    // copied out by CommitPrimitive.
    s.fifo = ctx->TransferMode != kTransferDma;
    // fifoFree starts at 0, so the first run written in waiting mode drives it negative and reads
    // the real free count.
    s.fifoWaits = s.fifo && ctx->DisconnectMode != 1;
    s.dead = false;
    s.fifoFree = 0;
    // ~0u matches no sub-buffer, so the first reservation in DMA mode maps the current one.
    s.mappedSub = ~0u;
    s.mapped = nullptr;
    s.mappedWords = 0;
    s.reserved = s.gather;
}

// Returns where the next primitive's words go: `gather` in FIFO mode, otherwise the stream memory
// at the write pointer.
uint32_t* ReservePrimitive(PrimitiveStream& s, uint32_t bytes)
{
    RenderContext* ctx = s.ctx;
    const SubBuffer* sub = &ctx->SubBuffers[ctx->CurrentSubBuffer];
    // When the write would pass FlushThreshold words from the sub-buffer's start,
    // ReserveContextStream runs and the current sub-buffer may change, so `sub` is read again.
    if (sub->Start + 4 * ctx->FlushThreshold < ctx->WritePointer + bytes) {
        ReserveContextStream(ctx->Display, ctx, bytes);
        sub = &ctx->SubBuffers[ctx->CurrentSubBuffer];
    }
    if (s.fifo)
        return s.reserved = s.gather;
    // The mapping is redone only when the sub-buffer changes; mappedWords is the size of the span
    // actually returned.
    if (s.mappedSub != ctx->CurrentSubBuffer) {
        const uint32_t subBytes = 4 * ctx->SubBufferDwords;
        std::span<uint8_t> memory = TheBus().SpanWithin(sub->Start, subBytes);
        s.mappedSub = ctx->CurrentSubBuffer;
        s.mapped = reinterpret_cast<uint32_t*>(memory.data());
        s.mappedWords = uint32_t(memory.size() / 4);
    }
    const uint32_t at = (ctx->WritePointer - sub->Start) / 4;
    // If the write offset lies past the mapping or fewer than bytes/4 words remain in it, the
    // exact range is asked of the bus instead.
    if (!s.mapped || at > s.mappedWords || s.mappedWords - at < bytes / 4) // throws when outside memory
        return s.reserved = reinterpret_cast<uint32_t*>(TheBus().Span(ctx->WritePointer, bytes).data());
    return s.reserved = s.mapped + at;
}

// Sends two words: the ShadingControl register and its value.
void SendShadingControl(PrimitiveStream& s, uint32_t value)
{
    uint32_t* p = ReservePrimitive(s, 8);
    p[0] = ShadingControl;
    p[1] = value;
    CommitPrimitive(s, p + 2);
}

namespace {

// FIFO mode: `words` into the window at the write pointer, wrapping at its end, in runs of at
// most 16 words each after its share of the FIFO-space count.
void WriteFifoWords(PrimitiveStream& s, const uint32_t* words, uint32_t n)
{
    RenderContext* ctx = s.ctx;
    DriverData* dd = ctx->Display;
    const SubBuffer& sub = ctx->SubBuffers[ctx->CurrentSubBuffer];
    const uint32_t windowEnd = sub.Start + kFifoWindowSize;
    // Once `dead` is set (a failed wait), nothing more is written, and RuzizTriangles stops at its
    // next record.
    while (n > 0 && !s.dead) {
        const uint32_t run = std::min(n, 16u);
        if (s.fifoWaits) {
            // fifoFree is a running credit of FIFO entries; the register is read only when the
            // credit runs out.
            s.fifoFree -= int32_t(run);
            if (s.fifoFree < 0) {
                if (!WaitForFifo(dd, run)) {
                    s.dead = true;
                    return;
                }
                // After the wait, the credit becomes the free entries read less this run.
                s.fifoFree = int32_t(ReadRegister(dd, FifoFreeEntries) - run);
            }
        }
        for (uint32_t done = 0; done < run;) {
            // Wraps the pointer to the window's start, splitting a run at the end. For example,
            // with 8 bytes left and a run of 5, two words go at the end and three at sub.Start.
            if (ctx->WritePointer + 4 > windowEnd)
                ctx->WritePointer = sub.Start;
            const uint32_t k = std::min(run - done, (windowEnd - ctx->WritePointer) / 4);
            TheBus().WriteRegisterWords(ctx->WritePointer, {words + done, k});
            ctx->WritePointer += 4 * k;
            done += k;
        }
        words += run;
        n -= run;
    }
}

} // namespace

// The word count is measured from the pointer ReservePrimitive returned. In DMA mode the words are
// already in place, so only the write pointer moves.
void CommitPrimitive(PrimitiveStream& s, uint32_t* end)
{
    const uint32_t n = uint32_t(end - s.reserved);
    if (s.fifo)
        WriteFifoWords(s, s.gather, n);
    else
        s.ctx->WritePointer += 4 * n;
}

uint32_t* StippleBlock(RenderContext* ctx, uint32_t colour, uint32_t* p)
{
    // The top four bits of the colour (the alpha byte's high nibble of a D3DCOLOR) select one of
    // the 16 patterns.
    const uint32_t i = colour >> 28;
    // The pattern is sent only when the index differs from the one last sent for this context,
    // adding nine words or none.
    if (i != ctx->StippleIndex) {
        ctx->StippleIndex = i;
        *p++ = 0x00FF8040; // StipplePatternRow0 .. 7
        std::memcpy(p, FlatStipplePatterns[i], sizeof FlatStipplePatterns[i]);
        p += 8;
    }
    return p;
}

// --- the triangle set-up -----------------------------------------------------------------------

namespace {

constexpr float kSnapY = 8388608.0f; // 2^23: adding it and taking it away rounds to an integer
constexpr float kSnapX = 8192.0f;    // 2^13: the sum keeps ten fraction bits of x

// Group headers: 0x8000 | base tag | mask << 16, one value a mask bit.
constexpr uint32_t kEdgeGroup = 0x00FF8000;     // MainEdgeX .. RenderCommand
constexpr uint32_t kContinueGroup = 0x040C8000; // SideEdgeX, SideEdgeStepX, ContinueSideEdge
constexpr uint32_t kRgbGroup = 0x01FF80F0;      // red, green, blue: start, step x, step y
constexpr uint32_t kRgbaGroup = 0x0FFF80F0;     // the same with alpha
constexpr uint32_t kDepthGroup = 0x0FC08130;    // depth start, step x, step y: high, low
constexpr uint32_t kStqGroup = 0x03FE8070;      // S, T, Q: start, step x, step y
constexpr uint32_t kStGroup = 0x007E8070;       // S, T
constexpr uint32_t kFogGroup = 0x007080D0;      // fog start, step x, step y
constexpr uint32_t kBlockFillCommand = 0x48;    // area primitive, block fill
constexpr uint32_t kAreaCommand = 0x40;
constexpr uint32_t kVovezoziClearedBit = 0x40000;

// ST sends S and T planes with q fixed at 1; STQ adds a Q plane and scales S and T by it.
enum class Tex { None, ST, STQ };

inline uint32_t Bits(float v) { return FloatBits(v); }

// The 16.16 edge position: x + 8192 keeps ten fraction bits in its low 24 bits.
inline uint32_t EdgeX(float x) { return (Bits(x + kSnapX) & 0xFFFFFF) * 64; }

// What a quantity's three values give: start, step along a span, step down the main edge.
struct Gradients {
    // k1 and k2 are the two coefficients of the x-gradient formula (inv times the y spans); r is
    // the table entry for the triangle's height in lines.
    float k1, k2, r;
};
struct Plane {
    // start is the value at the bottom vertex v0; dx is the change per pixel along a span; dy is
    // the change per line walking up the main edge.
    float start, dx, dy;
};
inline Plane PlaneOf(const Gradients& g, float c0, float c1, float c2)
{
    // dy = (c0-c2)*r with r = -1/(y0-y2). For example, c0=100, c2=40 and a 30-line triangle give
    // 60*(-1/30) = -2 per line upward.
    return {c0, g.k1 * (c0 - c2) - g.k2 * (c1 - c2), (c0 - c2) * g.r};
}

// Each of the three floats is converted from its bit pattern by `Convert`, giving three words.
template <int32_t (*Convert)(uint32_t)> inline uint32_t* StorePlane(uint32_t* p, const Plane& plane)
{
    p[0] = uint32_t(Convert(Bits(plane.start)));
    p[1] = uint32_t(Convert(Bits(plane.dx)));
    p[2] = uint32_t(Convert(Bits(plane.dy)));
    return p + 3;
}

// The colour a Gouraud vertex sends.
template <bool Textured> inline uint32_t VertexColour(const D3DTLVERTEX& v, bool specular)
{
    if constexpr (Textured)
        return Gamma(v.color);
    else
        return specular ? SaturatingAdd(v.color, v.specular) : v.color;
}

// True when red, green and blue are the same byte.
inline bool Grey(uint32_t c) { return ((c >> 16) & 0xFF) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF); }

// Each flag is a compile-time constant, so every routine keeps only its own blocks.
template <bool Depth, bool Gouraud, Tex Texture, bool Fog>
void RuzizTriangles(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices,
                    const void* primitives)
{
    constexpr bool Textured = Texture != Tex::None;
    // Only these instances fill with a single colour, so fog has no effect on them:
    // Ruziz_Tri_XY_FLAT_F does the same work as Ruziz_Tri_XY_FLAT.
    constexpr bool BlockFill = !Depth && !Gouraud && !Textured; // the XY untextured FLAT pair
    constexpr bool VertexFog = Fog && !BlockFill;
    const uint32_t flags = ctx->RenderFlags;
    const bool specular = (flags & kRenderSpecular) != 0;
    const bool alphaBlend = (flags & kRenderAlphaBlend) != 0;
    const bool stippledAlpha = (flags & kRenderStippledAlpha) != 0;
    // With BlendSpecial 1, the alpha plane is sent as all zeros.
    const bool alphaZero = ctx->BlendSpecial == 1;
    const bool cull = ctx->CullMode != D3DCULL_NONE;
    // A counter-clockwise cull keeps triangles with a positive area; any other cull mode keeps
    // those with a negative area.
    const bool keepPositive = ctx->CullMode == D3DCULL_CCW;
    uint32_t command;
    if constexpr (BlockFill) {
        command = ctx->RenderCommandBase | kBlockFillCommand;
        // The Vovezozi family has kVovezoziClearedBit removed from the block-fill command.
        if (SharedInfoOf(ctx->Display)->Family == kFamilyVovezozi)
            command &= ~kVovezoziClearedBit;
    } else {
        command = ctx->RenderCommandBase | kAreaCommand | (Textured && specular ? uint32_t(kCommandFog) : 0u);
    }
    const bool pack555 = ctx->BytesPerPixel == 2;

    PrimitiveStream s;
    BeginPrimitives(s, ctx);
    // Block fill runs with ShadingControl 0; the shadowed value is sent again after the loop, so
    // the chip and the shadow agree for later primitives.
    if constexpr (BlockFill)
        SendShadingControl(s, 0);
    const uint8_t* record = static_cast<const uint8_t*>(primitives);
    // Records are bSize bytes apart, and the loop ends early once the stream is dead.
    for (uint32_t n = instruction->wCount; n > 0 && !s.dead; --n, record += instruction->bSize) {
        D3DTRIANGLE t;
        // Copied out because records at a bSize stride need not be aligned for D3DTRIANGLE.
        std::memcpy(&t, record, sizeof t);
        D3DTLVERTEX* pa = vertices + t.wV1;
        D3DTLVERTEX* pb = vertices + t.wV2;
        D3DTLVERTEX* pc = vertices + t.wV3;
        // A flat colour comes from the first listed vertex, not from the bottom one after the
        // sort.
        const D3DTLVERTEX* leading = pa;

        // Snap y to whole lines; the vertex keeps the snapped value.
        const float sa = pa->sy + kSnapY, sb = pb->sy + kSnapY, sc = pc->sy + kSnapY;
        // Example: sy=100.4 plus 2^23 rounds to 8388708, and the low 24 bits give 100. The snapped
        // y is written back, so a vertex shared by later triangles is already whole; snapping
        // again changes nothing.
        int32_t ya = int32_t(Bits(sa) & 0xFFFFFF), yb = int32_t(Bits(sb) & 0xFFFFFF), yc = int32_t(Bits(sc) & 0xFFFFFF);
        pa->sy = sa - kSnapY;
        pb->sy = sb - kSnapY;
        pc->sy = sc - kSnapY;
        // All three vertices on one line: nothing to draw.
        if (ya == yb && yb == yc)
            continue;

        float area = (pa->sx - pc->sx) * (pb->sy - pc->sy) - (pb->sx - pc->sx) * (pa->sy - pc->sy);
        if (cull && !(keepPositive ? area > 0.0f : area < 0.0f))
            continue;

        // Bottom (largest y) first; an odd permutation turns the area's sign.
        bool odd = false;
        // Three compare-swaps leave ya >= yb >= yc. For example, 5, 9, 2 becomes 9, 5, 2 after one
        // swap, so the area changes sign.
        if (yb > ya)
            std::swap(pa, pb), std::swap(ya, yb), odd = !odd;
        if (yc > ya)
            std::swap(pa, pc), std::swap(ya, yc), odd = !odd;
        if (yb < yc)
            std::swap(pb, pc), std::swap(yb, yc), odd = !odd;
        if (odd)
            area = -area;
        const D3DTLVERTEX &v0 = *pa, &v1 = *pb, &v2 = *pc;
        const int32_t y0 = ya, y1 = yb, y2 = yc;
        // The scan-line reciprocals go to 2048 lines; a taller triangle is not drawn.
        if (uint32_t(y0 - y2) >= kReciprocalEntries)
            continue;

        const float dx02 = v0.sx - v2.sx, dx12 = v1.sx - v2.sx, dx01 = v0.sx - v1.sx;
        const float dy02 = v0.sy - v2.sy, dy12 = v1.sy - v2.sy;
        // Both branches give -1/|area|: areas 8 and -8 both give -0.125.
        const float inv = area >= 0.0f ? -1.0f / area : 1.0f / area;
        const float r = reciprocalTable[uint32_t(y0 - y2)];
        const Gradients g{inv * dy12, inv * dy02, r};

        uint32_t* p = ReservePrimitive(s);

        // Colour.
        if constexpr (BlockFill) {
            // At two bytes a pixel, the colour goes through Packed555Twice; otherwise its low 24
            // bits are used.
            const uint32_t c = specular ? SaturatingAdd(leading->color, leading->specular) : leading->color;
            p[0] = BlockFillColour;
            p[1] = pack555 ? Packed555Twice(c) : c & 0xFFFFFF;
            p += 2;
        } else if constexpr (!Gouraud) {
            const uint32_t c = !Textured && specular ? SaturatingAdd(leading->color, leading->specular) : leading->color;
            p[0] = ConstantColour;
            p[1] = RedBlueSwapped(c);
            p += 2;
        } else {
            const uint32_t c0 = VertexColour<Textured>(v0, specular), c1 = VertexColour<Textured>(v1, specular),
                           c2 = VertexColour<Textured>(v2, specular);
            // For an all-grey triangle, one plane from channel 0 is stored for red, green and
            // blue. The words are the same, with two plane computations saved.
            const bool grey = Grey(c0) && Grey(c1) && Grey(c2);
            *p++ = alphaBlend ? kRgbaGroup : kRgbGroup;
            if (grey) {
                const Plane plane = PlaneOf(g, Channel(c0, 0), Channel(c1, 0), Channel(c2, 0));
                for (int i = 0; i < 3; ++i)
                    p = StorePlane<D3Dflt_to_fix_9_15>(p, plane);
            } else {
                for (int shift : {16, 8, 0})
                    p = StorePlane<D3Dflt_to_fix_9_15>(
                        p, PlaneOf(g, Channel(c0, shift), Channel(c1, shift), Channel(c2, shift)));
            }
            // The grey planes carry alpha too, so that a blended grey triangle never keeps an
            // earlier primitive's.
            if (alphaBlend) {
                // Alpha comes from bits 24..31 of each vertex colour unless BlendSpecial zeroes
                // it.
                const Plane alpha = alphaZero ? Plane{0.0f, 0.0f, 0.0f}
                                              : PlaneOf(g, Channel(c0, 24), Channel(c1, 24), Channel(c2, 24));
                p = StorePlane<D3Dflt_to_fix_9_15>(p, alpha);
            }
        }

        if constexpr (Depth) {
            // Depth is scaled by 65535, and each of its three values is sent as two words.
            const Plane z = PlaneOf(g, v0.sz * 65535.0f, v1.sz * 65535.0f, v2.sz * 65535.0f);
            *p++ = kDepthGroup;
            flt_to_fix_32_16(Bits(z.start), p);
            flt_to_fix_32_16(Bits(z.dx), p + 2);
            flt_to_fix_32_16(Bits(z.dy), p + 4);
            p += 6;
        }

        if constexpr (Textured) {
            float u[3], v[3];
            PrepareTextureCoordinates(ctx, v0, v1, v2, u, v);
            float q[3] = {1.0f, 1.0f, 1.0f};
            if constexpr (Texture == Tex::STQ) {
                q[0] = v0.rhw, q[1] = v1.rhw, q[2] = v2.rhw;
                int largest;
                // Picks the vertex with the largest rhw; when q1 and q2 are unordered (a NaN),
                // index 2 is chosen.
                if (q[1] >= q[0])
                    largest = q[1] < q[2] || std::isunordered(q[1], q[2]) ? 2 : 1;
                else
                    largest = q[2] >= q[0] ? 2 : 0;
                // Dividing by the largest rhw leaves that q at 1 and scales the others against it.
                // For example, q = {2, 4, 1} picks index 1 and gives {0.5, 1, 0.25}, with u0 and
                // v0 multiplied by 0.5.
                const float f = 1.0f / q[largest];
                for (int i = 0; i < 3; ++i) {
                    if (i == largest)
                        continue;
                    q[i] = f * q[i];
                    u[i] = u[i] * q[i];
                    v[i] = v[i] * q[i];
                }
                q[largest] = 1.0f;
            }
            // S and T are sent in texels, scaled by the texture's width and height, as 12.20 fixed
            // point; Q goes as 2.30.
            const float w = ctx->TexWidth, h = ctx->TexHeight;
            *p++ = Texture == Tex::STQ ? kStqGroup : kStGroup;
            p = StorePlane<flt_to_fix_12_20>(p, PlaneOf(g, w * u[0], w * u[1], w * u[2]));
            p = StorePlane<flt_to_fix_12_20>(p, PlaneOf(g, h * v[0], h * v[1], h * v[2]));
            if constexpr (Texture == Tex::STQ) {
                const Plane qp = PlaneOf(g, q[0], q[1], q[2]);
                p[0] = uint32_t(float_to_fix_2_30(qp.start));
                p[1] = uint32_t(float_to_fix_2_30(qp.dx));
                p[2] = uint32_t(float_to_fix_2_30(qp.dy));
                p += 3;
            }
            // With specular on, a textured triangle sends a fog plane from SpecularFog. The
            // command already carries kCommandFog for this case.
            if (specular) {
                Plane f;
                if constexpr (Gouraud) {
                    f = PlaneOf(g, SpecularFog(v0.specular), SpecularFog(v1.specular), SpecularFog(v2.specular));
                } else {
                    // A flat triangle uses the first listed vertex's value at all three corners,
                    // so dx and dy come out 0.
                    const float lf = SpecularFog(leading->specular);
                    f = PlaneOf(g, lf, lf, lf);
                }
                *p++ = kFogGroup;
                p = StorePlane<flt_to_fix_2_22>(p, f);
            }
        }

        // Per-vertex fog is the top byte of each vertex's specular colour.
        if constexpr (VertexFog) {
            *p++ = kFogGroup;
            p = StorePlane<D3Dflt_to_fix_2_22>(
                p, PlaneOf(g, float(v0.specular >> 24), float(v1.specular >> 24), float(v2.specular >> 24)));
        }

        uint32_t render = command;
        // The pattern is chosen from the bottom vertex's colour, and the command asks for area
        // stippling.
        if (stippledAlpha) {
            p = StippleBlock(ctx, v0.color, p);
            render |= kCommandAreaStipple;
        }

        // Edges: the main edge p0-p2 and the side edge from p0 (or p1 on a flat bottom), walked
        // from the line above p0 upwards.
        const uint32_t x0 = EdgeX(v0.sx), m02 = uint32_t(flt_to_fix_16_16(Bits(dx02 * r)));
        // Words 1 and 2 are the main edge from v0 to v2: x0 and its step per line upward, dx02*r.
        // Word 5 is the first line, the one above v0.
        p[0] = kEdgeGroup;
        p[1] = x0;
        p[2] = m02;
        p[5] = Fix16(y0 - 1);
        p[6] = 0xFFFF0000;
        p[8] = render;
        // Flat bottom: the side edge starts at v1 and runs y1-y2 lines, and no continue group
        // follows.
        if (y0 == y1) {
            p[3] = EdgeX(v1.sx);
            p[4] = uint32_t(flt_to_fix_16_16(Bits(reciprocalTable[uint32_t(y1 - y2)] * dx12)));
            p[7] = uint32_t(y1 - y2);
            p += 9;
        } else {
            p[3] = x0;
            p[4] = uint32_t(flt_to_fix_16_16(Bits(reciprocalTable[uint32_t(y0 - y1)] * dx01)));
            p[7] = uint32_t(y0 - y1);
            p += 9;
            // Otherwise the side edge first runs from v0 to v1 for y0-y1 lines, then continues
            // from v1 for y1-y2 lines unless the top is flat. For example, y = 10, 6, 2 gives 4
            // lines and then 4 more.
            if (y1 != y2) {
                p[0] = kContinueGroup;
                p[1] = EdgeX(v1.sx);
                p[2] = uint32_t(flt_to_fix_16_16(Bits(reciprocalTable[uint32_t(y1 - y2)] * dx12)));
                p[3] = uint32_t(y1 - y2);
                p += 4;
            }
        }
        // The words from the colour group to the edge group are committed as one primitive.
        CommitPrimitive(s, p);
    }
    if constexpr (BlockFill)
        SendShadingControl(s, ctx->Shadow.ShadingControl);
}

} // namespace

// Each routine its own instance: a feature it lacks costs it no test per triangle.
#define ARVN_TRIANGLE(name, depth, gouraud, texture, fog)                                          \
    void name(RenderContext* ctx, const D3DINSTRUCTION* instruction, D3DTLVERTEX* vertices, const void* primitives) \
    {                                                                                              \
        RuzizTriangles<depth, gouraud, Tex::texture, fog>(ctx, instruction, vertices, primitives); \
    }
// All 24 combinations of depth, Gouraud, texture kind and fog. The name lists XY or XYZ, then ST
// or STQ, then FLAT or RGB, with F for fog.
ARVN_TRIANGLE(Ruziz_Tri_XY_FLAT, false, false, None, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_FLAT_F, false, false, None, true)
ARVN_TRIANGLE(Ruziz_Tri_XY_RGB, false, true, None, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_RGBF, false, true, None, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_FLAT, true, false, None, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_FLAT_F, true, false, None, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_RGB, true, true, None, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_RGBF, true, true, None, true)
ARVN_TRIANGLE(Ruziz_Tri_XY_ST_FLAT, false, false, ST, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_ST_FLAT_F, false, false, ST, true)
ARVN_TRIANGLE(Ruziz_Tri_XY_ST_RGB, false, true, ST, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_ST_RGBF, false, true, ST, true)
ARVN_TRIANGLE(Ruziz_Tri_XY_STQ_FLAT, false, false, STQ, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_STQ_FLAT_F, false, false, STQ, true)
ARVN_TRIANGLE(Ruziz_Tri_XY_STQ_RGB, false, true, STQ, false)
ARVN_TRIANGLE(Ruziz_Tri_XY_STQ_RGBF, false, true, STQ, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_ST_FLAT, true, false, ST, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_ST_FLAT_F, true, false, ST, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_ST_RGB, true, true, ST, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_ST_RGBF, true, true, ST, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_STQ_FLAT, true, false, STQ, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_STQ_FLAT_F, true, false, STQ, true)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_STQ_RGB, true, true, STQ, false)
ARVN_TRIANGLE(Ruziz_Tri_XYZ_STQ_RGBF, true, true, STQ, true)
#undef ARVN_TRIANGLE
