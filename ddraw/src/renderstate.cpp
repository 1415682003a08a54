// Render state. The immediate stage applies each state record to the context (flags, shadows,
// immediate writes) and marks what depends on other states dirty; the deferred stage, run before
// the next primitive, sends the depth and blend groups, the texture unit and the target, and
// picks the rasterisers.
#include "ddraw/src/renderstate.h"

#include <array>
#include <cstring>

#include "ddraw/src/surface.h"
#include "ddraw/src/textures.h"

using namespace board;

namespace {

using Write = RegisterWrite;

// Bytes a group of writes reserves in the stream.
constexpr uint32_t kStateBytes = 128;
// The reservation for RuzizBlendGroup's writes, which can be at most a dither write and a
// two-write group.
constexpr uint32_t kRuzizBlendBytes = 64;

// Which chip a context drives; read once per call.
struct Chip {
    // sx is RUZIZ device 1, tx is device 2 and mx is device 6. The two VOVEZOZI flags come from
    // the shared helpers.
    bool vovezozi1, vovezozi2, sx, tx, mx;
};
// Called once per StateWriter and once per HandleDirtyRuzizState, so every effect in a call sees
// the same chip.
Chip ChipOf(const RenderContext* ctx)
{
    const SharedInfo* si = SharedInfoOf(ctx->Display);
    return {IsVovezozi1(si), IsVovezozi2(si), si->Family == kFamilyRuziz && si->DeviceId == 1,
            si->Family == kFamilyRuziz && si->DeviceId == 2, si->Family == kFamilyRuziz && si->DeviceId == 6};
}

constexpr uint32_t kFogOffColour = 0xFFFFFFFF; // the fog colour while fog is off
constexpr uint32_t kAlphaStartOpaque = 0x7F8000;  // alpha 255 for the blend unit left off

} // namespace

// What the state effects work on: the context, its chip, and the stream reserved for the
// current record once the record writes.
struct StateWriter {
    // Binds `s` to the context's own shadow set, so every shadow edit lasts in the context. No
    // stream is reserved until the first Send.
    explicit StateWriter(RenderContext* c) : ctx(c), s(c->Shadow), chip(ChipOf(c)) {}
    // Ends any batch still open, covering an effect that sent writes and then returned early.
    ~StateWriter() { EndRecord(); }
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    // Opens one batch of kStateBytes on the first write of a record. Later Sends for the same
    // record join that batch until EndRecord.
    template <size_t N> void Send(const Write (&writes)[N])
    {
        if (!open) {
            BeginStreamBatch(b, ctx->Display, ContextStream(ctx), kStateBytes);
            open = true;
        }
        BatchGroup(b, writes);
    }
    // ProcessStates calls this after each effect, so each record's writes go out as one batch. A
    // record that writes nothing opens no batch.
    void EndRecord()
    {
        if (open)
            EndBatch(b);
        open = false;
    }
    bool Has(uint32_t flag) const { return (ctx->RenderFlags & flag) != 0; }
    void Flag(uint32_t flag, bool on) { SetBits(ctx->RenderFlags, flag, on); }
    // Sets or clears a flag; a change marks `dirty`.
    void FlagChange(uint32_t flag, bool on, uint32_t dirty)
    {
        // Only a real change marks `dirty`, so repeating a state costs no deferred work.
        if (Has(flag) != on) {
            Flag(flag, on);
            ctx->Dirty |= dirty;
        }
    }

    RenderContext* ctx;
    RegisterShadows& s;
    Chip chip;
    bool open = false;
    Batch b;
};

