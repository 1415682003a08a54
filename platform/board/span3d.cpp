// The 3D stage of the drawing units: Gouraud or constant colour, fog, area stipple, the depth
// test on both families (16-bit in the VOVEZOZI frame buffer, the RUZIZ local buffer's upper
// half-word), blending, the 4 x 4 ordered dither, host lines and points, and the continuations
// of a walk (ContinueSideEdge, ContinueSpan).
//
// The units are read from the registers once per primitive; the span loop is chosen then too.
// Per pixel a loop does only the adds of its interpolants, the enabled tests, pack and store.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/board/layout.h"
#include "platform/board/raster.h"
#include "platform/board/registers.h"
#include "platform/board/texel_math.h"
#include "platform/board/vector_clones.h"

namespace board {

namespace {

constexpr uint32_t kMaxSpans = 0x10000;
// A walk that reaches further than this outside the target is malformed: the host set-up never
// sends one, since its triangles are limited to 2048 scan lines.
constexpr int64_t kFarOutside = 4096;

// The written-down 4 x 4 ordered dither: the threshold of pixel (x & 3, y & 3) in sixteenths
// of the step of the narrowed channel.
constexpr uint8_t kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A colour plane's value at the pixel: the whole signed word in 9.15, clamped to 0..255.
inline uint8_t Channel(uint32_t raw) { return uint8_t(std::clamp(int32_t(raw) >> 15, 0, 255)); }
// A depth plane's value at the pixel: the integer part clamped to 0..65535.
inline uint32_t Depth16(uint64_t raw) { return uint32_t(std::clamp<int64_t>(int64_t(raw) >> 16, 0, 0xffff)); }
// The compare function's truth table at (new, stored).
inline bool DepthPasses(uint32_t function, uint32_t z, uint32_t stored)
{
    return (function >> (z < stored ? 0 : z == stored ? 1 : 2)) & 1u;
}

std::string Num(int64_t v) { return std::to_string(v); }

uint8_t SourceFactor(uint32_t code, uint8_t channel, Rgba s, Rgba d, bool alpha)
{
    switch (code) {
    case 0: return 0;
    case 2: return channel == 0 ? d.r : channel == 1 ? d.g : channel == 2 ? d.b : d.a;
    case 3: return uint8_t(255 - (channel == 0 ? d.r : channel == 1 ? d.g : channel == 2 ? d.b : d.a));
    case 4: return s.a;
    case 5: return uint8_t(255 - s.a);
    case 6: return d.a;
    case 7: return uint8_t(255 - d.a);
    case 8: return alpha ? 255 : std::min<uint8_t>(s.a, uint8_t(255 - d.a));
    default: return 255;
    }
}

uint8_t DestFactor(uint32_t code, uint8_t channel, Rgba s, Rgba d)
{
    switch (code) {
    case 0: return 0;
    case 2: return channel == 0 ? s.r : channel == 1 ? s.g : channel == 2 ? s.b : s.a;
    case 3: return uint8_t(255 - (channel == 0 ? s.r : channel == 1 ? s.g : channel == 2 ? s.b : s.a));
    case 4: return s.a;
    case 5: return uint8_t(255 - s.a);
    case 6: return d.a;
    case 7: return uint8_t(255 - d.a);
    default: return 255;
    }
}

uint8_t Component(Rgba c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }

// The source and the destination colour under the blend factors' codes, saturated.
Rgba BlendColours(Rgba src, Rgba d, uint32_t srcFactor, uint32_t dstFactor)
{
    uint8_t result[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t fs = SourceFactor(srcFactor, uint8_t(i), src, d, i == 3);
        const uint32_t fd = DestFactor(dstFactor, uint8_t(i), src, d);
        result[i] = uint8_t(std::min<uint32_t>(255, (Component(src, i) * fs + Component(d, i) * fd + 127) / 255));
    }
    return {result[0], result[1], result[2], result[3]};
}

} // namespace

void DrawingEngine::SetUpShading()
{
    Shade& s = p_.shade; // fresh from SetUp
    // The stipple rows serve the 2D stage's area primitives too.
    s.stipple = p_.command.AreaStipple();
    for (uint32_t i = 0; i < 8; ++i)
        s.stippleRows[i] = uint8_t(Reg(StipplePatternRow + i));
    if (p_.source != FragmentSource::Flat && p_.source != FragmentSource::Texture)
        return;
    s.textured = p_.source == FragmentSource::Texture;
    s.specular = setupSpecular_;
    s.ks = setupKs_;
    s.gouraud = fields::ShadingControl{Reg(ShadingControl)}.Gouraud();
    auto plane9 = [this](uint32_t tag) {
        return Plane<Fix9_15>{Fix9_15::FromRaw(Reg(tag)), Fix9_15::FromRaw(Reg(tag + 1)), Fix9_15::FromRaw(Reg(tag + 2))};
    };
    s.r = plane9(RedStart);
    s.g = plane9(GreenStart);
    s.b = plane9(BlueStart);
    s.a = plane9(AlphaStart);
    s.swapInput = !p_.dither.RedLowInput();
    // The constant colour enters as the pipeline word, as the 2D stage's flat colour does.
    s.constant = s.swapInput ? FromArgb(Reg(ConstantColour)) : FromRedLow(Reg(ConstantColour));

    s.fog = Bit(Reg(FogControl), 0) && p_.command.Fog();
    s.fogPlane = {Fix2_22::FromRaw(Reg(FogStart)), Fix2_22::FromRaw(Reg(FogStepX)), Fix2_22::FromRaw(Reg(FogStepY))};
    s.fogColour = FromRedLow(Reg(FogColourValue));

    fields::BlendControl blend{Reg(BlendControl)};
    s.blend = blend.Enable() && p_.fbWrite;
    s.srcFactor = blend.Source();
    s.dstFactor = blend.Dest();
    // Bit 16 orders the destination's colours on the VOVEZOZI family only: the RUZIZ driver's
    // blend word carries bits 16 and 17 at every depth.
    s.destFormat = FormatFromCode(blend.DestFormat(), profile_.family == kFamilyVovezozi && Bit(blend.raw, 16));
    if (s.blend && (s.srcFactor > 8 || s.destFormat == ColourFormat::Unknown || s.destFormat == ColourFormat::Yuy2)) {
        error_(p_.command.Describe() + ": BlendControl " + std::to_string(blend.raw) +
               " names no source factor or destination format; blending is off");
        s.blend = false;
    }

    if (p_.dither.Enable() && p_.dither.Dither()) {
        s.dither = true;
        switch (p_.output) {
        case ColourFormat::Argb1555: s.ditherShift[0] = s.ditherShift[1] = s.ditherShift[2] = 3; break;
        case ColourFormat::Rgb565: s.ditherShift[0] = s.ditherShift[2] = 3, s.ditherShift[1] = 2; break;
        case ColourFormat::Argb4444: s.ditherShift[0] = s.ditherShift[1] = s.ditherShift[2] = 4; break;
        case ColourFormat::Rgb332: s.ditherShift[0] = s.ditherShift[1] = 5, s.ditherShift[2] = 6; break;
        case ColourFormat::Argb1232: s.ditherShift[0] = s.ditherShift[2] = 6, s.ditherShift[1] = 5; break;
        default: s.dither = false; break; // 8 bits a channel: nothing to dither
        }
    }

    fields::DepthTestControl test{Reg(DepthTestControl)};
    fields::DepthReadControl read{Reg(DepthReadControl)};
    if (test.Enable()) {
        if (profile_.family == kFamilyVovezozi) {
            if (frameBuffer_.Present())
                s.depth = DepthKind::Frame16;
        } else if (localBuffer_.Present() && !fields::WindowControl{Reg(WindowControl)}.WriteFillValue() && !read.SourceRead()) {
            s.depth = DepthKind::Local32;
        }
    }
    s.depthFunction = test.Function();
    s.depthWrite = Bit(Reg(DepthWriteControl), 0);
    s.depthPatched = read.Patched();
    s.depthBase = Reg(DepthWindowBase);
    s.depthPitch = read.Pitch();
    s.z = {Fix32_16::FromHighLow(Reg(DepthStartHigh), Reg(DepthStartLow)),
           Fix32_16::FromHighLow(Reg(DepthStepXHigh), Reg(DepthStepXLow)),
           Fix32_16::FromHighLow(Reg(DepthStepYHigh), Reg(DepthStepYLow))};
    if (notes_ && s.depth != DepthKind::None && p_.walk.spans > 1 && s.depthPitch == 0)
        note_(p_.command.Describe() + ": depth-buffer pitch code 0 " + read.Describe() + " for " +
              std::to_string(p_.walk.spans) + " scan lines; every line lands on the first");

    fields::XYWord extent{Reg(TargetExtent)};
    s.nearX0 = -kFarOutside, s.nearY0 = -kFarOutside;
    s.nearX1 = extent.X() + kFarOutside, s.nearY1 = extent.Y() + kFarOutside;

    // The blits' texture copies (decal, nothing on but perhaps dithering, which the 2D paths
    // truncate) keep the 2D path with its raw texels; every other textured primitive is the 3D
    // stage's.
    const TextureUnit& tex = p_.texture;
    const bool texture3D = s.textured && (profile_.family != kFamilyVovezozi || tex.mode != 3 || tex.perspective || tex.lut ||
                                          tex.addSpecular);
    s.on = !p_.command.Area() || s.gouraud || s.depth != DepthKind::None || s.fog || s.blend || (s.dither && !s.textured) ||
           s.stipple || texture3D;
    if (!s.on)
        return;
    s.textured = s.textured && s.on;

    // Spans that lie wholly in memory with nothing but colour and depth to do take a loop
    // made for the pixel size and the units on; textured ones without depth, one of their own.
    p_.plainLoop = nullptr;
    if (s.textured && TexturedLoopFits()) {
        static constexpr SpanLoop kTextured[2][2] = {
            {&DrawingEngine::TexturedSpan<2, false>, &DrawingEngine::TexturedSpan<2, true>},
            {&DrawingEngine::TexturedSpan<4, false>, &DrawingEngine::TexturedSpan<4, true>}};
        p_.texturedLoop = kTextured[p_.bpp == 4][tex.linear];
    }
    const bool plain = p_.fbWrite && !s.textured && !s.fog && !s.blend && !s.dither && !s.stipple && !p_.logic.Enable() &&
                       p_.writeMask == p_.pixelMask && !p_.dest.patched && !s.depthPatched && p_.dither.Enable() &&
                       ((p_.bpp == 2 && p_.output == ColourFormat::Argb1555) || (p_.bpp == 4 && p_.output == ColourFormat::Argb8888));
    if (!plain)
        return;
    // With the extent scissor on, a target wholly in memory holds every span that survives it.
    if (p_.extentScissor && p_.clipX1 > p_.clipX0 && p_.clipY1 > p_.clipY0 && p_.clipX0 >= 0 && p_.clipY0 >= 0) {
        const int64_t first = int64_t(p_.clipY0) * p_.dest.pitch + p_.clipX0;
        const int64_t last = int64_t(p_.clipY1 - 1) * p_.dest.pitch + p_.clipX1 - 1;
        const int64_t depthFirst = s.depthBase + int64_t(p_.clipY0) * s.depthPitch + p_.clipX0;
        const int64_t depthLast = s.depthBase + int64_t(p_.clipY1 - 1) * s.depthPitch + p_.clipX1 - 1;
        s.targetInMemory = frameBuffer_.Holds((p_.dest.base + first) * p_.bpp, 1) &&
                           frameBuffer_.Holds((p_.dest.base + last) * p_.bpp, p_.bpp);
        if (s.depth == DepthKind::Frame16)
            s.targetInMemory = s.targetInMemory && frameBuffer_.Holds(depthFirst * 2, 2) && frameBuffer_.Holds(depthLast * 2, 2);
        else if (s.depth == DepthKind::Local32)
            s.targetInMemory = s.targetInMemory && localBuffer_.Holds(depthFirst * 4, 4) && localBuffer_.Holds(depthLast * 4, 4);
    }
    static constexpr SpanLoop kLoops[2][3][2] = {
        {{&DrawingEngine::PlainSpan<false, DepthKind::None, 2>, &DrawingEngine::PlainSpan<false, DepthKind::None, 4>},
         {&DrawingEngine::PlainSpan<false, DepthKind::Frame16, 2>, &DrawingEngine::PlainSpan<false, DepthKind::Frame16, 4>},
         {&DrawingEngine::PlainSpan<false, DepthKind::Local32, 2>, &DrawingEngine::PlainSpan<false, DepthKind::Local32, 4>}},
        {{&DrawingEngine::PlainSpan<true, DepthKind::None, 2>, &DrawingEngine::PlainSpan<true, DepthKind::None, 4>},
         {&DrawingEngine::PlainSpan<true, DepthKind::Frame16, 2>, &DrawingEngine::PlainSpan<true, DepthKind::Frame16, 4>},
         {&DrawingEngine::PlainSpan<true, DepthKind::Local32, 2>, &DrawingEngine::PlainSpan<true, DepthKind::Local32, 4>}},
    };
    p_.plainLoop = kLoops[s.gouraud][int(s.depth)][p_.bpp == 4];
    s.plainFlat = Pack(p_.output, s.constant);
    static constexpr WalkLoop kWalks[2][3][2] = {
        {{&DrawingEngine::PlainWalk<false, DepthKind::None, 2>, &DrawingEngine::PlainWalk<false, DepthKind::None, 4>},
         {&DrawingEngine::PlainWalk<false, DepthKind::Frame16, 2>, &DrawingEngine::PlainWalk<false, DepthKind::Frame16, 4>},
         {&DrawingEngine::PlainWalk<false, DepthKind::Local32, 2>, &DrawingEngine::PlainWalk<false, DepthKind::Local32, 4>}},
        {{&DrawingEngine::PlainWalk<true, DepthKind::None, 2>, &DrawingEngine::PlainWalk<true, DepthKind::None, 4>},
         {&DrawingEngine::PlainWalk<true, DepthKind::Frame16, 2>, &DrawingEngine::PlainWalk<true, DepthKind::Frame16, 4>},
         {&DrawingEngine::PlainWalk<true, DepthKind::Local32, 2>, &DrawingEngine::PlainWalk<true, DepthKind::Local32, 4>}},
    };
    if (s.targetInMemory)
        p_.walkLoop = kWalks[s.gouraud][int(s.depth)][p_.bpp == 4];
}

// The walk of an area primitive, or of the trapezoid a ContinueSideEdge adds: spans by the
// landed rule, 2D or 3D as the primitive's units chose. The 3D interpolants are carried from
// line to line at the main edge by their StepY.
void DrawingEngine::DrawWalk()
{
    if (!p_.shade.on) {
        // Every span costs a position toward the limits, drawn or not.
        for (uint32_t i = 0; i < p_.walk.spans && !p_.cut; ++i) {
            Span span = SpanAt(i);
            if (!WithinWalkLimit(1, span.y))
                return;
            if (span.Width() > 0)
                DrawSpan(p_.lineBase + i, span);
        }
        return;
    }
    if (p_.walkLoop) {
        (this->*p_.walkLoop)();
        return;
    }
    const Shade& s = p_.shade;
    const Walk& w = p_.walk;
    Cursor row = CursorAt(p_.lineBase, 0);
    Fix16_16 main = w.mainX, side = w.sideX, y = w.startY;
    for (uint32_t i = 0; i < w.spans; ++i, StepLine(row), main.raw += w.mainStep.raw, side.raw += w.sideStep.raw, y.raw += w.stepY.raw) {
        // The span rule of SpanAt, with the edges carried from line to line.
        Span span;
        span.y = y.Floor();
        if (!WithinWalkLimit(1, span.y))
            return;
        span.forward = int32_t(main.raw) <= int32_t(side.raw);
        span.lo = std::min(main.Round(), side.Round());
        span.hi = std::max(main.Round(), side.Round());
        if (span.Width() <= 0)
            continue;
        if (span.lo < s.nearX0 || span.hi > s.nearX1 || span.y < s.nearY0 || span.y >= s.nearY1)
            ReportFar(span.lo < s.nearX0 ? span.lo : span.hi - 1, span.y);
        // Scissored positions are cut before the loop; k counts from the main-edge end.
        int64_t lo = span.lo, hi = span.hi;
        if (p_.userScissor || p_.extentScissor) {
            if (span.y < p_.clipY0 || span.y >= p_.clipY1)
                continue;
            lo = std::max<int64_t>(lo, p_.clipX0);
            hi = std::min<int64_t>(hi, p_.clipX1);
            if (hi <= lo)
                continue;
        }
        const int32_t k0 = int32_t(span.forward ? lo - span.lo : span.hi - hi);
        const int32_t k1 = int32_t(span.forward ? hi - span.lo : span.hi - lo);
        if (!WithinWalkLimit(uint64_t(k1 - k0), span.y))
            return;
        const Cursor first = Along(row, uint32_t(k0));
        if (p_.plainLoop && (s.targetInMemory || PlainSpanFits(span, k0, k1)))
            (this->*p_.plainLoop)(first, span, k0, k1);
        else if (p_.texturedLoop && PlainSpanFits(span, k0, k1))
            (this->*p_.texturedLoop)(first, span, k0, k1);
        else
            ShadeSpan(first, span, k0, k1);
    }
}

// DrawWalk for a primitive whose every span goes to one PlainSpan: the extent scissor is on and
// the target lies wholly in memory.
template <bool Gouraud, DrawingEngine::DepthKind Depth, uint32_t Bpp>
void DrawingEngine::PlainWalk()
{
    const Shade& s = p_.shade;
    const Walk& w = p_.walk;
    // Only colour and depth are carried: the other interpolants play no part here.
    PlainStart row{s.r.At(p_.lineBase, 0).raw, s.g.At(p_.lineBase, 0).raw, s.b.At(p_.lineBase, 0).raw,
                   s.a.At(p_.lineBase, 0).raw, s.z.At(p_.lineBase, 0).raw};
    const uint32_t dr = s.r.stepX.raw, dg = s.g.stepX.raw, db = s.b.stepX.raw, da = s.a.stepX.raw;
    const uint64_t dz = s.z.stepX.raw;
    Fix16_16 main = w.mainX, side = w.sideX, y = w.startY;
    for (uint32_t i = 0; i < w.spans; ++i, main.raw += w.mainStep.raw, side.raw += w.sideStep.raw, y.raw += w.stepY.raw,
                  row.r += s.r.stepY.raw, row.g += s.g.stepY.raw, row.b += s.b.stepY.raw, row.a += s.a.stepY.raw,
                  row.z += s.z.stepY.raw) {
        const int32_t a = main.Round(), b = side.Round();
        Span span;
        span.y = y.Floor();
        if (!WithinWalkLimit(1, span.y))
            return;
        span.forward = int32_t(main.raw) <= int32_t(side.raw);
        span.lo = std::min(a, b);
        span.hi = std::max(a, b);
        if (span.hi <= span.lo)
            continue;
        if (span.lo < s.nearX0 || span.hi > s.nearX1 || span.y < s.nearY0 || span.y >= s.nearY1)
            ReportFar(span.lo < s.nearX0 ? span.lo : span.hi - 1, span.y);
        if (span.y < p_.clipY0 || span.y >= p_.clipY1)
            continue;
        const int32_t lo = std::max(span.lo, p_.clipX0), hi = std::min(span.hi, p_.clipX1);
        if (hi <= lo)
            continue;
        const int32_t k0 = span.forward ? lo - span.lo : span.hi - hi;
        const int32_t k1 = span.forward ? hi - span.lo : span.hi - lo;
        if (!WithinWalkLimit(uint64_t(k1 - k0), span.y))
            return;
        const uint32_t k = uint32_t(k0);
        PlainRow<Gouraud, Depth, Bpp>({row.r + dr * k, row.g + dg * k, row.b + db * k, row.a + da * k, row.z + dz * k}, span, k0, k1);
    }
}

// The textured span loop's conditions: the pixel sizes and units of the plain loops without
// depth, and a linear VOVEZOZI texture of 16 or 32 bits a texel, decoded without LUT, YUY2 or
// key, that lies wholly in memory.
bool DrawingEngine::TexturedLoopFits() const
{
    const Shade& s = p_.shade;
    const TextureUnit& u = p_.texture;
    if (!p_.command.Area() || !p_.fbWrite || s.depth != DepthKind::None || s.stipple || s.dither || p_.logic.Enable() ||
        p_.writeMask != p_.pixelMask || p_.dest.patched || !p_.dither.Enable() ||
        !((p_.bpp == 2 && p_.output == ColourFormat::Argb1555) || (p_.bpp == 4 && p_.output == ColourFormat::Argb8888)))
        return false;
    if (u.local || u.patched || u.yuv || u.lut || u.keyAlpha || p_.keyTest || u.addSpecular)
        return false;
    const bool wide = u.element == kElement32;
    if (!(wide ? u.format == ColourFormat::Argb8888
               : u.element == kElement16 && (u.format == ColourFormat::Rgb565 || u.format == ColourFormat::Argb1555 ||
                                            u.format == ColourFormat::Argb4444)))
        return false;
    return u.memory->Holds(u.base, (uint32_t(u.height - 1) * u.pitch + u.width) * (wide ? 4 : 2));
}

void DrawingEngine::ReportFar(int64_t x, int64_t y)
{
    Shade& s = p_.shade;
    if (x >= s.nearX0 && x < s.nearX1 && y >= s.nearY0 && y < s.nearY1)
        return;
    if (s.farReported)
        return;
    s.farReported = true;
    fields::XYWord extent{Reg(TargetExtent)};
    error_(p_.command.Describe() + ": the walk reaches pixel (" + Num(x) + ", " + Num(y) + "), far outside the target (TargetExtent " +
           Num(extent.X()) + " x " + Num(extent.Y()) + "); pixels outside the target are not drawn");
}

DrawingEngine::Cursor DrawingEngine::CursorAt(uint32_t line, uint32_t pixel) const
{
    const Shade& s = p_.shade;
    const TextureUnit& t = p_.texture;
    return {s.r.At(line, pixel).raw,
            s.g.At(line, pixel).raw,
            s.b.At(line, pixel).raw,
            s.a.At(line, pixel).raw,
            s.fogPlane.At(line, pixel).raw,
            s.z.At(line, pixel).raw,
            t.s.Advanced(t.sStepY, line).Advanced(t.sStepX, pixel).raw,
            t.t.Advanced(t.tStepY, line).Advanced(t.tStepX, pixel).raw,
            t.q.At(line, pixel).raw,
            s.ks.At(line, pixel).raw};
}

DrawingEngine::Cursor DrawingEngine::Along(Cursor c, uint32_t pixels) const
{
    if (pixels == 0)
        return c;
    const Shade& s = p_.shade;
    c.r += s.r.stepX.raw * pixels;
    c.g += s.g.stepX.raw * pixels;
    c.b += s.b.stepX.raw * pixels;
    c.a += s.a.stepX.raw * pixels;
    c.f += s.fogPlane.stepX.raw * pixels;
    c.z += s.z.stepX.raw * pixels;
    const TextureUnit& t = p_.texture;
    c.s += t.sStepX.raw * pixels;
    c.t += t.tStepX.raw * pixels;
    c.q += t.q.stepX.raw * pixels;
    c.ks += s.ks.stepX.raw * pixels;
    return c;
}

void DrawingEngine::StepLine(Cursor& c) const
{
    const Shade& s = p_.shade;
    c.r += s.r.stepY.raw;
    c.g += s.g.stepY.raw;
    c.b += s.b.stepY.raw;
    c.a += s.a.stepY.raw;
    c.f += s.fogPlane.stepY.raw;
    c.z += s.z.stepY.raw;
    const TextureUnit& t = p_.texture;
    c.s += t.sStepY.raw;
    c.t += t.tStepY.raw;
    c.q += t.q.stepY.raw;
    c.ks += s.ks.stepY.raw;
}

void DrawingEngine::Advance(Cursor& c) const
{
    const Shade& s = p_.shade;
    c.r += s.r.stepX.raw;
    c.g += s.g.stepX.raw;
    c.b += s.b.stepX.raw;
    c.a += s.a.stepX.raw;
    c.f += s.fogPlane.stepX.raw;
    c.z += s.z.stepX.raw;
    const TextureUnit& t = p_.texture;
    c.s += t.sStepX.raw;
    c.t += t.tStepX.raw;
    c.q += t.q.stepX.raw;
    c.ks += s.ks.stepX.raw;
}

bool DrawingEngine::PlainSpanFits(const Span& span, int32_t k0, int32_t k1) const
{
    const int64_t x0 = span.forward ? span.lo + k0 : span.hi - k1;
    const uint32_t n = uint32_t(k1 - k0);
    if (!frameBuffer_.Holds((p_.dest.base + int64_t(span.y) * p_.dest.pitch + x0) * p_.bpp, n * p_.bpp))
        return false;
    const Shade& s = p_.shade;
    const int64_t element = s.depthBase + int64_t(span.y) * s.depthPitch + x0;
    switch (s.depth) {
    case DepthKind::Frame16: return frameBuffer_.Holds(element * 2, n * 2);
    case DepthKind::Local32: return localBuffer_.Holds(element * 4, n * 4);
    case DepthKind::None: break;
    }
    return true;
}

namespace {

// A plain span's pixels for the run routines: colour and depth at its first pixel and the
// interpolants there, with their steps a pixel.
struct PlainArgs {
    uint8_t* colour = nullptr;
    uint8_t* depth = nullptr;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    uint32_t dr = 0, dg = 0, db = 0, da = 0;
    uint64_t z = 0, dz = 0;
    uint32_t flat = 0; // the constant colour, packed
    uint32_t function = 7;
    bool depthWrite = false;
};

// The plain runs work in blocks of two granules, the last of one when one is enough.
constexpr int32_t kPlainBlock = 8;

// A colour plane's value packed at its place in the output word: 1:5:5:5 or A8R8G8B8.
template <uint32_t Bpp> inline uint32_t Packed(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    auto channel = [](uint32_t raw) { return uint32_t(std::clamp(int32_t(raw) >> 15, 0, 255)); };
    if constexpr (Bpp == 2)
        return (channel(a) >> 7) << 15 | (channel(r) >> 3) << 10 | (channel(g) >> 3) << 5 | channel(b) >> 3;
    else
        return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// `n` pixels walked one at a time, `step` (+1 or -1) pixels apart: the sequence the units
// describe, whatever the span's neighbours in memory. Answers the pixels written.
template <bool Gouraud, uint32_t DepthBytes, uint32_t Bpp>
uint32_t PlainPixels(PlainArgs a, int64_t step, int32_t n)
{
    uint32_t written = 0;
    for (int32_t k = 0; k < n; ++k, a.colour += step * int64_t(Bpp)) {
        if constexpr (DepthBytes != 0) {
            const uint32_t z = Depth16(a.z);
            std::conditional_t<DepthBytes == 4, uint32_t, uint16_t> v;
            std::memcpy(&v, a.depth, DepthBytes);
            const uint32_t stored = DepthBytes == 4 ? uint32_t(v) >> 16 : uint32_t(v);
            uint8_t* at = a.depth;
            a.z += a.dz;
            a.depth += step * int64_t(DepthBytes);
            if (!DepthPasses(a.function, z, stored)) {
                a.r += a.dr, a.g += a.dg, a.b += a.db, a.a += a.da;
                continue;
            }
            if (a.depthWrite) {
                const uint32_t v = DepthBytes == 2 ? z : z << 16 | z;
                std::memcpy(at, &v, DepthBytes);
            }
        }
        const uint32_t value = Gouraud ? Packed<Bpp>(a.r, a.g, a.b, a.a) : a.flat;
        a.r += a.dr, a.g += a.dg, a.b += a.db, a.a += a.da;
        std::memcpy(a.colour, &value, Bpp);
        ++written;
    }
    return written;
}

// `lanes` pixels of a plain run from pixel `done` on, the pixels from `left` on kept as they
// were: depth in 32 bits (the caller knows it lies in [0, 2^32) across the span), every lane's
// colour and depth read and written back. One loop over the lanes that vectorises.
template <bool Gouraud, uint32_t DepthBytes, uint32_t Bpp, int Lanes>
[[gnu::always_inline]] inline uint32_t PlainBlock(const PlainArgs& a, uint8_t* __restrict colour, uint8_t* __restrict depth,
                                                  int32_t done, int32_t left)
{
    using Pixel = std::conditional_t<Bpp == 2, uint16_t, uint32_t>;
    using Stored = std::conditional_t<DepthBytes == 4, uint32_t, uint16_t>;
    const uint32_t lt = a.function & 1 ? ~0u : 0u, eq = a.function & 2 ? ~0u : 0u, gt = a.function & 4 ? ~0u : 0u;
    const uint32_t zWrite = a.depthWrite ? ~0u : 0u;
    const uint32_t zBlock = uint32_t(a.z) + uint32_t(done) * uint32_t(a.dz), dz = uint32_t(a.dz);
    uint32_t written = 0;
    for (int i = 0; i < Lanes; ++i) {
        uint32_t keep = i < left ? ~0u : 0u;
        if constexpr (DepthBytes != 0) {
            Stored stored;
            std::memcpy(&stored, depth + size_t(i) * DepthBytes, DepthBytes);
            const uint32_t word = stored;
            const uint32_t z = (zBlock + uint32_t(i) * dz) >> 16;
            const uint32_t old = DepthBytes == 4 ? word >> 16 : word;
            keep &= (lt & (0u - uint32_t(z < old))) | (eq & (0u - uint32_t(z == old))) | (gt & (0u - uint32_t(z > old)));
            const uint32_t v = DepthBytes == 4 ? z << 16 | z : z;
            const uint32_t store = keep & zWrite;
            stored = Stored((v & store) | (word & ~store));
            std::memcpy(depth + size_t(i) * DepthBytes, &stored, DepthBytes);
        }
        uint32_t value = a.flat;
        if constexpr (Gouraud) {
            const uint32_t k = uint32_t(done + i);
            value = Packed<Bpp>(a.r + k * a.dr, a.g + k * a.dg, a.b + k * a.db, a.a + k * a.da);
        }
        Pixel pixel;
        std::memcpy(&pixel, colour + size_t(i) * Bpp, Bpp);
        pixel = Pixel((value & keep) | (uint32_t(pixel) & ~keep));
        std::memcpy(colour + size_t(i) * Bpp, &pixel, Bpp);
        written += keep & 1u;
    }
    return written;
}

// `n` pixels from the lowest-addressed one up, in blocks of 16 and a last one of 8 when 8 are
// enough: the pixels up to n rounded up to a multiple of kPlainBlock are read and written back.
// The caller has checked that those lie in memory and that the colour and depth rows do not
// share a byte, so the order of the pixels does not matter. Answers the pixels written.
template <bool Gouraud, uint32_t DepthBytes, uint32_t Bpp>
__attribute__((noinline)) ARVN_AVX2_CLONES uint32_t PlainBlocks(const PlainArgs& args, int32_t n)
{
    // A copy the stores cannot reach, so the loops need not check for it.
    const PlainArgs a = args;
    uint32_t written = 0;
    int32_t done = 0;
    auto depthAt = [&](int32_t pixel) { return DepthBytes != 0 ? a.depth + size_t(pixel) * DepthBytes : nullptr; };
    for (; n - done > kPlainBlock; done += 2 * kPlainBlock)
        written += PlainBlock<Gouraud, DepthBytes, Bpp, 2 * kPlainBlock>(a, a.colour + size_t(done) * Bpp, depthAt(done), done, n - done);
    if (done < n)
        written += PlainBlock<Gouraud, DepthBytes, Bpp, kPlainBlock>(a, a.colour + size_t(done) * Bpp, depthAt(done), done, n - done);
    return written;
}

} // namespace

// A span wholly in memory, nothing on but colour and depth: the span's pixels in blocks when
// its depth stays within 32 bits and whole blocks fit, else one at a time.
template <bool Gouraud, DrawingEngine::DepthKind Depth, uint32_t Bpp>
inline void DrawingEngine::PlainRow(const PlainStart& first, const Span& span, int32_t k0, int32_t k1)
{
    const Shade& s = p_.shade;
    constexpr uint32_t kDepthBytes = Depth == DepthKind::Local32 ? 4 : Depth == DepthKind::Frame16 ? 2 : 0;
    const int32_t n = k1 - k0;
    // The lowest-addressed pixel: the first walked going forward, the last going back.
    const int32_t x = span.forward ? span.lo + k0 : span.hi - k1;
    const int64_t colourByte = (p_.dest.base + int64_t(span.y) * p_.dest.pitch + x) * Bpp;
    const int64_t depthByte = (s.depthBase + int64_t(span.y) * s.depthPitch + x) * int64_t(kDepthBytes);
    MemoryWindow& depthMemory = Depth == DepthKind::Local32 ? localBuffer_ : frameBuffer_;
    // The next line's pixels are a row away in both buffers: ask for them while this one is drawn.
    const int64_t nextRow = int64_t(p_.walk.stepY.Floor());
    auto ahead = [](const uint8_t* p, int64_t bytes) { return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + uint64_t(bytes)); };
    __builtin_prefetch(ahead(frameBuffer_.At(colourByte), nextRow * int64_t(p_.dest.pitch) * Bpp), 1);
    if constexpr (Depth != DepthKind::None)
        __builtin_prefetch(ahead(depthMemory.At(depthByte), nextRow * int64_t(s.depthPitch) * kDepthBytes), 1);

