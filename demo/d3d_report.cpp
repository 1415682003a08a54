#include "demo/d3d_report.h"

#include <cstdio>
#include <span>
#include <vector>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/src/driver.h"
#include "platform/board/d3d_runtime.h"

namespace {

struct PrimField {
    const char* label;
    uint32_t D3DPRIMCAPS::*field;
    std::span<const FlagName> names;
};

const PrimField kPrimFields[] = {
    {"misc", &D3DPRIMCAPS::dwMiscCaps, kD3DMiscCapsNames},
    {"raster", &D3DPRIMCAPS::dwRasterCaps, kD3DRasterCapsNames},
    {"z compare", &D3DPRIMCAPS::dwZCmpCaps, kD3DCmpCapsNames},
    {"source blend", &D3DPRIMCAPS::dwSrcBlendCaps, kD3DBlendCapsNames},
    {"dest blend", &D3DPRIMCAPS::dwDestBlendCaps, kD3DBlendCapsNames},
    {"alpha compare", &D3DPRIMCAPS::dwAlphaCmpCaps, kD3DCmpCapsNames},
    {"shade", &D3DPRIMCAPS::dwShadeCaps, kD3DShadeCapsNames},
    {"texture", &D3DPRIMCAPS::dwTextureCaps, kD3DTextureCapsNames},
    {"filter", &D3DPRIMCAPS::dwTextureFilterCaps, kD3DFilterCapsNames},
    {"texture blend", &D3DPRIMCAPS::dwTextureBlendCaps, kD3DTextureBlendCapsNames},
    {"address", &D3DPRIMCAPS::dwTextureAddressCaps, kD3DAddressCapsNames},
};

void Line(std::string& text, const char* label, const std::string& value)
{
    char head[48];
    std::snprintf(head, sizeof head, "\n    %-22s ", label);
    text += head + value;
}

// Lines and triangles share one report; a word where lines differ follows the triangles'.
void PrimCaps(std::string& text, const D3DPRIMCAPS& lines, const D3DPRIMCAPS& triangles)
{
    text += "\n    lines and triangles:";
    for (const PrimField& f : kPrimFields) {
        std::string value = FormatFlags(triangles.*f.field, f.names);
        if (lines.*f.field != triangles.*f.field)
            value += " (lines: " + FormatFlags(lines.*f.field, f.names) + ")";
        char label[40];
        std::snprintf(label, sizeof label, "  %s", f.label);
        Line(text, label, value);
    }
    char stipple[32];
    std::snprintf(stipple, sizeof stipple, "%u x %u", triangles.dwStippleWidth, triangles.dwStippleHeight);
    Line(text, "  stipple", stipple);
}

std::string Format(uint32_t index, const DDSURFACEDESC& d)
{
    const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    char text[200];
    std::snprintf(text, sizeof text, "\n      %2u. %2u bits  R %08x G %08x B %08x A %08x  %s", index, pf.dwRGBBitCount,
                  pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwRGBAlphaBitMask,
                  FormatFlags(pf.dwFlags, kDdpfNames).c_str());
    return text;
}

// A fogged, translucent, stippled scene with depth: Z on, Gouraud, fog, blending, stipple.
const D3DSTATE kDemoStates[] = {
    {D3DRENDERSTATE_ZENABLE, 1},
    {D3DRENDERSTATE_ZWRITEENABLE, 1},
    {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRENDERSTATE_FOGENABLE, 1},
    {D3DRENDERSTATE_FOGCOLOR, 0x00406080},
    {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRENDERSTATE_STIPPLEENABLE, 1},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 0, 0xAA},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 1, 0x55},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 2, 0xAA},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 3, 0x55},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 4, 0xAA},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 5, 0x55},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 6, 0xAA},
    {D3DRENDERSTATE_STIPPLEPATTERN00 + 7, 0x55},
};

// "Delta_Tri_XYZ_RGBF (draws nothing yet)" for a routine whose name still runs a stand-in.
std::string SlotName(uint32_t id, Renderer slot)
{
    std::string name = RoutineName(id);
    if (slot == &Dummy_Triangle_Renderer || slot == &Dummy_Line_Renderer || slot == &Dummy_Point_Renderer)
        if (name.rfind("Dummy_", 0) != 0)
            name += " (draws nothing yet)";
    return name;
}