namespace {

// --- blend factor codes ----------------------------------------------------------------------

constexpr int8_t N = kNoBlendCode;

// Blend values 1 to 11 read row blend - 1, and any other value gives N. Example:
// D3DBLEND_SRCALPHA, 5, reads row 4. Whether that row gives a code for a path depends on the
// column chosen.
int8_t BlendCode(uint32_t blend, int8_t BlendCodeRow::*column)
{
    return blend >= 1 && blend <= std::size(kBlendCodes) ? kBlendCodes[blend - 1].*column : N;
}

// --- state effects -----------------------------------------------------------------------------
// P: the VOVEZOZI path (VOVEZOZI, VOVEZOZI 2); G: the RUZIZ path (300SX, 500TX, MX).

void TextureHandle(StateWriter& w, uint32_t, uint32_t arg)
{
    // Only a new handle marks the texture and the rasterisers dirty. The deferred texture step
    // does the programming.
    if (arg != w.ctx->TextureHandle) {
        w.ctx->TextureHandle = arg;
        w.ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
    }
}
void GTextureHandle(StateWriter& w, uint32_t type, uint32_t arg)
{
    // The 300SX path ignores the texture handle; its host pick rows draw no textured primitives.
    if (!w.chip.sx)
        TextureHandle(w, type, arg);
}

void PTextureAddress(StateWriter& w, uint32_t, uint32_t arg)
{
    // Mirror gives 2, clamp gives 0, and every other value gives 1. The same code goes into both
    // 2-bit fields, at bits 1 and 3.
    const uint32_t code = arg == D3DTADDRESS_MIRROR ? 2 : arg == D3DTADDRESS_CLAMP ? 0 : 1;
    SetField(w.s.TexelReadControl, 1, 2, code);
    SetField(w.s.TexelReadControl, 3, 2, code);
    w.Send({{TexelReadControl, w.s.TexelReadControl}});
}
void GTextureAddress(StateWriter& w, uint32_t, uint32_t arg)
{
    if (w.chip.sx)
        return;
    // The RUZIZ mapping differs from the VOVEZOZI one: wrap gives 1, clamp gives 0, and mirror or
    // any other value gives 2. The fields are at bits 18 and 20.
    const uint32_t code = arg == D3DTADDRESS_WRAP ? 1 : arg == D3DTADDRESS_CLAMP ? 0 : 2;
    SetField(w.s.TextureReadControlTX, 18, 2, code);
    SetField(w.s.TextureReadControlTX, 20, 2, code);
    w.Send({{TextureReadControlTX, w.s.TextureReadControlTX}});
}

void PPerspective(StateWriter& w, uint32_t, uint32_t arg)
{
    const bool on = arg != 0;
    // The two SetupUnitMode bits are written as opposites, so one of 0x8000 and 0x4000 is always
    // set.
    SetBits(w.s.TextureAddressControlVovezozi, 0x2, on);
    SetBits(w.s.SetupUnitMode, 0x8000, on);
    SetBits(w.s.SetupUnitMode, 0x4000, !on);
    w.Flag(kRenderPerspective, on);
    // DepthWriteControl is resent unchanged in the same group as the two changed registers.
    w.Send({{DepthWriteControl, w.s.DepthWriteControl},
            {TextureAddressControl, w.s.TextureAddressControlVovezozi},
            {SetupUnitMode, w.s.SetupUnitMode}});
    w.ctx->Dirty |= kDirtyRenderers;
}
void GPerspective(StateWriter& w, uint32_t, uint32_t arg)
{
    if (w.chip.sx)
        return;
    // On the RUZIZ path perspective changes only the flag and the rasteriser pick; no register is
    // written.
    w.Flag(kRenderPerspective, arg != 0);
    w.ctx->Dirty |= kDirtyRenderers;
}

// The wrap flags choose between rasterisers on the VOVEZOZI 2, so a change re-picks them.
void Wrap(StateWriter& w, uint32_t type, uint32_t arg)
{
    // WRAPU sets kRenderWrapU, and every other type that reaches this effect sets kRenderWrapV.
    w.FlagChange(type == D3DRENDERSTATE_WRAPU ? kRenderWrapU : kRenderWrapV, arg != 0, kDirtyRenderers);
}

void ZEnable(StateWriter& w, uint32_t, uint32_t arg)
{
    // Turning Z on without a Z buffer is ignored and leaves the flag as it was. Turning it off is
    // always applied.
    if (arg != 0 && !w.ctx->ZBuffer)
        return;
    w.FlagChange(kRenderZBuffer, arg != 0, kDirtyDepth | kDirtyRenderers);
}

void FillMode(StateWriter& w, uint32_t, uint32_t arg)
{
    // An out-of-range mode becomes solid. With the setup unit, PrimitiveFillMode gets 32 for
    // wireframe and 0 for point and solid.
    w.ctx->FillMode = arg >= D3DFILL_POINT && arg <= D3DFILL_SOLID ? arg : D3DFILL_SOLID;
    w.ctx->Dirty |= kDirtyRenderers;
    if (w.ctx->UseSetupUnit)
        w.Send({{PrimitiveFillMode, w.ctx->FillMode == D3DFILL_WIREFRAME ? 32u : 0u}});
}

void ShadeMode(StateWriter& w, uint32_t, uint32_t arg)
{
    bool gouraud;
    if (arg == D3DSHADE_FLAT)
        gouraud = false;
    else if (arg == D3DSHADE_GOURAUD || arg == D3DSHADE_PHONG)
        gouraud = true;
    else
        return;
    // An unknown shade mode, or one that matches the current flag, returns before any write. A
    // repeated state therefore sends nothing.
    if (w.Has(kRenderGouraud) == gouraud)
        return;
    SetBits(w.s.ShadingControl, 0x2, gouraud);
    w.Send({{ShadingControl, w.s.ShadingControl}});
    if (w.ctx->UseSetupUnit) {
        SetBits(w.s.SetupUnitMode, 0x40, gouraud);
        w.Send({{SetupUnitMode, w.s.SetupUnitMode}});
    }
    w.Flag(kRenderGouraud, gouraud);
    // The texture is re-applied only when a handle is bound.
    w.ctx->Dirty |= kDirtyRenderers | (w.ctx->TextureHandle ? uint32_t(kDirtyTexture) : 0u);
}

void Mono(StateWriter& w, uint32_t, uint32_t arg)
{
    w.Flag(kRenderMono, arg != 0);
    w.ctx->Dirty |= kDirtyRenderers;
}

void PlaneMask(StateWriter& w, uint32_t, uint32_t arg) { w.Send({{PixelWriteMask, arg}}); }

void ZWrite(StateWriter& w, uint32_t, uint32_t arg) { w.FlagChange(kRenderZWrite, arg != 0, kDirtyDepth); }

// Only the flag changes; nothing is marked dirty, so the rasterisers are not re-picked.
void PLastPixel(StateWriter& w, uint32_t, uint32_t arg) { w.Flag(kRenderLastPixel, arg != 0); }

bool LinearFilter(uint32_t filter)
{
    return filter == D3DFILTER_LINEAR || filter == D3DFILTER_MIPLINEAR || filter == D3DFILTER_LINEARMIPNEAREST ||
           filter == D3DFILTER_LINEARMIPLINEAR;
}
bool NearestFilter(uint32_t filter) { return filter == D3DFILTER_NEAREST || filter == D3DFILTER_MIPNEAREST; }

void PMagFilter(StateWriter& w, uint32_t, uint32_t arg)
{
    if (NearestFilter(arg) || LinearFilter(arg)) {
        // An unrecognised filter leaves both the flag and bit 17 as they were, yet still marks the
        // texture and rasterisers dirty. The bit is not sent here.
        w.ctx->MagFilterLinear = LinearFilter(arg);
        SetBits(w.s.TexelReadControl, 1u << 17, LinearFilter(arg));
    }
    w.ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
}
void GMagFilter(StateWriter& w, uint32_t, uint32_t arg)
{
    if (w.chip.sx)
        return;
    // MIPLINEAR counts as nearest magnification, so bit 14 is cleared. Unknown values keep the
    // bit, but the shadow is sent anyway.
    if (arg == D3DFILTER_NEAREST || arg == D3DFILTER_MIPNEAREST || arg == D3DFILTER_MIPLINEAR)
        SetBits(w.s.TextureReadControlTX, 1u << 14, false);
    else if (arg == D3DFILTER_LINEAR || arg == D3DFILTER_LINEARMIPNEAREST || arg == D3DFILTER_LINEARMIPLINEAR)
        SetBits(w.s.TextureReadControlTX, 1u << 14, true);
    w.Send({{TextureReadControlTX, w.s.TextureReadControlTX}});
}

void PMinFilter(StateWriter& w, uint32_t, uint32_t arg)
{
    // Only whether the filter is linear is recorded, for the deferred texture step.
    if (NearestFilter(arg) || LinearFilter(arg))
        w.ctx->MinFilterLinear = LinearFilter(arg);
    w.ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
}
void GMinFilter(StateWriter& w, uint32_t, uint32_t arg)
{
    if (w.chip.sx)
        return;
    // Filters 1 to 6 go into the 3-bit field at bit 15 as 0 to 5. Example: D3DFILTER_LINEAR, 2,
    // stores 1. Out-of-range values keep the field.
    if (arg >= D3DFILTER_NEAREST && arg <= D3DFILTER_LINEARMIPLINEAR)
        SetField(w.s.TextureReadControlTX, 15, 3, arg - 1);
    w.Send({{TextureReadControlTX, w.s.TextureReadControlTX}});
}

// Source factor in bits 1-4 of the BlendControl shadow, destination in bits 5-7.
void Blend(StateWriter& w, uint32_t type, uint32_t arg, int8_t BlendCodeRow::*column)
{
    // A factor this path's column has no code for (N) leaves the field unchanged. Source uses 4
    // bits and destination 3, which BlendPair reads back as one 7-bit pair.
    const int8_t code = BlendCode(arg, column);
    if (code != N) {
        if (type == D3DRENDERSTATE_SRCBLEND)
            SetField(w.s.BlendControl, 1, 4, uint32_t(code));
        else
            SetField(w.s.BlendControl, 5, 3, uint32_t(code));
    }
    // While blending is off, only the shadow changes. AlphaBlend marks the blend dirty when
    // blending turns on, and the group then reads this shadow.
    if (w.Has(kRenderAlphaBlend))
        w.ctx->Dirty |= kDirtyBlend;
}
void PSrcBlend(StateWriter& w, uint32_t type, uint32_t arg) { Blend(w, type, arg, &BlendCodeRow::pSource); }
void GSrcBlend(StateWriter& w, uint32_t type, uint32_t arg) { Blend(w, type, arg, &BlendCodeRow::gSource); }
void PDestBlend(StateWriter& w, uint32_t type, uint32_t arg) { Blend(w, type, arg, &BlendCodeRow::pDest); }
void GDestBlend(StateWriter& w, uint32_t type, uint32_t arg) { Blend(w, type, arg, &BlendCodeRow::gDest); }

// The texture application mode of TexelBlendControl bits 1-3, or -1 for a value that keeps it.
int32_t TextureApplication(const RenderContext* ctx, uint32_t arg)
{
    // A forced copy mode overrides the requested blend, so even modulate gives 3.
    if (ctx->ForceCopyMode)
        return 3;
    switch (arg) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_COPY: return 3;
    case D3DTBLEND_MODULATE:
    case D3DTBLEND_MODULATEALPHA: return 0;
    case D3DTBLEND_DECALALPHA: return 1;
    default: return -1;
    }
}

