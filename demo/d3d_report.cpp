/*
 * Builds text reports of a board's Direct3D HAL and of one device context created on it, and draws
 * small test frames written out as PNG. The reports read the driver's caps and context record.
 * When verbose, they also list the chip register writes recorded in its trace since a saved index.
 * Each frame boots its own board through FrameRig, which opens DirectDraw and makes a cleared
 * target and a 16-bit Z buffer. A device is created on these, the trace is cleared, the groups are
 * sent in one scene through execute buffers, and Finish turns the target into an RGB image.
 * WriteSheet lays frames side by side and builds the summary line.
 */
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
#include "platform/win32/registry.h"

namespace {

// Pairs a label with a pointer to one D3DPRIMCAPS word and the names that spell its bits, so
// PrimCaps can walk kPrimFields instead of naming each field.
struct PrimField {
    const char* label;
    uint32_t D3DPRIMCAPS::*field;
    std::span<const FlagName> names;
};

// Entries print in this order; z and alpha compare share one name table, as do the two blend
// fields.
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
    // Each line starts on a new row, indented 4 spaces, with the label left-aligned in 22 columns;
    // the 48-byte buffer holds labels of up to 41 characters.
    char head[48];
    std::snprintf(head, sizeof head, "\n    %-22s ", label);
    text += head + value;
}

// Lines and triangles share one report; a word where lines differ follows the triangles'.
void PrimCaps(std::string& text, const D3DPRIMCAPS& lines, const D3DPRIMCAPS& triangles)
{
    text += "\n    lines and triangles:";
    for (const PrimField& f : kPrimFields) {
        // The triangles' word is the main value; the lines' word is added in parentheses only when
        // it differs.
        std::string value = FormatFlags(triangles.*f.field, f.names);
        if (lines.*f.field != triangles.*f.field)
            value += " (lines: " + FormatFlags(lines.*f.field, f.names) + ")";
        char label[40];
        // Two extra spaces indent each field under the "lines and triangles" heading.
        std::snprintf(label, sizeof label, "  %s", f.label);
        Line(text, label, value);
    }
    char stipple[32];
    // The stipple size is taken from the triangle caps only.
    std::snprintf(stipple, sizeof stipple, "%u x %u", triangles.dwStippleWidth, triangles.dwStippleHeight);
    Line(text, "  stipple", stipple);
}

std::string Format(uint32_t index, const DDSURFACEDESC& d)
{
    const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    // One row per texture format: a two-digit index, the bit count, the four masks as 8-digit hex
    // and the DDPF flag names.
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
    // The note is added only when the slot still points at one of the three Dummy renderers while
    // the routine's name does not itself start with "Dummy_"; rfind at position 0 is a prefix
    // test.
    std::string name = RoutineName(id);
    if (slot == &Dummy_Triangle_Renderer || slot == &Dummy_Line_Renderer || slot == &Dummy_Point_Renderer)
        if (name.rfind("Dummy_", 0) != 0)
            name += " (draws nothing yet)";
    return name;
}

