// The main job: boots each board profile and shows what the miniport and the 16-bit display
// driver set up, plays a short register stream into the chip through the FIFO window and by
// DMA, then loads ARVN32 as DirectDraw does, runs DriverInit and shows the HAL it reports and
// the register writes of the chip's reset and mode set-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "platform/board/board.h"
#include "platform/ddk/ddcaps.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

void PrintBoard(Board& b)
{
    const SharedInfo& si = b.Info();
    const DriverData& dd = b.Data();
    std::printf("== %s\n", b.Profile().name);
    std::printf("chip: family %u, device id 0x%x, secondary id 0x%x, Delta %s, refresh %u Hz, registry name \"%s\"\n",
                si.Family, si.DeviceId, si.SecondaryId, (si.Flags & kSharedDeltaPresent) ? "yes" : "no", si.RefreshRate,
                si.RegistryName);
    std::printf("memory map:\n");
    std::vector<const Region*> regions;
    for (const Region& r : b.GetBus().Regions())
        regions.push_back(&r);
    std::sort(regions.begin(), regions.end(), [](const Region* x, const Region* y) { return x->base < y->base; });
    for (const Region* rp : regions) {
        const Region& r = *rp;
        std::printf("  0x%08x-0x%08x  %-24s %s\n", r.base, r.Last(), r.name.c_str(), RegionKindName(r.kind));
    }
    std::printf("DMA pool: %u buffers of %u bytes, enabled %u\n", si.DmaBufferCount, si.DmaBufferSize, si.DmaEnabled);
    for (uint32_t i = 0; i < si.DmaBufferCount; ++i)
        std::printf("  buffer %u: linear 0x%08x physical 0x%08x\n", i, si.DmaBufferLinear[i], si.DmaBufferPhysical[i]);
    const ContextPage& page = b.GetBus().Record<ContextPage>(si.ContextList);
    std::printf("context page 0x%08x: %u slots used, %u live, %u bytes free, current context %u\n", si.ContextList,
                page.SlotsUsed, page.SlotsLive, page.BytesFree, si.CurrentContext);
    static const char* const kTemplateNames[] = {"DirectDraw", "Direct3D", "OpenGL", "display driver"};
    for (uint32_t s = 0; s < page.SlotsUsed; ++s) {
        bool isTemplate = s < kTemplateCount;
        std::printf("  slot %u: offset 0x%03x, %4d bytes, %s %s\n", s, page.SlotOffset[s], page.SlotSize[s],
                    isTemplate ? "register list of" : "context using the list of",
                    kTemplateNames[page.SlotTemplate[s] % kTemplateCount]);
    }
    std::printf("display: %s, DriverData 0x%08x (context value 0x%08x), frame buffer 0x%08x, local buffer 0x%08x\n",
                DescribeMode(b.Display().Mode()).c_str(), b.Display().DriverDataAddress(), b.Display().ContextValue(),
                dd.FrameBufferBase, dd.LocalBufferBase);
    std::printf("heap: [0x%08x, 0x%08x], %u bytes free in one block\n", dd.HeapStart, dd.HeapEnd,
                dd.HeapEnd - dd.HeapStart + 1);
}

// A short stream: a pair, a grouped write and a hold write through the FIFO window, then the
// same kinds of write by DMA, ending with a sync handshake.
void PlayStream(Board& b)
{
    Bus& bus = b.GetBus();
    const BusAddr fifo = MemoryMap::kRegisters + FifoPort;
    const uint32_t words[] = {
        DestWriteControl, 1,
        0x8000 | MainEdgeX | (0x7fu << 16), 0, 0, 0x20 << 16, 0, 0, 1 << 16, 16,
        (3u << 16) | HostPixelData, 0x11111111, 0x22222222, 0x33333333, 0x44444444,
    };
    for (uint32_t w : words)
        bus.Write32(fifo, w);

    const SharedInfo& si = b.Info();
    const uint32_t dmaWords[] = {LogicOpControl, 0, 0x8000 | RedStart | (0x049u << 16), 0x10000, 0x20000, 0x30000,
                                 RenderCommand, 0x40};
    for (uint32_t i = 0; i < std::size(dmaWords); ++i)
        bus.Write32(si.DmaBufferLinear[0] + 4 * i, dmaWords[i]);
    bus.Write32(MemoryMap::kRegisters + DmaAddress, si.DmaBufferPhysical[0]);
    bus.Write32(MemoryMap::kRegisters + DmaCount, uint32_t(std::size(dmaWords)));

    bus.Write32(MemoryMap::kRegisters + CoreOffset(OutputFilter), 0x400);
    bus.Write32(MemoryMap::kRegisters + CoreOffset(SyncMarker), 0);
    bus.Write32(MemoryMap::kRegisters + CoreOffset(OutputFilter), 0);
    uint32_t marker = 0;
    for (int tries = 0; tries < 1000 && marker != SyncMarker; ++tries)
        if (bus.Read32(MemoryMap::kRegisters + OutputWordCount))
            marker = bus.Read32(fifo);

    std::printf("trace (%zu writes, sync marker %s):\n", b.GetChip().Trace().size(), marker == SyncMarker ? "seen" : "MISSING");
    for (const TraceEntry& e : b.GetChip().Trace())
        std::printf("  %s\n", FormatTraceLine(e).c_str());
    for (const std::string& e : b.GetChip().Errors())
        std::printf("  error: %s\n", e.c_str());
}