void PMapBlend(StateWriter& w, uint32_t, uint32_t arg)
{
    // A value of -1 keeps the field, but the register is still sent.
    if (const int32_t mode = TextureApplication(w.ctx, arg); mode >= 0)
        SetField(w.s.TexelBlendControl, 1, 3, uint32_t(mode));
    w.Send({{TexelBlendControl, w.s.TexelBlendControl}});
    w.ctx->Dirty |= kDirtyTexture;
}
void GMapBlend(StateWriter& w, uint32_t, uint32_t arg)
{
    // On the MX the field only changes in the shadow and the texture is marked dirty; no write is
    // sent here.
    if (w.chip.mx) {
        if (const int32_t mode = TextureApplication(w.ctx, arg); mode >= 0)
            SetField(w.s.TexelBlendControl, 1, 3, uint32_t(mode));
        w.ctx->Dirty |= kDirtyTexture;
        return;
    }
    // Chips that are neither MX nor 500TX ignore this state.
    if (!w.chip.tx)
        return;
    RegisterShadows& s = w.s;
    switch (arg) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_COPY:
        // Field 5-6 value 1 marks decal or copy, and NoTextureRuziz tests it to restore shading.
        // Only this case leaves the other TexelBlendControl bits in place.
        SetField(s.TextureFormatControlTX, 5, 2, 1);
        SetBits(s.TexelBlendControl, 0x1, false);
        break;
    case D3DTBLEND_MODULATE:
    case D3DTBLEND_MODULATEALPHA:
        SetField(s.TextureFormatControlTX, 5, 2, 0);
        // Modulate and decal-alpha replace the whole register: 1 for modulate, 3 for decal-alpha.
        s.TexelBlendControl = 1;
        break;
    case D3DTBLEND_DECALALPHA:
        SetField(s.TextureFormatControlTX, 5, 2, 0);
        s.TexelBlendControl = 1 | 1 << 1;
        break;
    default: break;
    }
    w.Send({{TexelBlendControl, s.TexelBlendControl}});
    w.ctx->Dirty |= kDirtyTexture;
}

void PCull(StateWriter& w, uint32_t, uint32_t arg)
{
    // Every chip records the mode, but only the VOVEZOZI 2 turns it into sign words. An unknown
    // mode leaves the signs as they were.
    w.ctx->CullMode = arg;
    if (!w.chip.vovezozi2)
        return;
    switch (arg) {
    case D3DCULL_NONE: w.ctx->CullSignA = w.ctx->CullSignB = 0; break;
    // The P2 triangle routine XORs the area's float bits with CullSignB and culls a negative
    // result. A sign of 0 culls negative areas, and 0x80000000 flips the test to cull positive
    // areas.
    case D3DCULL_CW: w.ctx->CullSignA = w.ctx->CullSignB = 0x80000000; break;
    case D3DCULL_CCW:
        w.ctx->CullSignA = 0x80000000;
        w.ctx->CullSignB = 0;
        break;
    default: break;
    }
    // SetupUnitMode is resent unchanged.
    w.Send({{SetupUnitMode, w.s.SetupUnitMode}});
}
void GCull(StateWriter& w, uint32_t, uint32_t arg) { w.ctx->CullMode = arg; }

void ZFunc(StateWriter& w, uint32_t, uint32_t arg)
{
    // Compare functions 1 to 8 are stored minus one in the 3-bit field at bit 4, and out-of-range
    // values store LESSEQUAL's 3. Example: D3DCMP_LESS, 2, stores 1. DepthGroup later reads 0 as
    // NEVER and 7 as ALWAYS.
    const uint32_t f = arg >= D3DCMP_NEVER && arg <= D3DCMP_ALWAYS ? arg - 1 : D3DCMP_LESSEQUAL - 1;
    SetField(w.s.DepthTestControl, 4, 3, f);
    w.ctx->Dirty |= kDirtyDepth;
}

void PDither(StateWriter& w, uint32_t, uint32_t arg)
{
    // The global AlwaysDither forces the bit on whatever the state says.
    SetBits(w.s.DitherControl, 0x2, arg != 0 || DXGlobals.AlwaysDither);
    w.Send({{DitherControl, w.s.DitherControl}});
}
void GDither(StateWriter& w, uint32_t, uint32_t arg)
{
    // Recorded for RuzizBlendGroup, which re-decides dithering when blending changes.
    w.ctx->DitherEnable = arg != 0;
    // The 500TX does not dither while it blends.
    const bool blending500 = w.chip.tx && w.Has(kRenderAlphaBlend);
    SetBits(w.s.DitherControl, 0x2, !blending500 && (arg != 0 || DXGlobals.AlwaysDither));
    w.Send({{DitherControl, w.s.DitherControl}});
}

void AlphaBlend(StateWriter& w, uint32_t, uint32_t arg) { w.FlagChange(kRenderAlphaBlend, arg != 0, kDirtyBlend); }

// Fog on the chips that take a fog colour: white while fog is off.
void Fog(StateWriter& w, uint32_t arg, bool sendsColour)
{
    RenderContext* ctx = w.ctx;
    const bool on = arg != 0;
    w.Flag(kRenderFog, on);
    // The fog bit in the base command reaches every primitive the rasterisers build from
    // RenderCommandBase.
    SetBits(ctx->RenderCommandBase, kCommandFog, on);
    if (sendsColour)
        w.Send({{FogColourValue, on ? ctx->FogColour : kFogOffColour}});
    // With a texture, fog and specular cannot both be on: fog on clears specular. Fog off restores
    // specular only if it was requested (SpecularEnable == 1).
    if (on && w.Has(kRenderTextured) && w.Has(kRenderSpecular))
        w.Flag(kRenderSpecular, false);
    else if (!on && ctx->SpecularEnable == 1)
        w.Flag(kRenderSpecular, true);
    ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
}
void PFog(StateWriter& w, uint32_t, uint32_t arg)
{
    // The VOVEZOZI 2 leaves specular alone and sends no colour here. PFogColour sends its colour
    // whether fog is on or not.
    if (w.chip.vovezozi2) {
        w.Flag(kRenderFog, arg != 0);
        SetBits(w.ctx->RenderCommandBase, kCommandFog, arg != 0);
        w.ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
        return;
    }
    Fog(w, arg, true);
}
// The 300SX takes the fog flag but is never sent a fog colour.
void GFog(StateWriter& w, uint32_t, uint32_t arg) { Fog(w, arg, !w.chip.sx); }

// `keepsEnable` records the request that Fog and the no-texture steps use to restore specular.
// Specular is held off while fog is on with a texture.
void Specular(StateWriter& w, uint32_t arg, bool keepsEnable, bool fogExcludes)
{
    RenderContext* ctx = w.ctx;
    const bool on = arg != 0;
    if (keepsEnable)
        ctx->SpecularEnable = on;
    const bool excluded = fogExcludes && w.Has(kRenderFog) && w.Has(kRenderTextured);
    w.Flag(kRenderSpecular, on && !excluded);
    ctx->Dirty |= kDirtyRenderers;
}
void PSpecular(StateWriter& w, uint32_t, uint32_t arg)
{
    // Only the VOVEZOZI 1 records the request, and the VOVEZOZI 2 keeps specular whatever the fog
    // state.
    Specular(w, arg, w.chip.vovezozi1, !w.chip.vovezozi2);
}
void GSpecular(StateWriter& w, uint32_t, uint32_t arg) { Specular(w, arg, true, true); }

// The rasterisers load an alpha-stipple pattern while STIPPLEDALPHA is on; turning it off
// puts the application's rows back.
void StippledAlpha(StateWriter& w, uint32_t, uint32_t arg)
{
    RenderContext* ctx = w.ctx;
    const bool on = arg != 0;
    if (on == w.Has(kRenderStippledAlpha))
        return;
    if (on) {
        // Turning on sets StippleIndex to 16 and sends nothing.
        ctx->StippleIndex = 16;
    } else {
        const uint8_t* p = ctx->StipplePattern;
        // The eight rows the application set, kept by StipplePattern, are sent back.
        w.Send({{StipplePatternRow + 0, p[0]},
                {StipplePatternRow + 1, p[1]},
                {StipplePatternRow + 2, p[2]},
                {StipplePatternRow + 3, p[3]},
                {StipplePatternRow + 4, p[4]},
                {StipplePatternRow + 5, p[5]},
                {StipplePatternRow + 6, p[6]},
                {StipplePatternRow + 7, p[7]}});
    }
    w.Flag(kRenderStippledAlpha, on);
    // While area stipple is enabled, its command bit is off exactly while the alpha stipple is on.
    // This matches StippleEnable's rule.
    if (ctx->StippleEnable)
        SetBits(ctx->RenderCommandBase, kCommandAreaStipple, !on);
    ctx->Dirty |= kDirtyRenderers;
}