// The demo batch sent to a context, handled as the first primitive would, then flushed.
std::string RenderStateReport(board::Direct3DRuntime& d3d, board::Chip& chip, uint32_t handle, bool verbose)
{
    // The record is read after the batch, so the report shows the routines and flags chosen by the
    // dirty-state pass.
    RenderContext* ctx = ContextOfHandle(handle);
    // Only trace entries added after this index are listed at the end, which are the ones this
    // batch caused.
    const size_t traced = chip.Trace().size();
    if (HRESULT r = d3d.RenderState(handle, kDemoStates); r != DD_OK)
        return std::string("\n  render state: ") + DdResultName(r);
    // The dirty state is processed here without drawing, so the context picks its render routines;
    // EndScene then flushes the writes this caused.
    HandleDirtyStateBeforeDrawing(ctx);
    d3d.EndScene(handle);
    char line[160];
    std::snprintf(line, sizeof line, "\n  render state: %zu records (Z on, Gouraud, fog, blending, stipple); chosen:",
                  std::size(kDemoStates));
    std::string text = line;
    Line(text, "renderTriangle", SlotName(ctx->TriangleRoutine, ctx->RenderTriangle));
    Line(text, "renderLine", SlotName(ctx->LineRoutine, ctx->RenderLine));
    // The point slot is printed as a fixed name, not read from the context.
    Line(text, "renderPoint", "Dummy_Point_Renderer");
    Line(text, "render flags", FormatFlags(ctx->RenderFlags, kRenderFlagNames));
    std::snprintf(line, sizeof line, "0x%08X", ctx->RenderCommandBase);
    Line(text, "render command base", line);
    if (!verbose)
        return text;
    // Each state-table row has one flag per path. The VOVEZOZI family reads the vovezozi column,
    // and every other family reads the ruziz column.
    const bool vovezozi = SharedInfoOf(ctx->Display)->Family == board::kFamilyVovezozi;
    text += "\n    the records, by the state table of this chip's path:";
    for (const D3DSTATE& s : kDemoStates) {
        const StateRow* row = StateRowOf(s.dwStateType);
        // A state with no row in the table counts as having no effect.
        const bool effect = row && (vovezozi ? row->vovezozi : row->ruziz);
        text += "\n      " + FormatD3DState(s) + (effect ? "" : " (no effect here)");
    }
    const PickTable& table = TrianglePickTable(ctx);
    uint32_t row = 0;
    // PickFromTable writes the zero-based index of the matching row into row; it is printed from
    // 1, so index 0 reads "row 1".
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
    // Without a D3D HAL the report is this single line and nothing else is read.
    if (!ddraw.HasD3DHal())
        return "\n  no Direct3D HAL";
    const D3DHAL_GLOBALDRIVERDATA& data = ddraw.D3DDriverData();
    const D3DDEVICEDESC& caps = data.hwCaps;
    std::string text = "\n  Direct3D HAL";
    text += ddraw.OffersD3DDevice() ? " (device offered)" : " (no device offered: the driver has no RenderPrimitive yet)";
    Line(text, "valid fields", FormatFlags(caps.dwFlags, kD3DddNames));
    // Only D3DCOLOR_RGB is named; any other model prints as its number.
    Line(text, "colour model", caps.dcmColorModel == D3DCOLOR_RGB ? "RGB" : std::to_string(caps.dcmColorModel));
    Line(text, "device caps", FormatFlags(caps.dwDevCaps, kD3DDevCapsNames));
    Line(text, "render depths", FormatFlags(caps.dwDeviceRenderBitDepth, kDdbdNames));
    Line(text, "z-buffer depths", FormatFlags(caps.dwDeviceZBufferBitDepth, kDdbdNames));
    // Line caps go first, triangle caps second, matching PrimCaps' parameters.
    PrimCaps(text, caps.dpcLineCaps, caps.dpcTriCaps);
    // The count is the one the driver declares; the list below is every format the runtime holds,
    // numbered from 1.
    text += "\n    texture formats: " + std::to_string(data.dwNumTextureFormats);
    const auto& formats = ddraw.TextureFormats();
    for (uint32_t i = 0; i < formats.size(); ++i)
        text += Format(i + 1, formats[i]);
    return text;
}

std::string Direct3DContextReport(board::DirectDrawRuntime& ddraw, board::Chip& chip, board::DDSurface* target,
                                  bool verbose)
{
    // A 16-bit Z buffer the size of the target is made before the device, which takes it in
    // CreateDevice.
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
    // Saved before CreateDevice, so the verbose listing includes the writes that set up the
    // context and switch to its hardware context.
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
        // RenderStateReport saves its own trace index, so its listing starts after this scene's
        // writes.
        text += RenderStateReport(d3d, chip, handle, verbose);
        // The device goes before its Z buffer; the Z buffer is destroyed whether or not the device
        // was created.
        d3d.DestroyDevice(handle);
    }
    ddraw.DestroySurface(z[0]);
    return text;
}