    PlainArgs a;
    a.dr = s.r.stepX.raw, a.dg = s.g.stepX.raw, a.db = s.b.stepX.raw, a.da = s.a.stepX.raw, a.dz = s.z.stepX.raw;
    if constexpr (!Gouraud)
        a.flat = s.plainFlat;
    a.function = s.depthFunction;
    a.depthWrite = s.depthWrite;
    const uint64_t lastZ = first.z + a.dz * uint32_t(n - 1);
    const uint32_t blockPixels = uint32_t((n + kPlainBlock - 1) / kPlainBlock * kPlainBlock);
    bool blocks = Depth == DepthKind::None || (first.z <= 0xffffffffu && lastZ <= 0xffffffffu);
    blocks = blocks && frameBuffer_.Holds(colourByte, blockPixels * Bpp);
    if constexpr (Depth != DepthKind::None)
        blocks = blocks && depthMemory.Holds(depthByte, blockPixels * kDepthBytes);
    if constexpr (Depth == DepthKind::Frame16)
        blocks = blocks && (colourByte + blockPixels * Bpp <= depthByte || depthByte + blockPixels * 2 <= colourByte);
    if (blocks) {
        a.colour = frameBuffer_.At(colourByte);
        if constexpr (Depth != DepthKind::None)
            a.depth = depthMemory.At(depthByte);
        a.r = first.r, a.g = first.g, a.b = first.b, a.a = first.a, a.z = first.z;
        if (!span.forward) {
            // From the far end back toward the main edge: the values at k1 - 1, stepping back.
            const uint32_t back = uint32_t(n - 1);
            a.r += a.dr * back, a.g += a.dg * back, a.b += a.db * back, a.a += a.da * back, a.z = lastZ;
            a.dr = 0 - a.dr, a.dg = 0 - a.dg, a.db = 0 - a.db, a.da = 0 - a.da, a.dz = 0 - a.dz;
        }
        pixelsWritten_ += PlainBlocks<Gouraud, kDepthBytes, Bpp>(a, n);
        return;
    }
    // One pixel at a time in walk order.
    const int64_t step = span.forward ? 1 : -1;
    const int64_t firstColour = span.forward ? colourByte : colourByte + int64_t(n - 1) * Bpp;
    const int64_t firstDepth = span.forward ? depthByte : depthByte + int64_t(n - 1) * kDepthBytes;
    a.colour = frameBuffer_.At(firstColour);
    if constexpr (Depth != DepthKind::None)
        a.depth = depthMemory.At(firstDepth);
    a.r = first.r, a.g = first.g, a.b = first.b, a.a = first.a, a.z = first.z;
    pixelsWritten_ += PlainPixels<Gouraud, kDepthBytes, Bpp>(a, step, n);
}

template <bool Gouraud, DrawingEngine::DepthKind Depth, uint32_t Bpp>
void DrawingEngine::PlainSpan(const Cursor& first, const Span& span, int32_t k0, int32_t k1)
{
    PlainRow<Gouraud, Depth, Bpp>({first.r, first.g, first.b, first.a, first.z}, span, k0, k1);
}

void DrawingEngine::ShadeSpan(Cursor c, const Span& span, int32_t k0, int32_t k1)
{
    for (int32_t k = k0; k < k1; ++k) {
        ShadePixel(span.At(k), span.y, c);
        Advance(c);
    }
}

bool DrawingEngine::DepthAddress(int32_t x, int32_t y, int64_t& byte)
{
    const Shade& s = p_.shade;
    int64_t element;
    if (s.depthPatched) {
        if (x < 0 || y < 0) {
            ++p_.droppedDepth;
            return false;
        }
        element = s.depth == DepthKind::Frame16 ? s.depthBase + int64_t(PatchedOffset(uint32_t(x), uint32_t(y), s.depthPitch))
                                                : s.depthBase + LocalBufferPatchedOffset(uint32_t(int64_t(y) * s.depthPitch + x));
    } else {
        element = s.depthBase + int64_t(y) * s.depthPitch + x;
    }
    const bool inside = s.depth == DepthKind::Frame16 ? frameBuffer_.Holds(element * 2, 2) : localBuffer_.Holds(element * 4, 4);
    byte = element * (s.depth == DepthKind::Frame16 ? 2 : 4);
    if (!inside)
        ++p_.droppedDepth;
    return inside;
}

void DrawingEngine::ShadePixel(int32_t x, int32_t y, const Cursor& c)
{
    const Shade& s = p_.shade;
    if (s.stipple && !((s.stippleRows[y & 7] >> (x & 7)) & 1u))
        return;
    Rgba texel;
    if (s.textured && !TexelAtCursor(c, texel))
        return; // the colour key discards the fragment
    if (s.depth != DepthKind::None) {
        int64_t at;
        if (!DepthAddress(x, y, at))
            return;
        const uint32_t z = Depth16(c.z);
        const bool frame = s.depth == DepthKind::Frame16;
        const uint32_t stored = frame ? frameBuffer_.Load(at, 2) : localBuffer_.Load(at, 4) >> 16;
        if (!DepthPasses(s.depthFunction, z, stored))
            return;
        if (s.depthWrite) {
            if (frame)
                frameBuffer_.Store(at, 2, z);
            else
                localBuffer_.Store(at, 4, z << 16 | z);
        }
    }
    if (!p_.fbWrite)
        return;
    int64_t byte;
    if (!DestAddress(x, y, byte)) {
        ++p_.droppedWrites;
        p_.firstDropped = byte / p_.bpp;
        return;
    }
    WritePixel(byte, PackShaded(x, y, Shaded(c, s.textured ? &texel : nullptr, byte)));
}

Rgba DrawingEngine::Shaded(const Cursor& c, const Rgba* texel, int64_t colourByte) const
{
    const Shade& s = p_.shade;
    Rgba out = s.gouraud ? Rgba{Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)} : s.constant;
    if (texel)
        out = Apply(out, *texel, c);
    if (s.fog)
        out = Fogged(out, c.f);
    if (s.blend)
        out = Blended(out, Expand(s.destFormat, frameBuffer_.Load(colourByte, p_.bpp)));
    return out;
}