uint32_t SwapRedBlue(uint32_t colour)
{
    // Swaps the low and third bytes and keeps the other two. Example: 0x11223344 becomes
    // 0x11443322.
    return (colour & 0xFF00FF00) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}
void PFogColour(StateWriter& w, uint32_t, uint32_t arg)
{
    w.ctx->FogColour = SwapRedBlue(arg);
    // The colour is always stored, so a colour set while fog is off reaches the chip when Fog
    // turns fog on.
    if (w.Has(kRenderFog) || w.chip.vovezozi2)
        w.Send({{FogColourValue, w.ctx->FogColour}});
}
void GFogColour(StateWriter& w, uint32_t, uint32_t arg)
{
    w.ctx->FogColour = SwapRedBlue(arg);
    if (w.Has(kRenderFog))
        w.Send({{FogColourValue, w.ctx->FogColour}});
}

// Area stipple in the render command, unless the alpha stipple has the pattern.
void StippleEnable(StateWriter& w, uint32_t, uint32_t arg)
{
    RenderContext* ctx = w.ctx;
    const bool on = arg != 0;
    // Only a change re-picks the rasterisers, but the command bit is recomputed every time.
    if (ctx->StippleEnable != uint32_t(on))
        ctx->Dirty |= kDirtyRenderers;
    ctx->StippleEnable = on;
    SetBits(ctx->RenderCommandBase, kCommandAreaStipple, on && !w.Has(kRenderStippledAlpha));
}

void StipplePattern(StateWriter& w, uint32_t type, uint32_t arg)
{
    // The table routes only the eight pattern types here, so `row` is 0 to 7. The row is always
    // kept, and sent only while the alpha stipple does not own the pattern.
    const uint32_t row = type - D3DRENDERSTATE_STIPPLEPATTERN00;
    w.ctx->StipplePattern[row] = uint8_t(arg);
    if (!w.Has(kRenderStippledAlpha))
        w.Send({{StipplePatternRow + row, arg}});
}

// --- the state table's dispatch ----------------------------------------------------------------

constexpr StateRow kStateRows[] = {
    {D3DRENDERSTATE_TEXTUREHANDLE, TextureHandle, GTextureHandle},
    {D3DRENDERSTATE_ANTIALIAS, nullptr, nullptr},
    {D3DRENDERSTATE_TEXTUREADDRESS, PTextureAddress, GTextureAddress},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, PPerspective, GPerspective},
    {D3DRENDERSTATE_WRAPU, Wrap, Wrap},
    {D3DRENDERSTATE_WRAPV, Wrap, Wrap},
    {D3DRENDERSTATE_ZENABLE, ZEnable, ZEnable},
    {D3DRENDERSTATE_FILLMODE, FillMode, FillMode},
    {D3DRENDERSTATE_SHADEMODE, ShadeMode, ShadeMode},
    {D3DRENDERSTATE_LINEPATTERN, nullptr, nullptr},
    {D3DRENDERSTATE_MONOENABLE, Mono, Mono},
    {D3DRENDERSTATE_ROP2, nullptr, nullptr},
    {D3DRENDERSTATE_PLANEMASK, PlaneMask, PlaneMask},
    {D3DRENDERSTATE_ZWRITEENABLE, ZWrite, ZWrite},
    {D3DRENDERSTATE_ALPHATESTENABLE, nullptr, nullptr},
    {D3DRENDERSTATE_LASTPIXEL, PLastPixel, nullptr},
    {D3DRENDERSTATE_TEXTUREMAG, PMagFilter, GMagFilter},
    {D3DRENDERSTATE_TEXTUREMIN, PMinFilter, GMinFilter},
    {D3DRENDERSTATE_SRCBLEND, PSrcBlend, GSrcBlend},
    {D3DRENDERSTATE_DESTBLEND, PDestBlend, GDestBlend},
    {D3DRENDERSTATE_TEXTUREMAPBLEND, PMapBlend, GMapBlend},
    {D3DRENDERSTATE_CULLMODE, PCull, GCull},
    {D3DRENDERSTATE_ZFUNC, ZFunc, ZFunc},
    {D3DRENDERSTATE_ALPHAREF, nullptr, nullptr},
    {D3DRENDERSTATE_ALPHAFUNC, nullptr, nullptr},
    {D3DRENDERSTATE_DITHERENABLE, PDither, GDither},
    {D3DRENDERSTATE_ALPHABLENDENABLE, AlphaBlend, AlphaBlend},
    {D3DRENDERSTATE_FOGENABLE, PFog, GFog},
    {D3DRENDERSTATE_SPECULARENABLE, PSpecular, GSpecular},
    {D3DRENDERSTATE_SUBPIXEL, nullptr, nullptr},
    {D3DRENDERSTATE_SUBPIXELX, nullptr, nullptr},
    {D3DRENDERSTATE_STIPPLEDALPHA, StippledAlpha, StippledAlpha},
    {D3DRENDERSTATE_FOGCOLOR, PFogColour, GFogColour},
    {D3DRENDERSTATE_STIPPLEENABLE, StippleEnable, StippleEnable},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 0, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 1, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 2, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 3, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 4, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 5, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 6, StipplePattern, StipplePattern},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 7, StipplePattern, StipplePattern},
};

// Types 0 to 255 index the effect arrays, and larger ones are handled as overrides.
constexpr uint32_t kStateTypes = 256; // the types a record can name (overrides aside)

// The table indexed by state type, for one path.
constexpr std::array<StateEffect, kStateTypes> EffectsOf(StateEffect StateRow::*path)
{
    // Built at compile time. Types without a row, and rows with a null effect, stay null, and
    // ProcessStates skips null effects. Every row's type must be below kStateTypes.
    std::array<StateEffect, kStateTypes> effects{};
    for (const StateRow& row : kStateRows)
        effects[row.type] = row.*path;
    return effects;
}
constexpr std::array<StateEffect, kStateTypes> kVovezoziEffects = EffectsOf(&StateRow::vovezozi);
constexpr std::array<StateEffect, kStateTypes> kRuzizEffects = EffectsOf(&StateRow::ruziz);

// An override record names state n = type - 256; its bit n - 1 locks the state.
bool Overridden(const RenderContext* ctx, uint32_t type)
{
    // Example: override record 263 sets bit 6 of word 0, and state type 7 then reads the same bit
    // and is skipped.
    const uint32_t bit = type - 1;
    return (ctx->OverrideMask[bit / 32] >> (bit % 32)) & 1;
}

template <bool kVovezoziPath> HRESULT ProcessStates(RenderContext* ctx, uint32_t count, const D3DSTATE* states)
{
    // One writer serves the whole call, and its destructor closes whatever the last record left
    // open.
    StateWriter w(ctx);
    const std::array<StateEffect, kStateTypes>& effects = kVovezoziPath ? kVovezoziEffects : kRuzizEffects;
    // Records are read by copy: the execute buffer gives no alignment.
    const auto* record = reinterpret_cast<const unsigned char*>(states);
    for (uint32_t i = 0; i < count; ++i, record += sizeof(D3DSTATE)) {
        D3DSTATE s;
        std::memcpy(&s, record, sizeof s);
        const uint32_t type = s.dwStateType;
        if (type >= kStateTypes) {
            // 256 itself names no state; past 512 the bit would lie outside the mask.
            const uint32_t n = type - D3DSTATE_OVERRIDE_BIAS;
            // A nonzero argument locks the state and zero unlocks it. An override for a type
            // outside 1 to 256 is dropped.
            if (n >= 1 && n <= kStateTypes) {
                uint32_t& word = ctx->OverrideMask[(n - 1) / 32];
                SetBits(word, 1u << ((n - 1) % 32), s.dwArg != 0);
            }
            continue;
        }
        // Type 0 and locked types are skipped entirely, before they are recorded and before
        // ZVISIBLE is checked.
        if (type == 0 || Overridden(ctx, type))
            continue;
        // Only the VOVEZOZI path keeps each raw value in RenderStates.
        if (kVovezoziPath)
            ctx->RenderStates[type] = s.dwArg;
        if (type == D3DRENDERSTATE_ZVISIBLE) {
            // RenderPrimitive reports the primitive as not hidden and draws nothing while this is
            // nonzero.
            ctx->ZVisibleMode = s.dwArg;
            continue;
        }
        if (const StateEffect effect = effects[type]) {
            effect(w, type, s.dwArg);
            w.EndRecord();
        }
    }
    // Records are never rejected one by one, so the call always reports success.
    return DD_OK;
}

