// The main job: on every board profile (or the ones named), the board boots, DirectDraw opens
// ARVN32 through its HAL and plays a scene through DirectDraw calls only (fills, copies between
// off-screen surfaces and the back buffer, a scroll within it, a flip). A summary line per
// profile, a picture of the display per profile and a contact sheet of them all; --verbose adds
// the board's set-up, the HAL the driver reports and the register writes of the chip's start-up;
// --trace keeps the chip's register trace. Boards whose triangles the host sets up also draw a
// Direct3D frame of triangles, <profile>-triangles.png, and a VOVEZOZI's and every board with a
// Delta's and a VOVEZOZI 2's a textured one, <profile>-textured.png.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "ddraw/src/entries.h"
#include "demo/d3d_report.h"
#include "demo/blits.h"
#include "demo/desktop.h"
#include "demo/glclient.h"
#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "platform/board/scanout.h"
#include "platform/ddk/ddcaps.h"
#include "platform/ddk/ddrawi.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

using namespace board;

namespace {

void PrintBoard(Board& b)
{
    const SharedInfo& si = b.Info();
    const DriverData& dd = b.Data();
    std::printf("chip: family %u, device id 0x%x, secondary id 0x%x, Delta %s, refresh %u Hz, registry name \"%s\"\n",
                si.Family, si.DeviceId, si.SecondaryId, (si.Flags & kSharedDeltaPresent) ? "yes" : "no", si.RefreshRate,
                si.RegistryName);
    std::vector<const Region*> regions;
    for (const Region& r : b.GetBus().Regions())
        regions.push_back(&r);
    std::sort(regions.begin(), regions.end(), [](const Region* x, const Region* y) { return x->base < y->base; });
    std::printf("memory map:\n");
    for (const Region* r : regions)
        std::printf("  0x%08x-0x%08x  %-24s %s\n", r->base, r->Last(), r->name.c_str(), RegionKindName(r->kind));
    std::printf("DMA pool: %u buffers of %u bytes at linear 0x%08x, physical 0x%08x\n", si.DmaBufferCount,
                si.DmaBufferSize, si.DmaBufferLinear[0], si.DmaBufferPhysical[0]);
    const ContextPage& page = b.GetBus().Record<ContextPage>(si.ContextList);
    std::printf("context page 0x%08x: %u slots, %u bytes free, current context %u\n", si.ContextList, page.SlotsUsed,
                page.BytesFree, si.CurrentContext);
    static const char* const kTemplateNames[] = {"DirectDraw", "display driver", "OpenGL", "Direct3D"};
    for (uint32_t s = 0; s < page.SlotsUsed; ++s)
        std::printf("  slot %u: offset 0x%03x, %4d bytes, %s %s\n", s, page.SlotOffset[s], page.SlotSize[s],
                    s < kTemplateCount ? "register list of" : "context using the list of",
                    kTemplateNames[page.SlotTemplate[s] % kTemplateCount]);
    std::printf("DriverData 0x%08x (context value 0x%08x), heap [0x%08x, 0x%08x]\n", b.Display().DriverDataAddress(),
                b.Display().ContextValue(), dd.HeapStart, dd.HeapEnd);
}

void PrintHal(Board& b)
{
    const DriverData& dd = b.Data();
    const DDCORECAPS& caps = dd.HalInfo.ddCaps;
    std::printf("caps:       %s\n", FormatFlags(caps.dwCaps, kDdCapsNames).c_str());
    std::printf("caps2:      %s\n", FormatFlags(caps.dwCaps2, kDdCaps2Names).c_str());
    std::printf("key caps:   %s\n", FormatFlags(caps.dwCKeyCaps, kDdCKeyCapsNames).c_str());
    std::printf("FX caps:    %s\n", FormatFlags(caps.dwFXCaps, kDdFxCapsNames).c_str());
    std::printf("surfaces:   %s\n", FormatFlags(caps.ddsCaps.dwCaps, kDdsCapsNames).c_str());
    std::printf("z depths:   %s\n", FormatFlags(caps.dwZBufferBitDepths, kDdbdNames).c_str());
    std::printf("callbacks:  DirectDraw 0x%x, surface 0x%x\n", dd.DDCallbacks.dwFlags, dd.SurfaceCallbacks.dwFlags);
}

// Colour bars with a grid, as 16-bit 5-6-5 (other depths take the same pattern scaled).
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t width, uint32_t bits)
{
    static const uint32_t kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x202020};
    uint32_t rgb = (x % 40 == 0 || y % 40 == 0) ? 0x808080 : kBars[x * 8 / width];
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    switch (bits) {
    case 8: return (r & 0xe0) | ((g >> 3) & 0x1c) | (b >> 6);
    case 16: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return rgb;
    }
}