namespace {

// Each frame is 192 x 128 pixels; frames on a sheet sit 8 pixels apart.
constexpr uint32_t kFrameWidth = 192, kFrameHeight = 128, kFrameGap = 8;

// One group of triangles of the frame: the states it changes, then its vertices, drawn as
// consecutive triples.
struct FrameGroup {
    std::vector<D3DSTATE> states;
    std::vector<D3DTLVERTEX> vertices;
};

D3DTLVERTEX V(float x, float y, float z, uint32_t colour, uint32_t fog = 0xFF000000)
{
    // rhw is 1 and the texture coordinates are 0. The fog argument fills the specular slot, whose
    // alpha D3D reads as the fog factor, and 0xFF000000 means unfogged.
    return {x, y, z, 1.0f, colour, fog, 0, 0};
}

std::vector<FrameGroup> FrameGroups()
{
    // States persist through the scene, so each later group lists only what it changes; the first
    // group sets culling, Z, dither, specular and shading for all of them. Each vertex list here
    // is a multiple of three.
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
    // True only when no failure was recorded and the chip reported no errors.
    bool ok = false;
    std::string failure;
    // sent counts triangles handed to RenderPrimitive; drawn counts trace entries tagged
    // RenderCommand or DrawTriangle.
    uint32_t sent = 0, drawn = 0;
    uint64_t words = 0; // stream words the chip decoded while the triangles were drawn
    // Stays empty, with width 0, unless Finish ran.
    picture::RgbImage image;
};

// A freshly booted board in `mode` with DirectDraw open, a frame-sized target cleared to black
// and a Z buffer cleared to far: what every frame is drawn on.
struct FrameRig {
    // Each failure records a reason and returns with target still null, so Ready reports false.
    // machine is declared before ddraw, which the initialiser order needs because ddraw is built
    // from machine.
    FrameRig(const board::BoardProfile& profile, const board::DisplayMode& mode, Frame& frame) : machine(profile), ddraw(machine)
    {
        if (!machine.Boot(mode)) {
            frame.failure = "boot failed";
            return;
        }
        if (ddraw.Open() != DD_OK) {
            frame.failure = "DriverInit failed";
            return;
        }
        // Bytes per pixel for Finish's read-back: 4 at 32 bpp, 3 at 24 bpp and 2 otherwise.
        bytes = mode.pixelSize == board::kPixel32 ? 4 : mode.pixelSize == board::kPixel24 ? 3 : 2;
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
        desc.dwWidth = kFrameWidth;
        desc.dwHeight = kFrameHeight;
        std::vector<board::DDSurface*> t, zb;
        HRESULT r = ddraw.CreateSurface(desc, t);
        // The same desc, at the same size, is reused for the Z buffer with Z caps and a 16-bit
        // depth.
        desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
        desc.dwFlags = DDSD_ZBUFFERBITDEPTH;
        desc.dwZBufferBitDepth = 16;
        if (r == DD_OK)
            r = ddraw.CreateSurface(desc, zb);
        if (r != DD_OK) {
            frame.failure = std::string("surfaces: ") + DdResultName(r);
            return;
        }
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        RECTL all{0, 0, int32_t(kFrameWidth), int32_t(kFrameHeight)};
        // The target is cleared to black first, and the Z clear runs only if that succeeded.
        fx.dwFillColor = 0;
        if ((r = ddraw.Blt(t[0], &all, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) == DD_OK) {
            // 0xFFFF is the largest 16-bit depth, so under LESSEQUAL the first triangle at any
            // pixel passes.
            fx.dwFillColor = 0xFFFF;
            r = ddraw.Blt(zb[0], &all, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
        }
        if (r != DD_OK) {
            frame.failure = std::string("clears: ") + DdResultName(r);
            return;
        }
        // target and z are set last, only after every step has succeeded.
        target = t[0];
        z = zb[0];
    }
    bool Ready() const { return target != nullptr; }

    // Draws each group in one scene: its states, then its vertices as triangles.
    HRESULT Draw(board::Direct3DRuntime& d3d, uint32_t handle, const std::vector<FrameGroup>& groups, Frame& frame)
    {
        // The 256-byte buffer holds triangle records and the 512-byte one holds vertices. Both are
        // refilled from offset 0 for each group, which works because RenderPrimitive takes them
        // before the next copy. If either is missing, r starts as DDERR_OUTOFMEMORY and the loop
        // stops at once, but the scene is still begun and ended.
        board::DDSurface* exe = d3d.CreateExecuteBuffer(256);
        board::DDSurface* tl = d3d.CreateExecuteBuffer(512);
        HRESULT r = exe && tl ? DD_OK : DDERR_OUTOFMEMORY;
        // The decoded-word counter is sampled around the whole scene, including EndScene's flush,
        // and the difference is added to frame.words.
        const uint64_t wordsBefore = machine.GetChip().WordsDecoded();
        d3d.BeginScene(handle);
        for (const FrameGroup& group : groups) {
            if (r != DD_OK || (r = d3d.RenderState(handle, group.states)) != DD_OK)
                break;
            std::memcpy(ddraw.SurfaceBytes(*tl).data(), group.vertices.data(), group.vertices.size() * sizeof(D3DTLVERTEX));
            // count is vertices / 3; one or two trailing vertices would be left out.
            const uint16_t count = uint16_t(group.vertices.size() / 3);
            std::vector<uint16_t> records;
            for (uint16_t i = 0; i < count; ++i)
                records.insert(records.end(), {uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2), 0});
            std::memcpy(ddraw.SurfaceBytes(*exe).data(), records.data(), records.size() * 2);
            if ((r = d3d.RenderPrimitive(handle, {D3DOP_TRIANGLE, sizeof(D3DTRIANGLE), count}, exe, 0, tl, 0)) != DD_OK)
                break;
            // Only triangles of a primitive that returned DD_OK are counted.
            frame.sent += count;
        }
        d3d.EndScene(handle);
        frame.words += machine.GetChip().WordsDecoded() - wordsBefore;
        if (r != DD_OK)
            frame.failure = std::string("drawing: ") + DdResultName(r);
        return r;
    }

    // The target as a picture, and whether the chip drew without errors.
    void Finish(Frame& frame)
    {
        // drawn is counted over the whole trace, which the callers clear just before drawing.
        board::Chip& chip = machine.GetChip();
        for (const board::TraceEntry& e : chip.Trace())
            frame.drawn += e.tag == board::RenderCommand || e.tag == board::DrawTriangle;
        frame.image.width = kFrameWidth;
        frame.image.height = kFrameHeight;
        frame.image.rgb.resize(size_t(kFrameWidth) * kFrameHeight * 3);
        const std::span<uint8_t> pixels = ddraw.SurfaceBytes(*target);
        for (uint32_t y = 0; y < kFrameHeight; ++y)
            for (uint32_t x = 0; x < kFrameWidth; ++x) {
                // p starts at 0, so its unused high bytes stay clear when only 2 or 3 bytes are
                // copied.
                uint32_t p = 0;
                std::memcpy(&p, pixels.data() + y * uint32_t(target->gbl.lPitch) + x * bytes, bytes);
                uint8_t* out = frame.image.At(x, y);
                // At 24 and 32 bpp red is in bits 16-23. 16-bit pixels are read as 1:5:5:5 with
                // each field shifted up by 3, so 0x7FFF gives 248, 248, 248.
                if (bytes >= 3) {
                    out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
                } else {
                    out[0] = uint8_t((p >> 10 & 0x1F) << 3), out[1] = uint8_t((p >> 5 & 0x1F) << 3),
                    out[2] = uint8_t((p & 0x1F) << 3);
                }
            }
        // A chip error marks the frame failed and replaces any earlier failure text with the first
        // error.
        frame.ok = frame.failure.empty() && chip.Errors().empty();
        if (!chip.Errors().empty())
            frame.failure = "chip error: " + chip.Errors().front();
    }

    board::Board machine;
    board::DirectDrawRuntime ddraw;
    board::DDSurface* target = nullptr;
    board::DDSurface* z = nullptr;
    // Stays 4 until the constructor sets it from the mode.
    uint32_t bytes = 4;
};

// The frame on a freshly booted board in `mode`.
Frame DrawFrame(const board::BoardProfile& profile, const board::DisplayMode& mode)
{
    Frame frame;
    // A rig that failed has already left its reason in frame, which is returned unchanged.
    FrameRig rig(profile, mode, frame);
    if (!rig.Ready())
        return frame;
    board::Direct3DRuntime d3d(rig.ddraw);
    uint32_t handle = 0;
    if (HRESULT r = d3d.CreateDevice(rig.target, rig.z, &handle); r != DD_OK) {
        frame.failure = std::string("Direct3D context: ") + DdResultName(r);
        return frame;
    }
    board::Chip& chip = rig.machine.GetChip();
    // Tracing is enabled and cleared after CreateDevice, so the context's setup writes are not
    // counted as drawn.
    chip.SetTraceEnabled(true);
    chip.ClearTrace();
    // Finish runs only after a successful draw; otherwise frame keeps the failure and an empty
    // image, and the device is destroyed either way.
    if (rig.Draw(d3d, handle, FrameGroups(), frame) == DD_OK)
        rig.Finish(frame);
    d3d.DestroyDevice(handle);
    return frame;
}

// --- the textured frame ---------------------------------------------------------------------------

const DDPIXELFORMAT kTexture565 = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
// The palettised formats carry no masks; the bit count and the palette flag describe them.
const DDPIXELFORMAT kTexture4Bit = {sizeof(DDPIXELFORMAT), DDPF_PALETTEINDEXED4 | DDPF_RGB, 0, 4, 0, 0, 0, 0};
const DDPIXELFORMAT kTexture8Bit = {sizeof(DDPIXELFORMAT), DDPF_PALETTEINDEXED8 | DDPF_RGB, 0, 8, 0, 0, 0, 0};
constexpr uint16_t kKey565 = 0xF81F; // magenta: the keyed texels

// Keeps the top 5, 6 and 5 bits: Rgb565(250, 220, 40) = 31 << 11 | 55 << 5 | 5 = 0xFEE5.
uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

// A texture of `w` x `h` filled by a blit from system memory, as an application loads one;
// `texel(x, y)` gives 16-bit texels or 4- or 8-bit indices. Null when anything is refused.
board::DDSurface* LoadTexture(board::DirectDrawRuntime& ddraw, const DDPIXELFORMAT& pf, uint32_t w, uint32_t h, uint32_t caps,
                              uint32_t (*texel)(uint32_t x, uint32_t y))
{
    // One desc serves both surfaces: first a system-memory copy to write into, then the texture
    // with the caller's caps.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = w;
    desc.dwHeight = h;
    desc.ddpfPixelFormat = pf;
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE;
    std::vector<board::DDSurface*> source, texture;
    if (ddraw.CreateSurface(desc, source) != DD_OK)
        return nullptr;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | caps;
    if (ddraw.CreateSurface(desc, texture) != DD_OK) {
        // The source surface is destroyed on every path once the texture has been asked for.
        ddraw.DestroySurface(source[0]);
        return nullptr;
    }
    const std::span<uint8_t> bytes = ddraw.SurfaceBytes(*source[0]);
    const uint32_t pitch = uint32_t(source[0]->gbl.lPitch);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = texel(x, y);
            if (pf.dwRGBBitCount == 4) {
                // 4-bit texels pack two to a byte, even x in the low nibble and odd x in the high
                // one, keeping the other nibble; x = 3 writes the high nibble of byte 1.
                uint8_t& b = bytes[y * pitch + x / 2];
                b = uint8_t(x & 1 ? (b & 0x0F) | v << 4 : (b & 0xF0) | (v & 0x0F));
            } else {
                // Other depths copy dwRGBBitCount / 8 bytes of v: 2 for 16-bit texels and 1 for
                // 8-bit indices.
                std::memcpy(&bytes[y * pitch + x * pf.dwRGBBitCount / 8], &v, pf.dwRGBBitCount / 8);
            }
        }
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwROP = SRCCOPY;
    // Null rectangles copy the whole source onto the whole texture.
    const HRESULT r = ddraw.Blt(texture[0], nullptr, source[0], nullptr, DDBLT_ROP | DDBLT_WAIT, &fx);
    ddraw.DestroySurface(source[0]);
    return r == DD_OK ? texture[0] : nullptr;
}

// Bricks in mortar.
uint32_t Bricks(uint32_t x, uint32_t y)
{
    // Rows are 8 texels high, and odd rows shift their joints by 8, half of a 16-texel brick.
    // Example: x 20, y 12 is row 1, with (20 + 8) % 16 = 12 and 12 % 8 = 4, so it is brick, not
    // mortar.
    const uint32_t row = y / 8, shift = row & 1 ? 8 : 0;
    const bool mortar = y % 8 == 0 || (x + shift) % 16 == 0;
    // Brick red runs 150-209 by brick column and row; for x 20, y 12 it is 150 + (37 + 23) % 60 =
    // 150.
    return mortar ? Rgb565(200, 200, 190) : Rgb565(150 + (x / 16 * 37 + row * 23) % 60, 60, 40);
}
// Tiles with a gradient across them.
uint32_t Tiles(uint32_t x, uint32_t y) { return ((x / 8 + y / 8) & 1) ? Rgb565(40, 90 + y * 2, 200) : Rgb565(230, 230, 4 * x); }
// Rings of palette indices.
uint32_t Rings(uint32_t x, uint32_t y)
{
    // The index is the squared distance from (16, 16), divided by 16 and wrapped to 0-15; (20, 16)
    // gives 16 / 16 = 1.
    const int dx = int(x) - 16, dy = int(y) - 16;
    return uint32_t(dx * dx + dy * dy) / 16 % 16;
}
// Rings of 8-bit palette indices.
uint32_t Rings256(uint32_t x, uint32_t y) { return Rings(x, y) * 13 % 256; }
// A yellow disc on the key colour.
uint32_t Disc(uint32_t x, uint32_t y)
{
    const int dx = int(x) - 16, dy = int(y) - 16;
    // A squared distance under 150, a radius of about 12.2 texels, is the disc; everything else is
    // the key colour that SetColorKey later makes transparent.
    return dx * dx + dy * dy < 150 ? Rgb565(250, 220, 40) : kKey565;
}

// A floor receding in the cell at (x0, y0), 96 x 64: the near edge along the cell's bottom, the
// far edge a third as wide, as its w says; the texture repeats twice across it.
std::vector<D3DTLVERTEX> Floor(float x0, float y0, float z)
{
    // Near vertices have rhw 1 and far ones 1/3, and u and v both run 0 to 2. The near edge spans
    // x0+2 to x0+94 and the far edge x0+33 to x0+63, 30 pixels against 92.
    const float farW = 1.0f / 3;
    return {{x0 + 2, y0 + 62, z, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 2},
            {x0 + 94, y0 + 62, z, 1.0f, 0xFFFFFFFF, 0xFF000000, 2, 2},
            {x0 + 63, y0 + 6, z, farW, 0xFFFFFFFF, 0xFF000000, 2, 0},
            {x0 + 2, y0 + 62, z, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 2},
            {x0 + 63, y0 + 6, z, farW, 0xFFFFFFFF, 0xFF000000, 2, 0},
            {x0 + 33, y0 + 6, z, farW, 0xFFFFFFFF, 0xFF000000, 0, 0}};
}

// The RUZIZ 300SX has no texture unit.
bool DrawsTextures(const board::BoardProfile& profile) { return !(profile.family == board::kFamilyRuziz && profile.deviceId == 1); }

// The VOVEZOZI 2's 8-bit palettised textures, and on the AGP board every texture in AGP memory,
// asked for in the registry while its frames are drawn.
struct P2TextureOptions {
    // Values are written only for boards with a setup unit, and only when the key opens; the AGP
    // value is added only when the board has AGP memory.
    explicit P2TextureOptions(const board::BoardProfile& profile)
    {
        const std::string path = std::string("SOFTWARE\\") + profile.registryName + "\\DirectX";
        // open records whether the key is held, so the destructor touches the registry only in
        // that case.
        open = profile.setupUnit && win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, path.c_str(), &key) == win32::ERROR_SUCCESS;
        if (!open)
            return;
        Set("Direct3DHAL.Enable8BitP2Textures");
        if (profile.agpBytes)
            Set("Direct3DHAL.ForceAGPTextures");
    }
    ~P2TextureOptions()
    {
        if (!open)
            return;
        // Both names are deleted even when only one was set.
        for (const char* name : {"Direct3DHAL.Enable8BitP2Textures", "Direct3DHAL.ForceAGPTextures"})
            win32::RegDeleteValue(key, name);
        win32::RegCloseKey(key);
    }
    // Copying is deleted so the key is closed exactly once.
    P2TextureOptions(const P2TextureOptions&) = delete;
    P2TextureOptions& operator=(const P2TextureOptions&) = delete;
    // Writes the string "1" with its terminating null, 2 bytes in all.
    void Set(const char* name) { win32::RegSetValueEx(key, name, 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>("1"), 2); }
    win32::HKEY key{};
    bool open = false;
};