// f in 0..256 from the 2.22 plane clamped to 0..1.
inline Rgba DrawingEngine::Fogged(Rgba out, uint32_t plane) const
{
    const Shade& s = p_.shade;
    const uint32_t f = uint32_t(std::clamp<int32_t>(int32_t(plane), 0, 1 << 22)) >> 14;
    auto mix = [f](uint8_t colour, uint8_t fog) { return uint8_t((f * colour + (256 - f) * fog + 128) >> 8); };
    return {mix(out.r, s.fogColour.r), mix(out.g, s.fogColour.g), mix(out.b, s.fogColour.b), out.a};
}

inline Rgba DrawingEngine::Blended(Rgba src, Rgba d) const
{
    return BlendColours(src, d, p_.shade.srcFactor, p_.shade.dstFactor);
}

// The texture application: 0 (and 2) modulate, 1 decal-alpha (the texel over the colour by the
// texel's alpha, the colour's alpha kept), 3 decal/copy; then, on the VOVEZOZI 2, Ks x white.
Rgba DrawingEngine::Apply(Rgba c, Rgba t, const Cursor& cursor) const
{
    const TextureUnit& u = p_.texture;
    auto mul = [](uint32_t a, uint32_t b) { return uint8_t((a * b + 127) / 255); };
    Rgba out;
    switch (u.mode) {
    case 3: out = t; break;
    case 1: {
        auto mix = [a = uint32_t(t.a)](uint32_t tex, uint32_t col) { return uint8_t((tex * a + col * (255 - a) + 127) / 255); };
        out = {mix(t.r, c.r), mix(t.g, c.g), mix(t.b, c.b), c.a};
        break;
    }
    default: out = {mul(c.r, t.r), mul(c.g, t.g), mul(c.b, t.b), mul(c.a, t.a)}; break;
    }
    if (u.addSpecular && p_.shade.specular) {
        const uint32_t k = uint32_t(std::clamp<int32_t>(int32_t(cursor.ks), 0, 1 << 22)) >> 14;
        const uint32_t add = std::min<uint32_t>(255, k * 255 / 256);
        auto sat = [add](uint8_t v) { return uint8_t(std::min<uint32_t>(255, v + add)); };
        out = {sat(out.r), sat(out.g), sat(out.b), out.a};
    }
    return out;
}