struct Outcome {
    bool ok = false;
    std::string summary;
};

uint32_t Rgb(const DirectDrawRuntime& ddraw, uint32_t rgb)
{
    const uint32_t bits = const_cast<DirectDrawRuntime&>(ddraw).Object().vmiData.ddpfDisplay.dwRGBBitCount;
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    switch (bits) {
    case 8: return (r & 0xe0) | ((g >> 3) & 0x1c) | (b >> 6);
    case 16: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return rgb;
    }
}

// The scene: a cleared back buffer, coloured rectangles, a tile drawn with the processor in an
// off-screen surface and copied about (also through a second off-screen surface), a band
// scrolled within the back buffer; a system-memory image downloaded into an off-screen surface
// and into textures, stretched up and down, and copied with a colour key where the chip offers
// it; a flip; and on VOVEZOZI boards a YUY2 surface converted onto the primary.
Outcome Play(Board& board, bool verbose, bool listing, const std::string& picture)
{
    Outcome out;
    DirectDrawRuntime ddraw(board);
    board.GetChip().ClearTrace();
    const uint64_t writesBefore = board.GetChip().WritesReceived();
    if (ddraw.Open() != DD_OK) {
        out.summary = "DriverInit failed";
        return out;
    }
    if (verbose) {
        PrintHal(board);
        std::printf("start-up register writes:\n");
        for (const TraceEntry& e : board.GetChip().Trace())
            std::printf("  %s\n", FormatTraceLine(e).c_str());
    }
    auto fail = [&](const char* what, HRESULT r) {
        out.summary = std::string(what) + ": " + DdResultName(r);
        return out;
    };

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    std::vector<DDSurface*> chain, tiles, spare;
    HRESULT r = ddraw.CreateSurface(desc, chain);
    if (r != DD_OK)
        return fail("primary chain", r);
    DDSurface* front = chain[0];
    DDSurface* back = chain[1];
    desc = DDSURFACEDESC{};
    desc.dwSize = sizeof desc;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = desc.dwHeight = 64;
    if ((r = ddraw.CreateSurface(desc, tiles)) != DD_OK || (r = ddraw.CreateSurface(desc, spare)) != DD_OK)
        return fail("off-screen surfaces", r);
    DDSurface* tile = tiles[0];

    // The tile, drawn with the processor through a lock.
    uint32_t address = 0;
    if ((r = ddraw.Lock(tile, nullptr, DDLOCK_WAIT, &address)) != DD_OK)
        return fail("lock", r);
    const uint32_t bits = ddraw.Object().vmiData.ddpfDisplay.dwRGBBitCount, bytes = bits / 8;
    auto pixels = board.GetBus().Span(address, uint32_t(tile->gbl.lPitch) * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint32_t v = Pattern(x, y, 64, bits);
            std::memcpy(&pixels[y * uint32_t(tile->gbl.lPitch) + x * bytes], &v, bytes);
        }

    const uint32_t width = back->gbl.wWidth, height = back->gbl.wHeight;
    DDBLTFX fx{};
    auto fill = [&](RECTL rect, uint32_t rgb) {
        fx.dwFillColor = Rgb(ddraw, rgb);
        return ddraw.Blt(back, &rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    };
    auto copy = [&](DDSurface* to, RECTL rt, DDSurface* from, RECTL rf) {
        fx.dwROP = SRCCOPY;
        return ddraw.Blt(to, &rt, from, &rf, DDBLT_ROP | DDBLT_WAIT, &fx);
    };
    if ((r = fill({0, 0, int32_t(width), int32_t(height)}, 0x102040)) != DD_OK)
        return fail("clear", r);
    const uint32_t colours[] = {0xe04040, 0x40e040, 0x4040e0, 0xe0e040, 0xe040e0, 0x40e0e0};
    for (uint32_t i = 0; i < 6; ++i) {
        int32_t x = int32_t(40 + i * 90), y = int32_t(40 + (i % 2) * 60);
        if ((r = fill({x, y, x + 70, y + 50}, colours[i])) != DD_OK)
            return fail("rectangle", r);
    }
    for (int32_t i = 0; i < 8; ++i)
        if ((r = copy(back, {20 + i * 76, 200, 84 + i * 76, 264}, tile, {0, 0, 64, 64})) != DD_OK)
            return fail("tile copy", r);
    if ((r = copy(spare[0], {0, 0, 64, 64}, tile, {0, 0, 64, 64})) != DD_OK ||
        (r = copy(back, {288, 320, 352, 384}, spare[0], {0, 0, 64, 64})) != DD_OK)
        return fail("copy through a second surface", r);
    // Scroll the tile band down by 12 lines and right by 6 pixels, within the back buffer.
    if ((r = copy(back, {26, 212, int32_t(width) - 14, 276}, back, {20, 200, int32_t(width) - 20, 264})) != DD_OK)
        return fail("scroll", r);

    // A system-memory image (a pattern with a magenta disc, the colour key) goes into video
    // memory by the download path: an off-screen surface, and textures.
    const uint32_t key = Rgb(ddraw, 0xff00ff);
    desc = DDSURFACEDESC{};
    desc.dwSize = sizeof desc;
    desc.dwWidth = desc.dwHeight = 64;
    desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
    std::vector<DDSurface*> system, image, texture, patchedTexture;
    if ((r = ddraw.CreateSurface(desc, system)) != DD_OK)
        return fail("system-memory image", r);
    auto sys = board.GetBus().Span(system[0]->gbl.fpVidMem, uint32_t(system[0]->gbl.lPitch) * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            int32_t dx = int32_t(x) - 32, dy = int32_t(y) - 32;
            uint32_t v = dx * dx + dy * dy < 18 * 18 ? key : Pattern(63 - y, x, 64, bits);
            std::memcpy(&sys[y * uint32_t(system[0]->gbl.lPitch) + x * bytes], &v, bytes);
        }
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    if ((r = ddraw.CreateSurface(desc, image)) != DD_OK || (r = copy(image[0], {0, 0, 64, 64}, system[0], {0, 0, 64, 64})) != DD_OK)
        return fail("download", r);
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    if ((r = ddraw.CreateSurface(desc, texture)) != DD_OK || (r = copy(texture[0], {0, 0, 64, 64}, system[0], {0, 0, 64, 64})) != DD_OK)
        return fail("texture download", r);
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD; // patched
    if ((r = ddraw.CreateSurface(desc, patchedTexture)) != DD_OK ||
        (r = copy(patchedTexture[0], {0, 0, 64, 64}, system[0], {0, 0, 64, 64})) != DD_OK)
        return fail("patched texture download", r);
    const DDCORECAPS& caps = board.Data().HalInfo.ddCaps;
    const bool vovezozi = board.Profile().family == kFamilyVovezozi;
    if (vovezozi) {
        // Textures live in the frame buffer here: both copy back out. A patched texture is
        // unpatched into a surface of its own size first (the patched copy maps texel to texel
        // for whole surfaces).
        std::vector<DDSurface*> unpatched;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        if ((r = ddraw.CreateSurface(desc, unpatched)) != DD_OK ||
            (r = copy(back, {560, 320, 624, 384}, texture[0], {0, 0, 64, 64})) != DD_OK ||
            (r = copy(unpatched[0], {0, 0, 64, 64}, patchedTexture[0], {0, 0, 64, 64})) != DD_OK ||
            (r = copy(back, {640, 320, 704, 384}, unpatched[0], {0, 0, 64, 64})) != DD_OK)
            return fail("texture copies", r);
    }
    if (caps.dwCaps & DDCAPS_BLTSTRETCH) {
        if ((r = copy(back, {40, 420, 168, 548}, image[0], {0, 0, 64, 64})) != DD_OK ||
            (r = copy(back, {180, 420, 212, 452}, image[0], {0, 0, 64, 64})) != DD_OK)
            return fail("stretches", r);
    }
    if (caps.dwCaps & DDCAPS_COLORKEY) {
        if ((r = fill({380, 420, 460, 500}, 0x806020)) != DD_OK)
            return fail("key background", r);
        fx.dwROP = SRCCOPY;
        fx.ddckSrcColorkey = {key, key};
        RECTL rt{388, 428, 452, 492}, rf{0, 0, 64, 64};
        if ((r = ddraw.Blt(back, &rt, image[0], &rf, DDBLT_ROP | DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, &fx)) != DD_OK)
            return fail("colour-keyed copy", r);
    }
    if (const char* step = nullptr; (r = PlayStretchesAndTextureFills(board, ddraw, back, image[0], key, &step)) != DD_OK)
        return fail(step, r);
    const uint32_t drawn = back->gbl.fpVidMem;
    if ((r = ddraw.Flip(front)) != DD_OK)
        return fail("flip", r);
    if (vovezozi) {
        // Video: a YUY2 surface converted onto the primary, doubled in size.
        desc = DDSURFACEDESC{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0x1000;
        desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_FOURCC, FOURCC_YUY2, 16, 0, 0, 0, 0};
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        desc.dwWidth = 96;
        desc.dwHeight = 48;
        std::vector<DDSurface*> video;
        if ((r = ddraw.CreateSurface(desc, video)) != DD_OK)
            return fail("YUY2 surface", r);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 96; x += 2) {
                const uint32_t luma = 40 + y * 4, u = 64 + x, v = 200 - x;
                board.GetBus().Write32(video[0]->gbl.fpVidMem + y * uint32_t(video[0]->gbl.lPitch) + x * 2,
                                       luma | (u << 8) | (luma << 16) | (v << 24));
            }
        fx.dwROP = SRCCOPY;
        RECTL rt{560, 420, 752, 516}, rf{0, 0, 96, 48};
        if ((r = ddraw.Blt(front, &rt, video[0], &rf, DDBLT_ROP | DDBLT_WAIT, &fx)) != DD_OK)
            return fail("YUY2 conversion", r);
    }
    const std::string context = Direct3DContextReport(ddraw, board.GetChip(), back, verbose);
    // Between frames, the OpenGL driver's turn: a banner strip by DMA on the displayed buffer.
    bool glDrawn = false;
    const std::string gl = PlayGlClient(board, drawn, Rgb(ddraw, 0xffa000), &glDrawn);
    ddraw.WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN);
    board.GetChip().PollVideo();
    const uint32_t shown = MemoryMap::kFrameBuffer + board.GetChip().DisplayedOffset();
    const bool written = WriteDisplayPng(picture, board.GetBus(), board.GetChip(), board.Display());
    char line[320];
    std::snprintf(line, sizeof line, "%s: %u blits issued, %u handled, %zu register writes; display shows %s; %s %s",
                  DescribeMode(board.Display().Mode()).c_str(), ddraw.BltsIssued(), ddraw.BltsHandled(),
                  size_t(board.GetChip().WritesReceived() - writesBefore), shown == drawn ? "the drawn buffer" : "THE WRONG BUFFER",
                  written ? "picture" : "COULD NOT WRITE", picture.c_str());
    out.summary = line;
    out.ok = written && shown == drawn && board.GetChip().Errors().empty() && ddraw.BltsHandled() == ddraw.BltsIssued();
    for (const std::string& e : board.GetChip().Errors())
        out.summary += "\n  chip error: " + e;
    out.ok = out.ok && glDrawn;
    out.summary += Direct3DReport(ddraw) + context + "\n  " + gl;
    if (listing)
        out.summary += ServiceListing(board, ddraw, back);
    return out;
}