// --- deferred stage ------------------------------------------------------------------------------

// The depth group. VOVEZOZI also keeps WindowControl and clears the depth read bit 9 with Z on.
void DepthGroup(RenderContext* ctx, bool vovezozi)
{
    RegisterShadows& s = ctx->Shadow;
    // Z counts as on only when both the flag and a Z buffer are present.
    const bool zOn = (ctx->RenderFlags & kRenderZBuffer) && ctx->ZBuffer;
    bool noDepthWindow; // WindowControl bit 18
    if (!zOn) {
        s.DepthWriteControl &= ~1u;
        s.DepthTestControl &= ~3u;
        s.DepthReadControl &= ~0x600u;
        noDepthWindow = true;
    } else {
        // With Z on and Z writes off, the depth buffer is read but not written, and the depth
        // window stays off.
        bool read = true, write = false;
        noDepthWindow = false;
        if (ctx->RenderFlags & kRenderZWrite) {
            // With Z writes on, NEVER turns off writing and reading and sets the window bit.
            // ALWAYS writes without reading. Any other function does both; LESS, stored as 1,
            // reads and writes.
            const uint32_t f = (s.DepthTestControl >> 4) & 7;
            write = f != D3DCMP_NEVER - 1;
            read = f != D3DCMP_NEVER - 1 && f != D3DCMP_ALWAYS - 1;
            noDepthWindow = f == D3DCMP_NEVER - 1;
        }
        SetBits(s.DepthReadControl, 0x400, read);
        SetBits(s.DepthWriteControl, 0x1, write);
        // Bits 0-1 of the test control are set whenever Z is on, and cleared at 1213 when it is
        // off.
        s.DepthTestControl |= 3;
        if (vovezozi)
            s.DepthReadControl &= ~0x200u;
    }
    // The group's writes share one reservation of kStateBytes.
    Group g(ctx, kStateBytes);
    if (ctx->UseSetupUnit) {
        SetBits(s.SetupUnitMode, 0x80, zOn);
        g.Send({{SetupUnitMode, s.SetupUnitMode}});
    }
    if (vovezozi) {
        SetBits(s.WindowControl, 0x40000, noDepthWindow);
        g.Send({{WindowControl, s.WindowControl},
                {DepthTestControl, s.DepthTestControl},
                {DepthReadControl, s.DepthReadControl},
                {DepthWriteControl, s.DepthWriteControl}});
    } else {
        g.Send({{DepthTestControl, s.DepthTestControl},
                {DepthReadControl, s.DepthReadControl},
                {DepthWriteControl, s.DepthWriteControl}});
    }
    // The pick conditions include the Z flag, so the rasterisers are chosen again.
    ctx->Dirty |= kDirtyRenderers;
}

// The blend pair of the BlendControl shadow: source | destination << 4.
uint32_t BlendPair(const RegisterShadows& s) { return (s.BlendControl >> 1) & 0x7F; }
constexpr uint32_t kPairOneZero = 0x01, kPairOneOne = 0x11, kPairOneInvSrcAlpha = 0x51,
                   kPairSrcAlphaInvSrcAlpha = 0x54;

void VovezoziBlendGroup(RenderContext* ctx)
{
    RegisterShadows& s = ctx->Shadow;
    const uint32_t pair = BlendPair(s);
    bool blends = true;
    ctx->BlendSpecial = 0;
    // Only three pairs blend. Bit 14 is set for (ONE, ONE) and (ONE, INVSRCALPHA) and cleared for
    // (SRCALPHA, INVSRCALPHA). Only (ONE, ONE) sets BlendSpecial, which the P2 triangles read to
    // mask the alpha byte out of colours.
    if (pair == kPairOneOne) {
        s.BlendControl |= 1u << 14;
        ctx->BlendSpecial = 1;
    } else if (pair == kPairOneInvSrcAlpha) {
        s.BlendControl |= 1u << 14;
    } else if (pair == kPairSrcAlphaInvSrcAlpha) {
        s.BlendControl &= ~(1u << 14);
    } else {
        blends = false; // (ONE, ZERO) and the pairs the chip cannot do
    }
    Group g(ctx, kStateBytes);
    const bool on = blends && (ctx->RenderFlags & kRenderAlphaBlend);
    // The blend enable and the source read bit follow the same decision.
    SetBits(s.BlendControl, 0x1, on);
    SetBits(s.SourceReadControl, 0x400, on);
    // With blending off, AlphaStart is set to full alpha.
    if (!on)
        g.Send({{AlphaStart, kAlphaStartOpaque}});
    // Additive blending goes to the chip as (ONE, INVSRCALPHA); the rasterisers send alpha 0.
    ctx->BlendModeOut = s.BlendControl;
    if (ctx->BlendSpecial)
        SetField(ctx->BlendModeOut, 1, 7, kPairOneInvSrcAlpha);
    g.Send({{SourceReadControl, s.SourceReadControl}, {BlendControl, ctx->BlendModeOut}});
    ctx->Dirty |= kDirtyRenderers;
}

void RuzizBlendGroup(RenderContext* ctx, const Chip& chip)
{
    RegisterShadows& s = ctx->Shadow;
    const uint32_t pair = BlendPair(s);
    // Bit 14 is set only for (ONE, INVSRCALPHA). Any pair except (ONE, ZERO) blends when the flag
    // is on.
    SetBits(s.BlendControl, 1u << 14, pair == kPairOneInvSrcAlpha);
    const bool on = (ctx->RenderFlags & kRenderAlphaBlend) && pair != kPairOneZero;
    const bool dither500 = chip.tx && ctx->DitherEnable == 1;
    SetBits(s.BlendControl, 0x1, on);
    SetBits(s.SourceReadControl, 0x400, on);
    Group g(ctx, kRuzizBlendBytes);
    // Dithering is turned on when not blending, if the 500TX has dither requested or AlwaysDither
    // is set. It is turned off when the 500TX blends with dither requested. Any other case leaves
    // DitherControl alone.
    if (!on && (dither500 || DXGlobals.AlwaysDither)) {
        s.DitherControl |= 0x2;
        g.Send({{DitherControl, s.DitherControl}});
    } else if (on && dither500) {
        s.DitherControl &= ~0x2u; // the 500TX does not dither while it blends
        g.Send({{DitherControl, s.DitherControl}});
    }
    g.Send({{SourceReadControl, s.SourceReadControl}, {BlendControl, s.BlendControl}});
    // Marks the texture dirty as well as the rasterisers, so the texture step runs after this
    // blend group.
    ctx->Dirty |= kDirtyTexture | kDirtyRenderers;
}

// The texture step: the family's routine programs the texture unit from the current handle's
// record. Flags it changes (a texture gone, mipmaps) choose the rasteriser again.
void TextureStep(RenderContext* ctx, void (*change)(RenderContext*))
{
    // `change` may clear or set flags such as textured or mipmap, and any difference re-picks the
    // rasterisers.
    const uint32_t before = ctx->RenderFlags;
    change(ctx);
    if (ctx->RenderFlags != before)
        ctx->Dirty |= kDirtyRenderers;
}