Frame DrawTexturedFrame(const board::BoardProfile& profile, const board::DisplayMode& mode)
{
    Frame frame;
    // Constructed before the rig so the values exist when the board boots and DirectDraw opens,
    // and destroyed after it, since locals end in reverse order.
    const P2TextureOptions options(profile);
    FrameRig rig(profile, mode, frame);
    if (!rig.Ready())
        return frame;
    // The rings take 16 colours of a 4-bit palette, or 256 of an 8-bit one on a VOVEZOZI 2.
    const bool eightBit = profile.setupUnit;
    PALETTEENTRY colours[256] = {};
    // palette points at colours on the stack and is attached to the rings texture by address, so
    // both must outlive the drawing, which they do within this function.
    DDRAWI_DDRAWPALETTE_GBL palette{colours};
    // Entry i gets red 40 + 13i and blue 255 - 12i, both wrapping within a byte, and green 200 for
    // odd i and 60 for even i.
    for (uint32_t i = 0; i < 256; ++i)
        colours[i] = {uint8_t(40 + i * 13), uint8_t(i & 1 ? 200 : 60), uint8_t(255 - i * 12), 0};
    // The patched one asks for it by loading once; the others keep the linear layout. A board
    // that draws no textures draws the floors shaded.
    const bool textured = DrawsTextures(profile);
    board::DDSurface* textures[4] = {};
    if (textured) {
        textures[0] = LoadTexture(rig.ddraw, kTexture565, 64, 64, DDSCAPS_ALLOCONLOAD, Bricks);
        textures[1] = LoadTexture(rig.ddraw, kTexture565, 32, 32, 0, Tiles);
        textures[2] = LoadTexture(rig.ddraw, eightBit ? kTexture8Bit : kTexture4Bit, 32, 32, 0, eightBit ? Rings256 : Rings);
        textures[3] = LoadTexture(rig.ddraw, kTexture565, 32, 32, 0, Disc);
        // Any refused texture ends the frame before a device is made.
        for (board::DDSurface* t : textures)
            if (!t) {
                frame.failure = "textures refused";
                return frame;
            }
        textures[2]->lcl.lpDDPalette = &palette;
        const DDCOLORKEY key{kKey565, kKey565};
        // Both ends of the key are kKey565, so only the Disc's background is transparent.
        rig.ddraw.SetColorKey(textures[3], &key);
    }

    board::Direct3DRuntime d3d(rig.ddraw);
    uint32_t handle = 0, handles[4] = {};
    HRESULT r = d3d.CreateDevice(rig.target, rig.z, &handle);
    // Handles stay 0 when textured is false, so the floors select texture handle 0 and draw
    // shaded.
    for (int i = 0; i < 4 && r == DD_OK && textured; ++i)
        r = d3d.TextureHandle(handle, textures[i], &handles[i]);
    if (r != DD_OK) {
        frame.failure = std::string("Direct3D: ") + DdResultName(r);
        return frame;
    }
    board::Chip& chip = rig.machine.GetChip();
    chip.SetTraceEnabled(true);
    chip.ClearTrace();
    // Four 96 x 64 cells tile the 192 x 128 frame, in the order top left, top right, bottom left,
    // bottom right.
    const float cellX[4] = {0, 96, 0, 96}, cellY[4] = {0, 0, 64, 64};
    std::vector<FrameGroup> groups = {
        {{{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
          {D3DRENDERSTATE_ZENABLE, 1},
          {D3DRENDERSTATE_ZWRITEENABLE, 1},
          {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
          {D3DRENDERSTATE_DITHERENABLE, 0},
          {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
          {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1},
          {D3DRENDERSTATE_TEXTUREADDRESS, D3DTADDRESS_WRAP},
          {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}},
         // Behind the keyed texture, a shaded wall that shows through where the key is.
         {V(100, 126, 0.9f, 0xFF2040C0), V(190, 126, 0.9f, 0xFF20C040), V(145, 66, 0.9f, 0xFFC04020)}},
    };
    // Each floor group only switches the texture. Cell 3's keyed floor spans x 98-190, y 70-126 at
    // depth 0.5, in front of the wall at 0.9.
    for (int i = 0; i < 4; ++i)
        groups.push_back({{{D3DRENDERSTATE_TEXTUREHANDLE, handles[i]}}, Floor(cellX[i], cellY[i], 0.5f)});
    if (rig.Draw(d3d, handle, groups, frame) == DD_OK)
        rig.Finish(frame);
    d3d.DestroyDevice(handle);
    return frame;
}

} // namespace

// True only for profiles with neither delta nor setupUnit set.
bool HostSetsUpTriangles(const board::BoardProfile& profile) { return !profile.delta && !profile.setupUnit; }

namespace {

// Frames side by side in one picture at `path`, each named in the summary line that starts with
// `what`; false when a frame failed, drew nothing or the picture could not be written.
bool WriteSheet(std::span<const Frame> frames, std::span<const char* const> names, const char* what, const std::string& path,
                std::string* summary)
{
    picture::RgbImage sheet;
    // n frames take n * 200 - 8 pixels, so three frames give 592.
    sheet.width = uint32_t(frames.size()) * (kFrameWidth + kFrameGap) - kFrameGap;
    sheet.height = kFrameHeight;
    // Every byte is 0x40, so gaps and failed frames show as dark grey.
    sheet.rgb.assign(size_t(sheet.width) * sheet.height * 3, 0x40);
    bool ok = true;
    std::string text = what;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        char line[160];
        // A frame that is ok, or that has an image despite a failure, shows its counts; otherwise
        // its name and failure are shown. Every entry after the first starts with a semicolon.
        if (f.ok || f.image.width)
            std::snprintf(line, sizeof line, "%s %u sent, %u drawn (%s)", i ? ";" : "", f.sent, f.drawn, names[i]);
        else
            std::snprintf(line, sizeof line, "%s %s: %s", i ? ";" : "", names[i], f.failure.c_str());
        text += line;
        if (!f.failure.empty() && f.image.width)
            text += " " + f.failure;
        // The sheet counts as good only if every frame is ok and drew at least one command.
        ok = ok && f.ok && f.drawn > 0;
        // A frame without an image has height 0 and copies nothing; frame i starts at x = i * 200.
        for (uint32_t y = 0; y < f.image.height; ++y)
            for (uint32_t x = 0; x < f.image.width; ++x)
                std::memcpy(sheet.At(x + uint32_t(i) * (kFrameWidth + kFrameGap), y), f.image.At(x, y), 3);
    }
    // The picture is written even when a frame failed, and the summary always ends with the path.
    const bool written = picture::WritePng(path, sheet);
    *summary = text + "; " + (written ? "picture " : "COULD NOT WRITE ") + path;
    return ok && written;
}

// The VOVEZOZI 2's textured frame at 16 bits (1:5:5:5), 24 and 32 bits, side by side.
bool P2TexturedFrames(const board::BoardProfile& profile, const std::string& path, std::string* summary)
{
    // Each depth boots its own board; the true in the 16-bit mode asks for the 1:5:5:5 layout
    // named below.
    const Frame frames[] = {DrawTexturedFrame(profile, {640, 480, board::kPixel16, true}),
                            DrawTexturedFrame(profile, {640, 480, board::kPixel24}),
                            DrawTexturedFrame(profile, {640, 480, board::kPixel32})};
    const char* const names[] = {"16 bpp 1:5:5:5", "24 bpp", "32 bpp"};
    return WriteSheet(frames, names, profile.agpBytes ? "textured, AGP textures" : "textured", path, summary);
}

} // namespace

bool Direct3DTrianglesFrame(const board::BoardProfile& profile, const std::string& path, std::string* summary)
{
    const Frame frames[] = {DrawFrame(profile, {640, 480, board::kPixel32}),
                            DrawFrame(profile, {640, 480, board::kPixel16, true})};
    const char* const names[] = {"32 bpp", "16 bpp 1:5:5:5"};
    return WriteSheet(frames, names, "triangles", path, summary);
}

bool Direct3DTexturedFrame(const board::BoardProfile& profile, const std::string& path, std::string* summary)
{
    // Boards with a setup unit get the three-depth sheet, and all others a single 32-bit frame.
    if (profile.setupUnit)
        return P2TexturedFrames(profile, path, summary);
    const Frame f = DrawTexturedFrame(profile, {640, 480, board::kPixel32});
    char line[160];
    if (f.image.width)
        std::snprintf(line, sizeof line, "textured %u sent, %u drawn, %.1f stream words a triangle", f.sent, f.drawn,
                      f.sent ? double(f.words) / f.sent : 0.0);
    else
        std::snprintf(line, sizeof line, "textured: %s", f.failure.c_str());
    std::string text = line;
    if (!f.failure.empty() && f.image.width)
        text += " " + f.failure;
    // Without an image no picture is written and written stays false.
    const bool written = f.image.width && picture::WritePng(path, f.image);
    *summary = text + "; " + (written ? "picture " : "COULD NOT WRITE ") + path;
    return f.ok && f.drawn > 0 && written;
}

bool DrawsTexturedFrame(const board::BoardProfile& profile)
{
    // Textured frames are drawn for delta or setup-unit profiles, and for host-setup profiles only
    // in the VOVEZOZI family.
    return profile.delta || profile.setupUnit || (HostSetsUpTriangles(profile) && profile.family == board::kFamilyVovezozi);
}
