// The main job: on every board profile, the board boots, DirectDraw opens ARVN32 through its
// HAL, a primary surface with a back buffer is created, the back buffer is drawn through a lock,
// and a flip puts it on the display. A summary line per profile; --verbose adds the board's set-up,
// the HAL the driver reports and the register writes of the chip's start-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/board/ddraw_runtime.h"
#include "platform/ddk/ddcaps.h"
#include "platform/win32/module.h"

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
    static const char* const kTemplateNames[] = {"DirectDraw", "Direct3D", "OpenGL", "display driver"};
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

Outcome Play(Board& board, bool verbose)
{
    Outcome out;
    DirectDrawRuntime ddraw(board);
    board.GetChip().ClearTrace();
    if (ddraw.Open() != DD_OK) {
        out.summary = "DriverInit failed";
        return out;
    }
    size_t startupWrites = board.GetChip().Trace().size();
    if (verbose) {
        PrintHal(board);
        std::printf("start-up register writes:\n");
        for (const TraceEntry& e : board.GetChip().Trace())
            std::printf("  %s\n", FormatTraceLine(e).c_str());
    }

    DDSURFACEDESC chain{};
    chain.dwSize = sizeof chain;
    chain.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    chain.dwBackBufferCount = 1;
    std::vector<DDSurface*> surfaces;
    HRESULT r = ddraw.CreateSurface(chain, surfaces);
    if (r != DD_OK) {
        out.summary = std::string("primary chain: ") + DdResultName(r);
        return out;
    }
    DDSurface* front = surfaces[0];
    DDSurface* back = surfaces[1];
    uint32_t address = 0;
    if ((r = ddraw.Lock(back, nullptr, DDLOCK_WAIT, &address)) != DD_OK) {
        out.summary = std::string("lock: ") + DdResultName(r);
        return out;
    }
    const uint32_t width = back->gbl.wWidth, height = back->gbl.wHeight;
    const uint32_t bits = ddraw.Object().vmiData.ddpfDisplay.dwRGBBitCount, bytes = bits / 8;
    auto pixels = board.GetBus().Span(address, uint32_t(back->gbl.lPitch) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = Pattern(x, y, width, bits);
            std::memcpy(&pixels[y * uint32_t(back->gbl.lPitch) + x * bytes], &v, bytes);
        }
    const uint32_t drawn = back->gbl.fpVidMem;
    if ((r = ddraw.Flip(front)) != DD_OK) {
        out.summary = std::string("flip: ") + DdResultName(r);
        return out;
    }
    uint32_t inBlank = 0;
    ddraw.WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, &inBlank);
    board.GetChip().PollVideo();
    const uint32_t shown = MemoryMap::kFrameBuffer + board.GetChip().DisplayedOffset();
    char line[200];
    std::snprintf(line, sizeof line, "%s, back buffer at 0x%08x drawn and flipped, display shows 0x%08x (%s), %zu start-up writes",
                  DescribeMode(board.Display().Mode()).c_str(), drawn, shown, shown == drawn ? "the drawn buffer" : "WRONG",
                  startupWrites);
    out.summary = line;
    out.ok = shown == drawn && board.GetChip().Errors().empty();
    for (const std::string& e : board.GetChip().Errors())
        out.summary += "\n  chip error: " + e;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool verbose = false;
    const BoardProfile* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (!(only = FindBoardProfile(argv[i]))) {
            std::fprintf(stderr, "unknown board profile \"%s\"; known:", argv[i]);
            for (const BoardProfile& p : BoardProfiles())
                std::fprintf(stderr, " %s", p.key);
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    win32::TheClock().SetMode(win32::Clock::Mode::Real);
    RegisterArvn32Module();
    int failures = 0;
    for (const BoardProfile& profile : BoardProfiles()) {
        if (only && only != &profile)
            continue;
        Board board(profile);
        if (!board.Boot({800, 600, kPixel16})) {
            std::printf("%-20s boot failed\n", profile.name);
            ++failures;
            continue;
        }
        if (verbose) {
            std::printf("== %s\n", profile.name);
            PrintBoard(board);
        }
        Outcome o = Play(board, verbose);
        std::printf("%-20s %s\n", profile.name, o.summary.c_str());
        failures += o.ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}