void TargetStep(DriverData* display, RenderContext* ctx)
{
    // RenderPrimitive sets kDirtyTarget when the chip was touched since the context last drew.
    if (ctx->Dirty & kDirtyTarget)
        FlipSurfaces(display, ctx);
}

// --- pick tables -------------------------------------------------------------------------------

constexpr uint32_t G = kRenderGouraud, Z = kRenderZBuffer, S = kRenderSpecular, F = kRenderFog,
                   P = kRenderPerspective, T = kRenderTextured, A = kRenderAlphaBlend, SA = kRenderStippledAlpha,
                   MM = kRenderMipmap, SE = kCondStippleEnable;
// The VOVEZOZI 2's fast routines match these flags exactly, apart from those that do not change
// what they draw.
constexpr uint32_t kP2ExactMask = 0xFFFF & ~(kRenderMono | kRenderZWrite | kRenderLastPixel | kRenderKeyAlpha);

// Rows are tried in order and the first that holds wins, so narrower rows come before the row at
// the end that holds for any state.
constexpr PickRow kVovezoziSetupUnitRows[] = {
    {kFillPoint, 0, 0, 0, 0, 0, Routine::Delta_TriPoint_XYZ_RGBF, {}},
    {kFillWire, 0, T, 0, 0, 0, Routine::Delta_TriWire_XYZ_RGBF, {}},
    {kFillWire, T, S, 0, 0, 0, Routine::Delta_TriWire_XYZ_STQ_RGBF, {}},
    {kFillWire, T | S, 0, 0, 0, 0, Routine::Delta_TriWire_XYZ_STQ_RGB_FogSpecular, {}},
    {kFillSolid, T | S | MM, 0, 0, 0, 0, Routine::Delta_MipPMTri_XYZ_STQ_RGB_FogSpecular, {}},
    {kFillSolid, T | S, 0, 0, 0, 0, Routine::Delta_Tri_XYZ_STQ_RGB_FogSpecular, {}},
    {kFillSolid, T | MM, 0, 0, 0, 0, Routine::Delta_MipPMTri_XYZ_STQ_RGBF, {}},
    {kFillSolid, T, 0, 0, 0, 0, Routine::Delta_Tri_XYZ_STQ_RGBF, {}},
    {kFillSolid, 0, 0, Z | F | G, 0, 0, Routine::Delta_Tri_XYZ_RGBF, {}},
    {kFillSolid, 0, 0, A | SE, 0, 0, Routine::Delta_Tri_XYZ_RGBF, {}},
    {kFillSolid, 0, 0, 0, 0, 0, Routine::Delta_Tri_XY_FLAT, {}},
};

constexpr PickRow kVovezoziHostRows[] = {
    {kFillPoint, 0, 0, 0, 0, 0, Routine::Ruziz_TriPoint_XYZ_STQ_RGBF, {}},
    {kFillWire, 0, 0, 0, 0, 0, Routine::Ruziz_TriWire_XYZ_STQ_RGBF, {}},
    {kFillSolid, T, 0, 0, 0, 0, Routine::Ruziz_Tri_XY_ST_FLAT, {Z, P, G, F}},
    {kFillSolid, G, 0, 0, 0, 0, Routine::Ruziz_Tri_XY_FLAT, {Z, G, F}},
    {kFillSolid, F, 0, 0, 0, 0, Routine::Ruziz_Tri_XY_FLAT, {Z, G, F}},
    {kFillSolid, 0, 0, Z | A | SA | SE, 0, 0, Routine::Ruziz_Tri_XYZ_FLAT, {}},
    {kFillSolid, 0, 0, 0, 0, 0, Routine::Ruziz_Tri_XY_FLAT, {}},
};

// The fast rows come first and need DMA plus an exact match of every flag inside kP2ExactMask.
// Example: G | Z | P | T alone gives P2_GouraudTextureZ, and adding fog gives the fog routine.
constexpr PickRow kP2Rows[] = {
    {kFillSolid, kCondDma, 0, 0, kP2ExactMask, G | Z | P | T, Routine::P2_GouraudTextureZ, {}},
    {kFillSolid, kCondDma, 0, 0, kP2ExactMask, G | Z | P | T | S, Routine::P2_GouraudTextureKSZ, {}},
    {kFillSolid, kCondDma, 0, 0, kP2ExactMask, G | Z | P | T | F, Routine::P2_GouraudTextureFogZ, {}},
    {kFillSolid, kCondDma, 0, 0, kP2ExactMask, G | Z | P | T | MM, Routine::P2_GouraudTextureZMM, {}},
    {kFillPoint, 0, 0, 0, 0, 0, Routine::P2_TriPoint_XYZ_RGBFS, {}},
    {kFillWire, T, 0, 0, 0, 0, Routine::P2_TriWire_XYZ_STQ_RGBFS, {}},
    {kFillWire, 0, 0, 0, 0, 0, Routine::P2_TriWire_XYZ_RGBFS, {}},
    {kFillSolid, T | MM, 0, 0, 0, 0, Routine::P2_MipTri_XYZ_STQ_RGBFS, {}},
    {kFillSolid, T, 0, 0, 0, 0, Routine::P2_Tri_XYZ_STQ_RGBFS, {}},
    {kFillSolid, 0, 0, Z | A | G | F | SE | kCondTarget24, 0, 0, Routine::P2_Tri_XYZ_RGBFS, {}},
    {kFillSolid, 0, 0, 0, 0, 0, Routine::P2_Tri_XY_FLATS, {}},
};

constexpr PickRow kRuzizSetupUnitRows[] = {
    {kFillPoint, 0, 0, 0, 0, 0, Routine::Delta_TriPoint_XYZ_RGBF, {}},
    {kFillWire, 0, T, 0, 0, 0, Routine::Delta_TriWire_XYZ_RGBF, {}},
    {kFillWire, T | S, 0, 0, 0, 0, Routine::Delta_TriWire_XYZ_STQ_RGB_FogSpecular, {}},
    {kFillWire, T, 0, 0, 0, 0, Routine::Delta_TriWire_XYZ_STQ_RGBF, {}},
    {kFillSolid, T | S, 0, 0, 0, 0, Routine::Delta_Tri_XYZ_STQ_RGB_FogSpecular, {}},
    {kFillSolid, T, 0, 0, 0, 0, Routine::Delta_Tri_XYZ_STQ_RGBF, {}},
    {kFillSolid, 0, 0, Z | F | G | A, 0, 0, Routine::Delta_Tri_XYZ_RGBF, {}},
    {kFillSolid, 0, 0, 0, 0, 0, Routine::Delta_Tri_XY_FLAT, {}},
};

// Without a setup unit a RUZIZ draws no textured primitives and no point-filled triangles.
constexpr PickRow kRuzizHostRows[] = {
    {kFillPoint, 0, 0, 0, 0, 0, Routine::Dummy_Triangle_Renderer, {}},
    {kFillWire, 0, T, 0, 0, 0, Routine::Ruziz_TriWire_XYZ_STQ_RGBF, {}},
    {kFillWire, T, 0, 0, 0, 0, Routine::Dummy_Triangle_Renderer, {}},
    {kFillSolid, T, 0, 0, 0, 0, Routine::Dummy_Triangle_Renderer, {}},
    {kFillSolid, 0, 0, 0, 0, 0, Routine::Ruziz_Tri_XY_FLAT, {Z, G, F}},
};

// On this path textured lines of any fill go to the dummy line renderer.
constexpr PickRow kRuzizHostLineRows[] = {
    {kFillAny, T, 0, 0, 0, 0, Routine::Dummy_Line_Renderer, {}},
    {kFillAny, 0, 0, 0, 0, 0, Routine::Ruziz_Line_XYZ_STQ_RGBF, {}},
};