// The demo batch sent to a context, handled as the first primitive would, then flushed.
std::string RenderStateReport(board::Direct3DRuntime& d3d, board::Chip& chip, uint32_t handle, bool verbose)
{
    RenderContext* ctx = ContextOfHandle(handle);
    const size_t traced = chip.Trace().size();
    if (HRESULT r = d3d.RenderState(handle, kDemoStates); r != DD_OK)
        return std::string("\n  render state: ") + DdResultName(r);
    HandleDirtyStateBeforeDrawing(ctx);
    d3d.EndScene(handle);
    char line[160];
    std::snprintf(line, sizeof line, "\n  render state: %zu records (Z on, Gouraud, fog, blending, stipple); chosen:",
                  std::size(kDemoStates));
    std::string text = line;
    Line(text, "renderTriangle", SlotName(ctx->TriangleRoutine, ctx->RenderTriangle));
    Line(text, "renderLine", SlotName(ctx->LineRoutine, ctx->RenderLine));
    Line(text, "renderPoint", "Dummy_Point_Renderer");
    Line(text, "render flags", FormatFlags(ctx->RenderFlags, kRenderFlagNames));
    std::snprintf(line, sizeof line, "0x%08X", ctx->RenderCommandBase);
    Line(text, "render command base", line);
    if (!verbose)
        return text;
    const bool vovezozi = SharedInfoOf(ctx->Display)->Family == board::kFamilyVovezozi;
    text += "\n    the records, by the state table of this chip's path:";
    for (const D3DSTATE& s : kDemoStates) {
        const StateRow* row = StateRowOf(s.dwStateType);
        const bool effect = row && (vovezozi ? row->vovezozi : row->ruziz);
        text += "\n      " + FormatD3DState(s) + (effect ? "" : " (no effect here)");
    }
    const PickTable& table = TrianglePickTable(ctx);
    uint32_t row = 0;
    PickFromTable(table, ctx->FillMode, PickConditions(ctx, ctx->RenderFlags), &row);
    text += "\n    renderTriangle from row " + std::to_string(row + 1) + " of the table \"" + table.name + "\"";
    text += "\n    the register writes they caused, deferred groups included:";
    const std::vector<board::TraceEntry>& trace = chip.Trace();
    for (size_t i = traced; i < trace.size(); ++i)
        text += "\n      " + board::FormatTraceLine(trace[i]);
    return text;
}

} // namespace

std::string Direct3DReport(const board::DirectDrawRuntime& ddraw)
{
    if (!ddraw.HasD3DHal())
        return "\n  no Direct3D HAL";
    const D3DHAL_GLOBALDRIVERDATA& data = ddraw.D3DDriverData();
    const D3DDEVICEDESC& caps = data.hwCaps;
    std::string text = "\n  Direct3D HAL";
    text += ddraw.OffersD3DDevice() ? " (device offered)" : " (no device offered: the driver has no RenderPrimitive yet)";
    Line(text, "valid fields", FormatFlags(caps.dwFlags, kD3DddNames));
    Line(text, "colour model", caps.dcmColorModel == D3DCOLOR_RGB ? "RGB" : std::to_string(caps.dcmColorModel));
    Line(text, "device caps", FormatFlags(caps.dwDevCaps, kD3DDevCapsNames));
    Line(text, "render depths", FormatFlags(caps.dwDeviceRenderBitDepth, kDdbdNames));
    Line(text, "z-buffer depths", FormatFlags(caps.dwDeviceZBufferBitDepth, kDdbdNames));
    PrimCaps(text, caps.dpcLineCaps, caps.dpcTriCaps);
    text += "\n    texture formats: " + std::to_string(data.dwNumTextureFormats);
    const auto& formats = ddraw.TextureFormats();
    for (uint32_t i = 0; i < formats.size(); ++i)
        text += Format(i + 1, formats[i]);
    return text;
}

std::string Direct3DContextReport(board::DirectDrawRuntime& ddraw, board::Chip& chip, board::DDSurface* target,
                                  bool verbose)
{
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_ZBUFFERBITDEPTH;
    desc.dwZBufferBitDepth = 16;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    desc.dwWidth = target->gbl.wWidth;
    desc.dwHeight = target->gbl.wHeight;
    std::vector<board::DDSurface*> z;
    if (HRESULT r = ddraw.CreateSurface(desc, z); r != DD_OK)
        return std::string("\n  Direct3D context: no Z buffer: ") + DdResultName(r);
    board::Direct3DRuntime d3d(ddraw);
    const size_t traced = chip.Trace().size();
    uint32_t handle = 0;
    std::string text;
    if (HRESULT r = d3d.CreateDevice(target, z[0], &handle); r != DD_OK) {
        text = std::string("\n  Direct3D context: ") + DdResultName(r);
    } else {
        // The record as the driver keeps it, read before the scene moves the threshold.
        const RenderContext* ctx = ContextOfHandle(handle);
        char line[200];
        std::snprintf(line, sizeof line,
                      "\n  Direct3D context %u on the back buffer with a Z buffer: %s, %u sub-buffer%s of %u words, "
                      "hardware context %u, flush threshold %u words",
                      handle, ctx->TransferMode == kTransferDma ? "DMA" : "FIFO", ctx->SubBufferCount,
                      ctx->SubBufferCount == 1 ? "" : "s", ctx->SubBufferDwords, ctx->HwContext, ctx->FlushThreshold);
        text = line;
        // A scene ends: what the context wrote reaches the chip.
        d3d.BeginScene(handle);
        d3d.EndScene(handle);
        if (verbose) {
            text += "\n    its initial state as the chip received it, with the switch to its hardware context:";
            const std::vector<board::TraceEntry>& trace = chip.Trace();
            for (size_t i = traced; i < trace.size(); ++i)
                text += "\n      " + board::FormatTraceLine(trace[i]);
        }
        text += RenderStateReport(d3d, chip, handle, verbose);
        d3d.DestroyDevice(handle);
    }
    ddraw.DestroySurface(z[0]);
    return text;
}