// Exit codes: 1 when a profile's scene failed (the others still play), 64 for usage errors.
constexpr int kSceneFailed = 1;
constexpr int kUsage = 64;

struct Options {
    std::vector<const BoardProfile*> profiles; // as named, each once; all when none is named
    std::string folder = "out";
    std::string traceFile;
    bool verbose = false;
    bool list = false;
    bool advancedDebug = false;
};

// A usage error: one line naming the bad value.
int Usage(const std::string& message)
{
    std::fprintf(stderr, "arvn_demo: %s\n", message.c_str());
    return kUsage;
}

std::string KnownProfiles()
{
    std::string keys;
    for (const BoardProfile& p : BoardProfiles())
        keys += (keys.empty() ? "" : ", ") + std::string(p.key);
    return keys;
}

// Fills `options` from the command line; answers an exit code when the program ends here
// (--help, a usage error), or -1 to go on.
int ParseCommandLine(int argc, char** argv, Options& options)
{
    CLI::App app{"Plays a scene of DirectDraw blits through ARVN32 on virtual graphics boards and writes a "
                 "picture of each board's display, with an index.html showing them all.",
                 "arvn_demo"};
    std::vector<std::string> names;
    const CLI::Validator profileName(
        [](std::string& name) {
            return FindBoardProfile(name) ? std::string()
                                          : "unknown board profile \"" + name + "\" (known: " + KnownProfiles() + ")";
        },
        "", "");
    app.add_option("PROFILE", names, "Board profiles to play, by key or name (see --list); none plays them all")
        ->type_name("")
        ->check(profileName);
    app.add_option("--out", options.folder, "Folder for the pictures and index.html; made when missing (default: out)")
        ->type_name("DIR");
    app.add_flag("--verbose", options.verbose, "Also print the board's set-up, the HAL and the chip's start-up writes");
    app.add_option("--trace", options.traceFile, "Write the chip's register trace of the run, one line a write")
        ->type_name("FILE");
    app.add_flag("--advanced-debug", options.advancedDebug,
                 "Start the driver with Direct3DHAL.AdvancedDebug and print the context lists and register dumps "
                 "its diagnostic services give");
    app.add_flag("--list", options.list, "Print each board profile's key and description, and stop");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        return Usage(e.what());
    }
    for (const std::string& name : names) {
        const BoardProfile* p = FindBoardProfile(name);
        if (std::find(options.profiles.begin(), options.profiles.end(), p) == options.profiles.end())
            options.profiles.push_back(p);
    }
    if (names.empty())
        for (const BoardProfile& p : BoardProfiles())
            options.profiles.push_back(&p);
    return -1;
}