namespace {

// What a textured run needs, gathered from the primitive so the run is a free routine the
// vector clones can be built from.
struct TexturedArgs {
    uint8_t* colour = nullptr; // the first pixel
    ptrdiff_t step = 0;        // bytes to the next pixel
    const uint8_t* tex = nullptr;
    uint32_t pitch = 0, width = 0, height = 0, wrapU = 0, wrapV = 0;
    ColourFormat format = ColourFormat::Unknown, destFormat = ColourFormat::Unknown;
    bool argb = false, wide = false, noAlpha = false;
    bool perspective = false, gouraud = false, fog = false, blend = false, srcAlphaBlend = false;
    uint32_t mode = 0, srcFactor = 0, dstFactor = 0;
    Rgba constant, fogColour;
    // The interpolants at the first pixel and their steps a pixel.
    uint32_t r = 0, g = 0, b = 0, a = 0, f = 0, s = 0, t = 0, q = 0;
    uint32_t dr = 0, dg = 0, db = 0, da = 0, df = 0, ds = 0, dt = 0, dq = 0;
};

constexpr int kTexBlock = 16;

// x / 255 for x below 65535, the range of a product of two components plus a rounding half.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// WrapTexel over a block, the mode made a constant of each loop so the loops vectorise.
inline void WrapBlock(int32_t (&c)[kTexBlock], uint32_t size, uint32_t mode)
{
    auto wrap = [&](auto constantMode) {
        for (int i = 0; i < kTexBlock; ++i)
            c[i] = WrapTexel(c[i], size, constantMode);
    };
    if (mode == 1)
        wrap(std::integral_constant<uint32_t, 1>{});
    else if (mode == 2)
        wrap(std::integral_constant<uint32_t, 2>{});
    else
        wrap(std::integral_constant<uint32_t, 0>{});
}

// Texels at `index` (in texels from the base) as A8R8G8B8.
inline void FetchBlock(const TexturedArgs& a, const uint32_t (&index)[kTexBlock], uint32_t (&out)[kTexBlock])
{
    if (a.argb) {
        for (int i = 0; i < kTexBlock; ++i)
            std::memcpy(&out[i], a.tex + size_t(index[i]) * 4, 4);
        return;
    }
    for (int i = 0; i < kTexBlock; ++i) {
        uint32_t raw;
        if (a.wide) {
            std::memcpy(&raw, a.tex + size_t(index[i]) * 4, 4);
        } else {
            uint16_t v;
            std::memcpy(&v, a.tex + size_t(index[i]) * 2, 2);
            raw = v;
        }
        Rgba c = Expand(a.format, raw);
        if (a.noAlpha)
            c.a = 255;
        out[i] = Pack(ColourFormat::Argb8888, c);
    }
}

// `n` pixels of a textured span, in blocks of kTexBlock: each stage a loop over the block's
// pixels with the components in arrays of their own, so the stages vectorise. Lanes past `n`
// in the last block are computed (their texel indices wrap into the texture) but never loaded
// from or stored to the frame. Answers false when Q reached 0 at a pixel (taken undivided).
template <uint32_t Bpp, bool Bilinear>
__attribute__((noinline)) ARVN_AVX2_CLONES bool TexturedRun(const TexturedArgs& a, int32_t n)
{
    bool qSeen = true;
    constexpr ColourFormat kOut = Bpp == 2 ? ColourFormat::Argb1555 : ColourFormat::Argb8888;
    const bool dest1555 = a.destFormat == ColourFormat::Argb1555 && Bpp == 2, dest8888 = a.destFormat == ColourFormat::Argb8888 && Bpp == 4;
    for (int32_t done = 0; done < n; done += kTexBlock) {
        const int m = int(std::min<int32_t>(kTexBlock, n - done));
        uint8_t* const colour = a.colour + a.step * done;
        uint32_t sr[kTexBlock], tr[kTexBlock];
        for (int i = 0; i < kTexBlock; ++i) {
            const uint32_t k = uint32_t(done + i);
            sr[i] = a.s + k * a.ds;
            tr[i] = a.t + k * a.dt;
        }
        if (a.perspective) {
            for (int i = 0; i < m; ++i) {
                const int64_t q = int32_t(a.q + uint32_t(done + i) * a.dq);
                if (q != 0) {
                    sr[i] = PerspectiveDivide(sr[i], q);
                    tr[i] = PerspectiveDivide(tr[i], q);
                } else {
                    qSeen = false;
                }
            }
        }
        int32_t s0[kTexBlock], t0[kTexBlock];
        uint32_t fs[kTexBlock], ft[kTexBlock];
        for (int i = 0; i < kTexBlock; ++i) {
            s0[i] = Fix12_20::FromRaw(sr[i]).Floor();
            t0[i] = Fix12_20::FromRaw(tr[i]).Floor();
            fs[i] = Fix12_20::FromRaw(sr[i]).Fraction() >> 12;
            ft[i] = Fix12_20::FromRaw(tr[i]).Fraction() >> 12;
        }
        uint32_t tr_[kTexBlock], tg[kTexBlock], tb[kTexBlock], ta[kTexBlock];
        if constexpr (Bilinear) {
            int32_t s1[kTexBlock], t1[kTexBlock];
            for (int i = 0; i < kTexBlock; ++i) {
                s1[i] = s0[i] + 1;
                t1[i] = t0[i] + 1;
            }
            WrapBlock(s0, a.width, a.wrapU);
            WrapBlock(s1, a.width, a.wrapU);
            WrapBlock(t0, a.height, a.wrapV);
            WrapBlock(t1, a.height, a.wrapV);
            uint32_t i00[kTexBlock], i10[kTexBlock], i01[kTexBlock], i11[kTexBlock];
            for (int i = 0; i < kTexBlock; ++i) {
                i00[i] = uint32_t(t0[i]) * a.pitch + uint32_t(s0[i]);
                i10[i] = uint32_t(t0[i]) * a.pitch + uint32_t(s1[i]);
                i01[i] = uint32_t(t1[i]) * a.pitch + uint32_t(s0[i]);
                i11[i] = uint32_t(t1[i]) * a.pitch + uint32_t(s1[i]);
            }
            uint32_t x00[kTexBlock], x10[kTexBlock], x01[kTexBlock], x11[kTexBlock];
            FetchBlock(a, i00, x00);
            FetchBlock(a, i10, x10);
            FetchBlock(a, i01, x01);
            FetchBlock(a, i11, x11);
            uint32_t* const comps[4] = {tb, tg, tr_, ta};
            for (int c = 0; c < 4; ++c) {
                uint32_t* const to = comps[c];
                const int shift = 8 * c;
                for (int i = 0; i < kTexBlock; ++i)
                    to[i] = Lerp2(uint8_t(x00[i] >> shift), uint8_t(x10[i] >> shift), uint8_t(x01[i] >> shift),
                                  uint8_t(x11[i] >> shift), fs[i], ft[i]);
            }
        } else {
            WrapBlock(s0, a.width, a.wrapU);
            WrapBlock(t0, a.height, a.wrapV);
            uint32_t index[kTexBlock], x[kTexBlock];
            for (int i = 0; i < kTexBlock; ++i)
                index[i] = uint32_t(t0[i]) * a.pitch + uint32_t(s0[i]);
            FetchBlock(a, index, x);
            for (int i = 0; i < kTexBlock; ++i) {
                tb[i] = x[i] & 255;
                tg[i] = x[i] >> 8 & 255;
                tr_[i] = x[i] >> 16 & 255;
                ta[i] = x[i] >> 24;
            }
        }
        uint32_t cr[kTexBlock], cg[kTexBlock], cb[kTexBlock], ca[kTexBlock];
        if (a.gouraud) {
            auto channel = [](uint32_t raw) { return uint32_t(std::clamp(int32_t(raw) >> 15, 0, 255)); };
            for (int i = 0; i < kTexBlock; ++i) {
                const uint32_t k = uint32_t(done + i);
                cr[i] = channel(a.r + k * a.dr);
                cg[i] = channel(a.g + k * a.dg);
                cb[i] = channel(a.b + k * a.db);
                ca[i] = channel(a.a + k * a.da);
            }
        } else {
            for (int i = 0; i < kTexBlock; ++i) {
                cr[i] = a.constant.r;
                cg[i] = a.constant.g;
                cb[i] = a.constant.b;
                ca[i] = a.constant.a;
            }
        }
        // The texture application: 3 the texel, 1 the texel over the colour by its alpha with
        // the colour's alpha kept, otherwise modulation.
        if (a.mode == 3) {
            for (int i = 0; i < kTexBlock; ++i) {
                cr[i] = tr_[i];
                cg[i] = tg[i];
                cb[i] = tb[i];
                ca[i] = ta[i];
            }
        } else if (a.mode == 1) {
            for (int i = 0; i < kTexBlock; ++i) {
                const uint32_t na = 255 - ta[i];
                cr[i] = Div255(tr_[i] * ta[i] + cr[i] * na + 127);
                cg[i] = Div255(tg[i] * ta[i] + cg[i] * na + 127);
                cb[i] = Div255(tb[i] * ta[i] + cb[i] * na + 127);
            }
        } else {
            for (int i = 0; i < kTexBlock; ++i) {
                cr[i] = Div255(cr[i] * tr_[i] + 127);
                cg[i] = Div255(cg[i] * tg[i] + 127);
                cb[i] = Div255(cb[i] * tb[i] + 127);
                ca[i] = Div255(ca[i] * ta[i] + 127);
            }
        }
        if (a.fog) {
            const uint32_t fr = a.fogColour.r, fgc = a.fogColour.g, fb = a.fogColour.b;
            for (int i = 0; i < kTexBlock; ++i) {
                const uint32_t w = uint32_t(std::clamp<int32_t>(int32_t(a.f + uint32_t(done + i) * a.df), 0, 1 << 22)) >> 14;
                cr[i] = (w * cr[i] + (256 - w) * fr + 128) >> 8;
                cg[i] = (w * cg[i] + (256 - w) * fgc + 128) >> 8;
                cb[i] = (w * cb[i] + (256 - w) * fb + 128) >> 8;
            }
        }
        if (a.blend) {
            uint32_t old[kTexBlock] = {};
            for (int i = 0; i < m; ++i) {
                if constexpr (Bpp == 2) {
                    uint16_t v;
                    std::memcpy(&v, colour + a.step * i, 2);
                    old[i] = v;
                } else {
                    std::memcpy(&old[i], colour + a.step * i, 4);
                }
            }
            uint32_t dr[kTexBlock], dg[kTexBlock], db[kTexBlock], da[kTexBlock];
            if (dest1555) {
                for (int i = 0; i < kTexBlock; ++i) {
                    dr[i] = (old[i] >> 10 & 31) << 3;
                    dg[i] = (old[i] >> 5 & 31) << 3;
                    db[i] = (old[i] & 31) << 3;
                    da[i] = old[i] & 0x8000 ? 0x80 : 0;
                }
            } else if (dest8888) {
                for (int i = 0; i < kTexBlock; ++i) {
                    dr[i] = old[i] >> 16 & 255;
                    dg[i] = old[i] >> 8 & 255;
                    db[i] = old[i] & 255;
                    da[i] = old[i] >> 24;
                }
            } else {
                for (int i = 0; i < kTexBlock; ++i) {
                    const Rgba d = Expand(a.destFormat, old[i]);
                    dr[i] = d.r, dg[i] = d.g, db[i] = d.b, da[i] = d.a;
                }
            }
            if (a.srcAlphaBlend) {
                for (int i = 0; i < kTexBlock; ++i) {
                    const uint32_t sa = ca[i], na = 255 - sa;
                    cr[i] = Div255(cr[i] * sa + dr[i] * na + 127);
                    cg[i] = Div255(cg[i] * sa + dg[i] * na + 127);
                    cb[i] = Div255(cb[i] * sa + db[i] * na + 127);
                    ca[i] = Div255(sa * sa + da[i] * na + 127);
                }
            } else {
                for (int i = 0; i < kTexBlock; ++i) {
                    const Rgba out = BlendColours({uint8_t(cr[i]), uint8_t(cg[i]), uint8_t(cb[i]), uint8_t(ca[i])},
                                                  {uint8_t(dr[i]), uint8_t(dg[i]), uint8_t(db[i]), uint8_t(da[i])}, a.srcFactor,
                                                  a.dstFactor);
                    cr[i] = out.r, cg[i] = out.g, cb[i] = out.b, ca[i] = out.a;
                }
            }
        }
        uint32_t value[kTexBlock];
        for (int i = 0; i < kTexBlock; ++i)
            value[i] = Bpp == 2 ? (ca[i] >> 7) << 15 | (cr[i] >> 3) << 10 | (cg[i] >> 3) << 5 | cb[i] >> 3
                                : ca[i] << 24 | cr[i] << 16 | cg[i] << 8 | cb[i];
        static_assert(kOut == ColourFormat::Argb1555 || kOut == ColourFormat::Argb8888);
        if (a.step > 0) {
            for (int i = 0; i < m; ++i)
                std::memcpy(colour + Bpp * size_t(i), &value[i], Bpp);
        } else {
            for (int i = 0; i < m; ++i)
                std::memcpy(colour - Bpp * size_t(i), &value[i], Bpp);
        }
    }
    return qSeen;
}

} // namespace