bool RowHolds(const PickRow& row, uint8_t fill, uint32_t c)
{
    // A row holds when its fills include the fill bit, all its `all` bits are set, none of its
    // `none` bits are set, at least one `any` bit is set when `any` is nonzero, and the masked
    // conditions equal `exactValue`.
    return (row.fills & fill) && (c & row.all) == row.all && !(c & row.none) && (!row.any || (c & row.any)) &&
           (c & row.exactMask) == row.exactValue;
}

uint8_t FillBit(uint32_t fillMode)
{
    // A context that never had FILLMODE set fills solid.
    return fillMode == D3DFILL_POINT ? kFillPoint : fillMode == D3DFILL_WIREFRAME ? kFillWire : kFillSolid;
}

} // namespace

// --- tables -------------------------------------------------------------------------------------

const RendererEntry kRenderers[uint32_t(Routine::Count)] = {
#define ARVN_ROUTINE_ENTRY(name, routine) {#name, &routine},
    ARVN_RENDERERS(ARVN_ROUTINE_ENTRY)
#undef ARVN_ROUTINE_ENTRY
};

// Rows follow the blend values 1 to 11, since BlendCode indexes by value minus one. N marks a
// factor a column cannot do, and Blend ignores it.
const BlendCodeRow kBlendCodes[11] = {
    {D3DBLEND_ZERO, 0, 0, 0, 0},
    {D3DBLEND_ONE, 1, 1, 1, 1},
    {D3DBLEND_SRCCOLOR, N, N, N, 2},
    {D3DBLEND_INVSRCCOLOR, N, N, N, 3},
    {D3DBLEND_SRCALPHA, 4, 4, N, 4},
    {D3DBLEND_INVSRCALPHA, N, 5, 5, 5},
    {D3DBLEND_DESTALPHA, N, 6, N, 6},
    {D3DBLEND_INVDESTALPHA, N, 7, N, 7},
    {D3DBLEND_DESTCOLOR, N, 2, N, N},
    {D3DBLEND_INVDESTCOLOR, N, 3, N, N},
    {D3DBLEND_SRCALPHASAT, N, 8, N, N},
};

const PickTable kPickVovezoziSetupUnit{"VOVEZOZI with setup unit", kVovezoziSetupUnitRows};
const PickTable kPickVovezoziHost{"VOVEZOZI without setup unit", kVovezoziHostRows};
const PickTable kPickP2{"VOVEZOZI 2", kP2Rows};
const PickTable kPickRuzizSetupUnit{"RUZIZ with setup unit", kRuzizSetupUnitRows};
const PickTable kPickRuzizHost{"RUZIZ without setup unit", kRuzizHostRows};
const PickTable kPickRuzizHostLine{"RUZIZ without setup unit, lines", kRuzizHostLineRows};

const std::span<const StateRow> kStateTable = kStateRows;