void ListProfiles()
{
    for (const BoardProfile& p : BoardProfiles())
        std::printf("%-18s %s: %u MB frame buffer, %s\n", p.key, p.name, p.frameBufferBytes >> 20,
                    p.agp ? "AGP" : "PCI");
}

// Makes the output folder when it is missing and checks that files can be written into it.
std::string PrepareFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot make the output folder \"" + folder + "\": " + error.message();
    const std::filesystem::path probe = std::filesystem::path(folder) / ".arvn_demo_probe";
    if (!std::ofstream(probe))
        return "cannot write into the output folder \"" + folder + "\"";
    std::filesystem::remove(probe, error);
    return {};
}

// The chip's register trace of the profile's run, one line a write as the chip formats it.
void WriteTrace(std::ostream& file, const BoardProfile& profile, const Chip& chip)
{
    file << "; " << profile.name << " (" << profile.key << ")\n" << chip.FormatTrace();
}

struct Played {
    const BoardProfile* profile;
    std::string picture; // file name inside the output folder
    Outcome outcome;
    std::string triangles = {}; // the Direct3D triangle frame's file name, when the host sets them up
    std::string textured = {};  // the textured frame's file name: a host-set-up VOVEZOZI, a board with a Delta, a VOVEZOZI 2
};

// The driver's diagnostic option, read when DirectDraw starts it.
void SetAdvancedDebug(const BoardProfile& profile, bool on)
{
    win32::HKEY key{};
    const std::string path = std::string("SOFTWARE\\") + profile.registryName + "\\DirectX";
    if (win32::RegCreateKey(win32::HKEY_LOCAL_MACHINE, path.c_str(), &key) != win32::ERROR_SUCCESS)
        return;
    const char* value = on ? "1" : "0";
    win32::RegSetValueEx(key, "Direct3DHAL.AdvancedDebug", 0, win32::REG_SZ, reinterpret_cast<const win32::BYTE*>(value), 2);
    win32::RegCloseKey(key);
}