// A textured span wholly in memory, its texels in a linear texture wholly in memory, without
// depth, stipple, dither, logic op or write mask: the units of ShadePixel in one run.
template <uint32_t Bpp, bool Bilinear>
void DrawingEngine::TexturedSpan(const Cursor& first, const Span& span, int32_t k0, int32_t k1)
{
    const Shade& s = p_.shade;
    TextureUnit& u = p_.texture;
    TexturedArgs a;
    a.colour = frameBuffer_.At((p_.dest.base + int64_t(span.y) * p_.dest.pitch + span.At(k0)) * Bpp);
    a.step = span.forward ? ptrdiff_t(Bpp) : -ptrdiff_t(Bpp);
    a.tex = u.memory->At(u.base);
    a.pitch = u.pitch, a.width = u.width, a.height = u.height, a.wrapU = u.wrapU, a.wrapV = u.wrapV;
    a.format = u.format, a.destFormat = s.destFormat;
    a.wide = u.element == kElement32;
    a.argb = a.wide && u.format == ColourFormat::Argb8888 && !u.noAlpha;
    a.noAlpha = u.noAlpha;
    a.perspective = u.perspective, a.gouraud = s.gouraud, a.fog = s.fog, a.blend = s.blend;
    a.srcAlphaBlend = s.blend && s.srcFactor == 4 && s.dstFactor == 5;
    a.mode = u.mode == 2 ? 0 : u.mode;
    a.srcFactor = s.srcFactor, a.dstFactor = s.dstFactor;
    a.constant = s.constant, a.fogColour = s.fogColour;
    a.r = first.r, a.g = first.g, a.b = first.b, a.a = first.a, a.f = first.f, a.s = first.s, a.t = first.t, a.q = first.q;
    a.dr = s.r.stepX.raw, a.dg = s.g.stepX.raw, a.db = s.b.stepX.raw, a.da = s.a.stepX.raw, a.df = s.fogPlane.stepX.raw;
    a.ds = u.sStepX.raw, a.dt = u.tStepX.raw, a.dq = u.q.stepX.raw;
    if (!TexturedRun<Bpp, Bilinear>(a, k1 - k0) && !u.qReported) {
        u.qReported = true;
        error_(p_.command.Describe() + ": TexQ reaches 0 inside the primitive; S and T are taken without the divide there");
    }
    pixelsWritten_ += uint64_t(k1 - k0);
}

