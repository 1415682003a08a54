#include "demo/d3d_report.h"

#include <cstring>
#include <cstdio>
#include <span>
#include <vector>

#include "ddraw/src/d3dcontext.h"
#include "ddraw/src/renderstate.h"
#include "ddraw/src/driver.h"
#include "platform/board/board.h"
#include "platform/board/d3d_runtime.h"
#include "platform/picture/png.h"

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

namespace {

constexpr uint32_t kFrameWidth = 192, kFrameHeight = 128, kFrameGap = 8;

// One group of triangles of the frame: the states it changes, then its vertices, drawn as
// consecutive triples.
struct FrameGroup {
    std::vector<D3DSTATE> states;
    std::vector<D3DTLVERTEX> vertices;
};

D3DTLVERTEX V(float x, float y, float z, uint32_t colour, uint32_t fog = 0xFF000000)
{
    return {x, y, z, 1.0f, colour, fog, 0, 0};
}

std::vector<FrameGroup> FrameGroups()
{
    return {
        // Two flat triangles far back.
        {{{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
          {D3DRENDERSTATE_ZENABLE, 1},
          {D3DRENDERSTATE_ZWRITEENABLE, 1},
          {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
          {D3DRENDERSTATE_DITHERENABLE, 1},
          {D3DRENDERSTATE_SPECULARENABLE, 0},
          {D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}},
         {V(0, 128, 0.9f, 0xFF203060), V(192, 128, 0.9f, 0xFF203060), V(0, 0, 0.9f, 0xFF203060),
          V(192, 128, 0.9f, 0xFF305020), V(192, 0, 0.9f, 0xFF305020), V(0, 0, 0.9f, 0xFF305020)}},
        // Two Gouraud triangles through each other.
        {{{D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}},
         {V(20, 112, 0.2f, 0xFFFF2020), V(112, 100, 0.8f, 0xFF20FF20), V(60, 8, 0.5f, 0xFF2020FF),
          V(36, 18, 0.8f, 0xFFFFFF40), V(132, 60, 0.2f, 0xFF40FFFF), V(48, 118, 0.5f, 0xFFFF40FF)}},
        // Fogged towards light grey from its lower left corner.
        {{{D3DRENDERSTATE_FOGENABLE, 1}, {D3DRENDERSTATE_FOGCOLOR, 0x00C8C8C8}},
         {V(122, 122, 0.3f, 0xFFF08020, 0xFF000000), V(188, 110, 0.3f, 0xFFF08020, 0x10000000),
          V(150, 14, 0.3f, 0xFFF08020, 0x80000000)}},
        // Half transparent by the stipple of its alpha.
        {{{D3DRENDERSTATE_FOGENABLE, 0}, {D3DRENDERSTATE_STIPPLEDALPHA, 1}},
         {V(96, 72, 0.1f, 0x80FFFFFF), V(178, 64, 0.1f, 0x80FFF0C0), V(140, 4, 0.1f, 0x80C0F0FF)}},
    };
}

struct Frame {
    bool ok = false;
    std::string failure;
    uint32_t sent = 0, drawn = 0;
    picture::RgbImage image;
};

// The frame on a freshly booted board in `mode`.
Frame DrawFrame(const board::BoardProfile& profile, const board::DisplayMode& mode)
{
    Frame frame;
    board::Board machine(profile);
    if (!machine.Boot(mode)) {
        frame.failure = "boot failed";
        return frame;
    }
    board::DirectDrawRuntime ddraw(machine);
    if (ddraw.Open() != DD_OK) {
        frame.failure = "DriverInit failed";
        return frame;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    desc.dwWidth = kFrameWidth;
    desc.dwHeight = kFrameHeight;
    std::vector<board::DDSurface*> target, z;
    HRESULT r = ddraw.CreateSurface(desc, target);
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    desc.dwFlags = DDSD_ZBUFFERBITDEPTH;
    desc.dwZBufferBitDepth = 16;
    if (r == DD_OK)
        r = ddraw.CreateSurface(desc, z);
    if (r != DD_OK) {
        frame.failure = std::string("surfaces: ") + DdResultName(r);
        return frame;
    }
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    RECTL all{0, 0, int32_t(kFrameWidth), int32_t(kFrameHeight)};
    fx.dwFillColor = 0;
    if ((r = ddraw.Blt(target[0], &all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) == DD_OK) {
        fx.dwFillColor = 0xFFFF;
        r = ddraw.Blt(z[0], &all, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
    }
    if (r != DD_OK) {
        frame.failure = std::string("clears: ") + DdResultName(r);
        return frame;
    }

    board::Direct3DRuntime d3d(ddraw);
    uint32_t handle = 0;
    if ((r = d3d.CreateDevice(target[0], z[0], &handle)) != DD_OK) {
        frame.failure = std::string("Direct3D context: ") + DdResultName(r);
        return frame;
    }
    board::Chip& chip = machine.GetChip();
    chip.SetTraceEnabled(true);
    chip.ClearTrace();
    board::DDSurface* exe = d3d.CreateExecuteBuffer(256);
    board::DDSurface* tl = d3d.CreateExecuteBuffer(256);
    d3d.BeginScene(handle);
    for (const FrameGroup& group : FrameGroups()) {
        if ((r = d3d.RenderState(handle, group.states)) != DD_OK)
            break;
        std::memcpy(ddraw.SurfaceBytes(*tl).data(), group.vertices.data(), group.vertices.size() * sizeof(D3DTLVERTEX));
        const uint16_t count = uint16_t(group.vertices.size() / 3);
        std::vector<uint16_t> records;
        for (uint16_t i = 0; i < count; ++i)
            records.insert(records.end(), {uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2), 0});
        std::memcpy(ddraw.SurfaceBytes(*exe).data(), records.data(), records.size() * 2);
        if ((r = d3d.RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), count}, exe, 0, tl, 0)) != DD_OK)
            break;
        frame.sent += count;
    }
    d3d.EndScene(handle);
    if (r != DD_OK) {
        frame.failure = std::string("drawing: ") + DdResultName(r);
        return frame;
    }
    for (const board::TraceEntry& e : chip.Trace())
        frame.drawn += e.tag == board::RenderCommand;

    frame.image.width = kFrameWidth;
    frame.image.height = kFrameHeight;
    frame.image.rgb.resize(size_t(kFrameWidth) * kFrameHeight * 3);
    const std::span<uint8_t> pixels = ddraw.SurfaceBytes(*target[0]);
    const uint32_t bytes = mode.pixelSize == board::kPixel32 ? 4 : 2;
    for (uint32_t y = 0; y < kFrameHeight; ++y)
        for (uint32_t x = 0; x < kFrameWidth; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, pixels.data() + y * uint32_t(target[0]->gbl.lPitch) + x * bytes, bytes);
            uint8_t* out = frame.image.At(x, y);
            if (bytes == 4) {
                out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
            } else {
                out[0] = uint8_t((p >> 10 & 0x1F) << 3), out[1] = uint8_t((p >> 5 & 0x1F) << 3),
                out[2] = uint8_t((p & 0x1F) << 3);
            }
        }
    frame.ok = chip.Errors().empty();
    if (!frame.ok)
        frame.failure = "chip error: " + chip.Errors().front();
    d3d.DestroyDevice(handle);
    return frame;
}

} // namespace