// One profile: boot, the scene, the reports on it.
Played PlayProfile(const BoardProfile& profile, const Options& options, std::ofstream& trace)
{
    Played played{&profile, std::string(profile.key) + ".png", {}};
    const std::string picture = options.folder + "/" + played.picture;
    // A picture left from an earlier run must not pass for this one's.
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    Board board(profile);
    if (!board.Boot({800, 600, kPixel16})) {
        played.outcome.summary = "boot failed";
    } else {
        board.GetChip().SetTraceEnabled(options.verbose || trace.is_open());
        if (options.verbose) {
            std::printf("== %s\n", profile.name);
            PrintBoard(board);
        }
        SetAdvancedDebug(profile, options.advancedDebug);
        played.outcome = Play(board, options.verbose, options.advancedDebug, picture);
        if (trace.is_open())
            WriteTrace(trace, profile, board.GetChip());
    }
    if (HostSetsUpTriangles(profile)) {
        played.triangles = std::string(profile.key) + "-triangles.png";
        const std::string frame = options.folder + "/" + played.triangles;
        std::filesystem::remove(frame, ignored);
        std::string line;
        const bool drawn = Direct3DTrianglesFrame(profile, frame, &line);
        played.outcome.ok = played.outcome.ok && drawn;
        played.outcome.summary += "\n  " + line;
    }
    if (DrawsTexturedFrame(profile)) {
        played.textured = std::string(profile.key) + "-textured.png";
        const std::string frame = options.folder + "/" + played.textured;
        std::filesystem::remove(frame, ignored);
        std::string line;
        const bool drawn = Direct3DTexturedFrame(profile, frame, &line);
        played.outcome.ok = played.outcome.ok && drawn;
        played.outcome.summary += "\n  " + line;
    }
    std::printf("%-20s %s\n", profile.name, played.outcome.summary.c_str());
    return played;
}