uint32_t DrawingEngine::PackShaded(int32_t x, int32_t y, Rgba c) const
{
    const Shade& s = p_.shade;
    if (!p_.dither.Enable())
        return ToRedLow(c);
    if (s.dither) {
        const uint32_t t = kDither[y & 3][x & 3];
        auto add = [t](uint8_t v, int shift) { return uint8_t(std::min<uint32_t>(255, v + ((t << shift) >> 4))); };
        c = {add(c.r, s.ditherShift[0]), add(c.g, s.ditherShift[1]), add(c.b, s.ditherShift[2]), c.a};
    }
    return Pack(p_.output, c);
}

// Pixels [first, first + count) of a line: pixel j at (round(x + j x step), round(y + j y
// step)), the interpolants stepping by their StepY a pixel.
void DrawingEngine::DrawLinePixels(uint32_t first, uint32_t count)
{
    const Walk& w = p_.walk;
    if (!WithinWalkLimit(count, w.startY.Advanced(w.stepY, first).Round()))
        return;
    for (uint32_t j = first; j < first + count; ++j) {
        const int32_t x = w.mainX.Advanced(w.mainStep, j).Round(), y = w.startY.Advanced(w.stepY, j).Round();
        ReportFar(x, y);
        if (Scissored(x, y))
            continue;
        ShadePixel(x, y, CursorAt(j, 0));
    }
}