bool HostSetsUpTriangles(const board::BoardProfile& profile) { return !profile.delta && !profile.setupUnit; }

bool Direct3DTrianglesFrame(const board::BoardProfile& profile, const std::string& path, std::string* summary)
{
    const Frame frames[] = {DrawFrame(profile, {640, 480, board::kPixel32}),
                            DrawFrame(profile, {640, 480, board::kPixel16, true})};
    const char* const names[] = {"32 bpp", "16 bpp 1:5:5:5"};
    picture::RgbImage sheet;
    sheet.width = 2 * kFrameWidth + kFrameGap;
    sheet.height = kFrameHeight;
    sheet.rgb.assign(size_t(sheet.width) * sheet.height * 3, 0x40);
    bool ok = true;
    std::string text = "triangles";
    for (int i = 0; i < 2; ++i) {
        const Frame& f = frames[i];
        char line[160];
        if (f.ok || f.image.width)
            std::snprintf(line, sizeof line, "%s %u sent, %u drawn (%s)", i ? ";" : "", f.sent, f.drawn, names[i]);
        else
            std::snprintf(line, sizeof line, "%s %s: %s", i ? ";" : "", names[i], f.failure.c_str());
        text += line;
        if (!f.failure.empty() && f.image.width)
            text += " " + f.failure;
        ok = ok && f.ok && f.drawn > 0;
        for (uint32_t y = 0; y < f.image.height; ++y)
            for (uint32_t x = 0; x < f.image.width; ++x)
                std::memcpy(sheet.At(x + i * (kFrameWidth + kFrameGap), y), f.image.At(x, y), 3);
    }
    const bool written = picture::WritePng(path, sheet);
    *summary = text + "; " + (written ? "picture " : "COULD NOT WRITE ") + path;
    return ok && written;
}