std::string Html(const std::string& text)
{
    std::string out;
    for (char c : text)
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    return out;
}

// index.html in the output folder: every profile's picture (by its file name, so the folder
// can move) with its name and summary line.
bool WriteContactSheet(const std::string& folder, const std::vector<Played>& runs)
{
    std::ofstream page(std::filesystem::path(folder) / "index.html", std::ios::trunc);
    page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ARVN32 demo</title>\n"
            "<style>body{font-family:sans-serif} figure{display:inline-block;vertical-align:top;width:420px;margin:8px}"
            " img{width:400px;border:1px solid #888} figcaption{font-size:small;white-space:pre-wrap}</style>\n"
            "</head><body>\n<h1>ARVN32 demo</h1>\n";
    for (const Played& p : runs) {
        page << "<figure>";
        for (const std::string& file : {p.picture, p.triangles, p.textured})
            if (!file.empty() && std::filesystem::is_regular_file(std::filesystem::path(folder) / file))
                page << "<a href=\"" << Html(file) << "\"><img src=\"" << Html(file) << "\" alt=\""
                     << Html(p.profile->name) << "\"></a>";
        page << "<figcaption><b>" << Html(p.profile->name) << "</b>\n" << Html(p.outcome.summary)
             << "</figcaption></figure>\n";
    }
    page << "</body></html>\n";
    return bool(page.flush());
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int code = ParseCommandLine(argc, argv, options); code >= 0)
        return code;
    if (options.list) {
        ListProfiles();
        return 0;
    }
    if (std::string problem = PrepareFolder(options.folder); !problem.empty())
        return Usage(problem);
    std::ofstream trace;
    if (!options.traceFile.empty()) {
        trace.open(options.traceFile, std::ios::trunc);
        if (!trace)
            return Usage("cannot write the trace file \"" + options.traceFile + "\"");
    }
    win32::TheClock().SetMode(win32::Clock::Mode::Real);
    RegisterArvn32Module();

    std::vector<Played> runs;
    for (const BoardProfile* profile : options.profiles)
        runs.push_back(PlayProfile(*profile, options, trace));

    // After the run: the acts that look at all profiles together.
    int code = 0;
    if (!WriteContactSheet(options.folder, runs)) {
        std::fprintf(stderr, "arvn_demo: cannot write %s/index.html\n", options.folder.c_str());
        code = kSceneFailed;
    }
    if (trace.is_open() && !trace.flush()) {
        std::fprintf(stderr, "arvn_demo: cannot write the trace file \"%s\"\n", options.traceFile.c_str());
        code = kSceneFailed;
    }
    if (!PlayDesktop(options.folder, *options.profiles.front()))
        code = kSceneFailed;
    for (const Played& p : runs)
        if (!p.outcome.ok)
            code = kSceneFailed;
    return code;
}