void DrawingEngine::ContinueSideEdge(uint32_t lines)
{
    if (!p_.continuable || p_.line) {
        if (notes_)
            note_("ContinueSideEdge " + std::to_string(lines) + " with no area primitive to continue; nothing drawn");
        return;
    }
    if (lines > kMaxSpans) {
        error_(p_.command.Describe() + ": ContinueSideEdge " + std::to_string(lines) + " is beyond the 16-bit scan-line range; " +
               std::to_string(kMaxSpans) + " lines drawn");
        lines = kMaxSpans;
    }
    // The main edge, y and every interpolant carry on from where the last trapezoid stopped.
    Walk& w = p_.walk;
    w.mainX = w.mainX.Advanced(w.mainStep, w.spans);
    w.startY = w.startY.Advanced(w.stepY, w.spans);
    p_.lineBase += w.spans;
    w.sideX = Fix16_16::FromRaw(Reg(SideEdgeX));
    w.sideStep = Fix16_16::FromRaw(Reg(SideEdgeStepX));
    w.spans = lines;
    p_.droppedWrites = p_.droppedReads = p_.droppedDepth = 0;
    DrawWalk();
    ReportDrops();
}

void DrawingEngine::ContinueSpan(uint32_t pixels)
{
    if (!p_.continuable || !p_.line) {
        if (notes_)
            note_("ContinueSpan " + std::to_string(pixels) + " with no line to continue; nothing drawn");
        return;
    }
    if (pixels > kMaxSpans) {
        error_(p_.command.Describe() + ": ContinueSpan " + std::to_string(pixels) + " is beyond the 16-bit pixel range; " +
               std::to_string(kMaxSpans) + " pixels drawn");
        pixels = kMaxSpans;
    }
    p_.droppedWrites = p_.droppedReads = p_.droppedDepth = 0;
    DrawLinePixels(p_.lineBase, pixels);
    p_.lineBase += pixels;
    ReportDrops();
}

} // namespace board