// DirectDraw's side: load the driver, call DriverInit with the display driver's context value.
bool StartDriver(Board& b)
{
    win32::HMODULE module = win32::LoadLibrary("ARVN32.DLL");
    auto init = reinterpret_cast<uint32_t (*)(uint32_t)>(win32::GetProcAddress(module, "DriverInit"));
    b.GetChip().ClearTrace();
    uint32_t address = init ? init(b.Display().ContextValue()) : 0;
    std::printf("DriverInit: 0x%08x%s\n", address, address ? "" : " (failed)");
    if (!address) {
        win32::EndProcess();
        return false;
    }
    const DriverData& dd = b.Data();
    const DDCORECAPS& caps = dd.HalInfo.ddCaps;
    std::printf("caps:       %s\n", FormatFlags(caps.dwCaps, kDdCapsNames).c_str());
    std::printf("caps2:      %s\n", FormatFlags(caps.dwCaps2, kDdCaps2Names).c_str());
    std::printf("key caps:   %s\n", FormatFlags(caps.dwCKeyCaps, kDdCKeyCapsNames).c_str());
    std::printf("FX caps:    %s\n", FormatFlags(caps.dwFXCaps, kDdFxCapsNames).c_str());
    std::printf("surfaces:   %s\n", FormatFlags(caps.ddsCaps.dwCaps, kDdsCapsNames).c_str());
    std::printf("z depths:   %s\n", FormatFlags(caps.dwZBufferBitDepths, kDdbdNames).c_str());
    std::printf("callbacks:  DirectDraw flags 0x%x, surface flags 0x%x, GetDriverInfo %s\n", dd.DDCallbacks.dwFlags,
                dd.SurfaceCallbacks.dwFlags, dd.HalInfo.GetDriverInfo ? "set" : "none");
    std::printf("mode:       key 0x%08x, pitch code 0x%03x, render bits fill 0x%x copy 0x%x clear 0x%x\n", dd.ModeKey,
                dd.ScreenPPCode, dd.FillRenderBits, dd.CopyRenderBits, dd.ClearRenderBits);
    std::printf("start-up trace (%zu writes):\n", b.GetChip().Trace().size());
    for (const TraceEntry& e : b.GetChip().Trace())
        std::printf("  %s\n", FormatTraceLine(e).c_str());
    win32::EndProcess();
    return b.GetChip().Errors().empty();
}

} // namespace

int main(int argc, char** argv)
{
    win32::TheClock().SetMode(win32::Clock::Mode::Real);
    RegisterArvn32Module();
    const char* only = argc > 1 ? argv[1] : nullptr;
    int failures = 0;
    for (const BoardProfile& profile : BoardProfiles()) {
        if (only && !FindBoardProfile(only))
            break;
        if (only && FindBoardProfile(only) != &profile)
            continue;
        Board board(profile);
        if (!board.Boot({800, 600, kPixel16})) {
            std::printf("== %s: boot failed\n", profile.name);
            ++failures;
            continue;
        }
        PrintBoard(board);
        PlayStream(board);
        failures += board.GetChip().Errors().empty() ? 0 : 1;
        failures += StartDriver(board) ? 0 : 1;
        std::printf("\n");
    }
    if (only && !FindBoardProfile(only)) {
        std::fprintf(stderr, "unknown board profile \"%s\"; known:", only);
        for (const BoardProfile& p : BoardProfiles())
            std::fprintf(stderr, " %s", p.key);
        std::fprintf(stderr, "\n");
        return 2;
    }
    return failures ? 1 : 0;
}