// A linear search over the rows that returns null for a type with no row.
const StateRow* StateRowOf(uint32_t type)
{
    for (const StateRow& row : kStateRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

const char* RoutineName(uint32_t routine)
{
    // Out-of-range routines are named "?" instead of being read past the table.
    return routine < uint32_t(Routine::Count) ? kRenderers[routine].name : "?";
}

void SetTriangleRoutine(RenderContext* ctx, Routine r)
{
    // Keeps both the function and its Routine index, and the index is what RoutineName reads.
    ctx->RenderTriangle = kRenderers[uint32_t(r)].routine;
    ctx->TriangleRoutine = uint32_t(r);
}

void SetLineRoutine(RenderContext* ctx, Routine r)
{
    ctx->RenderLine = kRenderers[uint32_t(r)].routine;
    ctx->LineRoutine = uint32_t(r);
}

Routine PickFromTable(const PickTable& table, uint32_t fill, uint32_t conditions, uint32_t* row)
{
    const uint8_t fillBit = FillBit(fill);
    for (uint32_t i = 0; i < table.rows.size(); ++i) {
        const PickRow& r = table.rows[i];
        if (!RowHolds(r, fillBit, conditions))
            continue;
        uint32_t offset = 0;
        // Only nonzero entries of the index list take a bit, so a shorter list gives a smaller
        // offset.
        for (uint32_t flag : r.index)
            if (flag)
                offset = offset << 1 | ((conditions & flag) ? 1 : 0);
        if (row)
            *row = i;
        return Routine(uint32_t(r.routine) + offset);
    }
    // Every table ends in a row for each fill that holds whatever the state.
    if (row)
        *row = uint32_t(table.rows.size());
    return Routine::Dummy_Triangle_Renderer;
}

uint32_t PickConditions(const RenderContext* ctx, uint32_t renderFlags)
{
    const SurfaceData* target = ctx->RenderTarget ? SurfaceDataOf(ctx->RenderTarget) : nullptr;
    // Adds three context conditions to the render flags: area stipple enabled, a render target of
    // 24-bit pixels, and DMA transfer.
    return renderFlags | (ctx->StippleEnable ? uint32_t(kCondStippleEnable) : 0u) |
           (target && target->PixelSize == kSurf24 ? uint32_t(kCondTarget24) : 0u) |
           (ctx->TransferMode == kTransferDma ? uint32_t(kCondDma) : 0u);
}

const PickTable& TrianglePickTable(const RenderContext* ctx)
{
    const SharedInfo* si = SharedInfoOf(ctx->Display);
    // The VOVEZOZI 2 is tested before the family, since it would otherwise match the VOVEZOZI
    // tables.
    if (IsVovezozi2(si))
        return kPickP2;
    if (si->Family == kFamilyVovezozi)
        return ctx->UseSetupUnit ? kPickVovezoziSetupUnit : kPickVovezoziHost;
    return ctx->UseSetupUnit ? kPickRuzizSetupUnit : kPickRuzizHost;
}

void PickVovezoziRenderProcs(RenderContext* ctx, uint32_t renderFlags)
{
    const PickTable& table = ctx->UseSetupUnit ? kPickVovezoziSetupUnit : kPickVovezoziHost;
    SetTriangleRoutine(ctx, PickFromTable(table, ctx->FillMode, PickConditions(ctx, renderFlags)));
}

void PickP2RenderProcs(RenderContext* ctx, uint32_t renderFlags)
{
    SetTriangleRoutine(ctx, PickFromTable(kPickP2, ctx->FillMode, PickConditions(ctx, renderFlags)));
}

void PickRuzizRenderProcs(RenderContext* ctx, uint32_t renderFlags)
{
    const uint32_t conditions = PickConditions(ctx, renderFlags);
    // With the setup unit only the triangle routine is chosen, and the line routine is left as it
    // was. Without it, both are chosen.
    if (ctx->UseSetupUnit) {
        SetTriangleRoutine(ctx, PickFromTable(kPickRuzizSetupUnit, ctx->FillMode, conditions));
        return;
    }
    SetLineRoutine(ctx, PickFromTable(kPickRuzizHostLine, ctx->FillMode, conditions));
    SetTriangleRoutine(ctx, PickFromTable(kPickRuzizHost, ctx->FillMode, conditions));
}

// --- entry point and stages -----------------------------------------------------------------------

uint32_t RenderState32(D3DHAL_RENDERSTATEDATA* data)
{
    RenderContext* ctx = ContextOfHandle(data->dwhContext);
    if (!ctx) {
        data->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    // The records must lie wholly inside the execute buffer, checked before any is applied.
    const DDRAWI_DDRAWSURFACE_GBL* buffer = data->lpExeBuf ? data->lpExeBuf->lpGbl : nullptr;
    // Computed in 64 bits so that the count times the record size cannot wrap.
    const uint64_t bytes = uint64_t(data->dwCount) * sizeof(D3DSTATE);
    // A zero or negative pitch gives a size of 0, so any nonzero count is then rejected.
    const uint64_t size = buffer && buffer->lPitch > 0 ? uint64_t(buffer->lPitch) * buffer->wHeight : 0;
    std::span<uint8_t> records;
    if (bytes > 0) {
        // A count of zero skips the check and passes an empty span, and ProcessStates then applies
        // nothing.
        if (!buffer || buffer->fpVidMem == 0 || uint64_t(data->dwOffset) + bytes > size) {
            data->ddrval = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
        records = TheBus().SpanWithin(buffer->fpVidMem + data->dwOffset, bytes);
        // SpanWithin can return fewer bytes than asked for, and a short span rejects the whole
        // call before any record is applied.
        if (records.size() != bytes) {
            data->ddrval = DDERR_INVALIDPARAMS;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    SharedInfo* si = SharedInfoOf(ctx->Display);
    si->Flags |= kSharedCursorHoldOff;
    ClaimChip(ctx);
    // Goes to ProcessVovezoziStates or ProcessRuzizStates, whichever the context holds.
    data->ddrval = ctx->ProcessStates(ctx, data->dwCount, reinterpret_cast<const D3DSTATE*>(records.data()));
    si->Flags &= ~uint32_t(kSharedCursorHoldOff);
    return DDHAL_DRIVER_HANDLED;
}

HRESULT ProcessVovezoziStates(RenderContext* ctx, uint32_t count, const D3DSTATE* states)
{
    return ProcessStates<true>(ctx, count, states);
}

HRESULT ProcessRuzizStates(RenderContext* ctx, uint32_t count, const D3DSTATE* states)
{
    return ProcessStates<false>(ctx, count, states);
}

// Depth, blend and texture can each set kDirtyRenderers, so the rasteriser pick runs after them
// and sees those marks. The target step comes last.
void HandleDirtyVovezoziState(DriverData* display, RenderContext* ctx)
{
    if (ctx->Dirty & kDirtyDepth)
        DepthGroup(ctx, true);
    if (ctx->Dirty & kDirtyBlend)
        VovezoziBlendGroup(ctx);
    if (ctx->Dirty & kDirtyTexture)
        TextureStep(ctx, ChangeTextureVovezozi);
    if (ctx->Dirty & kDirtyRenderers) {
        if (IsVovezozi2(SharedInfoOf(display)))
            PickP2RenderProcs(ctx, ctx->RenderFlags);
        else
            PickVovezoziRenderProcs(ctx, ctx->RenderFlags);
    }
    TargetStep(display, ctx);
}

void HandleDirtyRuzizState(DriverData* display, RenderContext* ctx)
{
    const Chip chip = ChipOf(ctx);
    if (ctx->Dirty & kDirtyBlend)
        RuzizBlendGroup(ctx, chip);
    // Only the 500TX and the MX have a texture step. On the 300SX the texture dirty bit is dropped
    // when Dirty is cleared.
    if ((ctx->Dirty & kDirtyTexture) && (chip.tx || chip.mx))
        TextureStep(ctx, chip.tx ? ChangeTextureTX : ChangeTextureMX);
    if (ctx->Dirty & kDirtyDepth)
        DepthGroup(ctx, false);
    if (ctx->Dirty & kDirtyRenderers)
        PickRuzizRenderProcs(ctx, ctx->RenderFlags);
    TargetStep(display, ctx);
}

void HandleDirtyStateBeforeDrawing(RenderContext* ctx)
{
    // A clean context does nothing, and after handling every dirty mark is cleared at once.
    if (ctx->Dirty == 0)
        return;
    ctx->HandleDirtyState(ctx->Display, ctx);
    ctx->Dirty = 0;
}

// --- no texture ------------------------------------------------------------------------------------

void NoTextureVovezozi(RenderContext* ctx)
{
    // Clears bit 0 of the three texture shadows and zeroes TexelBase and register 0x09B, all in
    // one group.
    RegisterShadows& s = ctx->Shadow;
    Group g(ctx, kTextureBytes);
    s.TextureAddressControlVovezozi &= ~1u;
    s.TexelReadControl &= ~1u;
    s.TexelBlendControl &= ~1u;
    g.Send({{TextureAddressControl, s.TextureAddressControlVovezozi},
            {TexelReadControl, s.TexelReadControl},
            {TexelBlendControl, s.TexelBlendControl},
            {TexelBase, 0},
            {0x09B, 0}});
    ctx->Texture = nullptr;
    ctx->RenderFlags &= ~uint32_t(kRenderTextured);
    ctx->RenderCommandBase &= ~uint32_t(kCommandTexture);
    // Decal and copy take the colour from the texture; without one the colour is shaded again.
    if (((s.TexelBlendControl >> 1) & 7) == 3) {
        s.ShadingControl |= 1;
        if (ctx->UseSetupUnit) {
            SetBits(s.SetupUnitMode, 0x40, ctx->RenderFlags & kRenderGouraud);
            g.Send({{SetupUnitMode, s.SetupUnitMode}});
        }
        g.Send({{ShadingControl, s.ShadingControl}});
    }
    // Only the VOVEZOZI 1 gets specular back here, and only when it was requested.
    if (IsVovezozi1(SharedInfoOf(ctx->Display)) && ctx->SpecularEnable == 1)
        ctx->RenderFlags |= kRenderSpecular;
    if (ctx->ChromaKeyActive) {
        s.ChromaTestControl &= ~7u;
        g.Send({{ChromaTestControl, s.ChromaTestControl}});
        ctx->ChromaKeyActive = 0;
    }
    // RenderPrimitive refuses to draw while this is 0, so the no-texture state always counts as
    // usable.
    ctx->TextureUsable = 1;
}

namespace {

// The 500TX's no-texture steps, which the MX shares; `g` stays open for the MX's own.
void NoTextureRuziz(RenderContext* ctx, Group& g)
{
    RegisterShadows& s = ctx->Shadow;
    s.TextureAddressControlRuziz &= ~1u;
    s.TextureReadControlTX &= ~1u;
    s.Tag09C &= ~1u;
    g.Send({{TextureAddressControl, s.TextureAddressControlRuziz},
            {TextureReadControlTX, s.TextureReadControlTX},
            {0x09C, s.Tag09C}});
    ctx->RenderFlags &= ~uint32_t(kRenderTextured);
    ctx->RenderCommandBase &= ~uint32_t(kCommandTexture);
    // Field value 1 is what GMapBlend stores for decal and copy.
    if (((s.TextureFormatControlTX >> 5) & 3) == 1) {
        s.ShadingControl |= 1;
        g.Send({{ShadingControl, s.ShadingControl}});
    }
    // Restores specular on both RUZIZ texture chips whenever it was requested, without a chip
    // test.
    if (ctx->SpecularEnable == 1)
        ctx->RenderFlags |= kRenderSpecular;
    ctx->TextureUsable = 1;
    ctx->Texture = nullptr;
}

} // namespace

void NoTextureTX(RenderContext* ctx)
{
    Group g(ctx, kTextureBytes);
    // The group closes when `g` goes out of scope, after the shared steps.
    NoTextureRuziz(ctx, g);
}

void NoTextureMX(RenderContext* ctx)
{
    RegisterShadows& s = ctx->Shadow;
    Group g(ctx, kTextureBytes);
    NoTextureRuziz(ctx, g);
    // The MX also clears the texel blend enable in the same group.
    s.TexelBlendControl &= ~1u;
    g.Send({{TexelBlendControl, s.TexelBlendControl}});
    if (!ctx->ChromaKeyActive)
        return;
    // The key worked through alpha and the blend unit: both go back to the application's.
    SetBits(s.SourceReadControl, 0x400, s.BlendControl & 1);
    g.Send({{BlendControl, s.BlendControl},
            {SourceReadControl, s.SourceReadControl},
            {0x100, s.Tag100},
            {0x108, 1},
            {ChromaSourceTest, 0}});
    ctx->ChromaKeyActive = 0;
    // Clears the key-alpha flag with the key, so the next pick no longer sees it.
    ctx->RenderFlags &= ~uint32_t(kRenderKeyAlpha);
}
