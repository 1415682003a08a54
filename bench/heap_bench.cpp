// The video-memory heap and hardware contexts: allocations plus frees per second on a heap of
// realistic size beside the same pattern of std::map inserts and erases, and what one context
// switch costs in register accesses.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "ddraw/src/context.h"
#include "ddraw/src/driver.h"
#include "ddraw/src/entries.h"
#include "ddraw/src/linalloc.h"
#include "platform/board/board.h"
#include "platform/win32/module.h"
#include "bench/ratio.h"

using namespace board;

namespace {

// An 8 MB board at 640x480x16: about 7.4 MB of heap.
struct Machine {
    win32::Clock clock;
    Board board{*FindBoardProfile("vovezozi"), clock};
    DriverData* dd = nullptr;
    Machine()
    {
        board.Boot({640, 480, kPixel16});
        RegisterArvn32Module();
        win32::LoadLibrary("ARVN32.DLL");
        dd = DriverDataAt(DriverInit(board.Display().ContextValue()));
    }
    ~Machine() { win32::EndProcess(); }
};

void BM_HeapAllocateAndFree(benchmark::State& state)
{
    Machine m;
    std::mt19937 random(7);
    std::vector<uint32_t> sizes(4096);
    for (uint32_t& s : sizes)
        s = 1024 + random() % (256 * 1024);
    std::vector<uint32_t> live;
    size_t next = 0;
    uint64_t operations = 0;
    for (auto _ : state) {
        // Keep about 24 surfaces alive: allocate one, and free a random one when full.
        HeapRequest r{20, random() % 2 ? uint32_t(kAllocBottomUp) : 0u, 64, sizes[next++ % sizes.size()], 0};
        if (AllocateVideoMemory(m.dd, &r) == kAllocOk)
            live.push_back(r.Address);
        ++operations;
        if (live.size() > 24 || r.Address == 0) {
            size_t i = random() % live.size();
            FreeVideoMemory(m.dd, live[i]);
            live[i] = live.back();
            live.pop_back();
            ++operations;
        }
    }
    state.counters["operations/s"] = benchmark::Counter(double(operations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeapAllocateAndFree);

// The heap's pattern of operations on a std::map keyed by size: insert one, erase a random
// live one when more than 24 are live.
void BM_MapInsertErase(benchmark::State& state)
{
    std::mt19937 random(7);
    std::vector<uint32_t> sizes(4096);
    for (uint32_t& s : sizes)
        s = 1024 + random() % (256 * 1024);
    std::map<uint32_t, uint32_t> map;
    std::vector<uint32_t> live;
    size_t next = 0;
    uint32_t key = 0;
    uint64_t operations = 0;
    for (auto _ : state) {
        map.emplace(++key, sizes[next++ % sizes.size()]);
        live.push_back(key);
        ++operations;
        if (live.size() > 24) {
            size_t i = random() % live.size();
            map.erase(live[i]);
            live[i] = live.back();
            live.pop_back();
            ++operations;
        }
    }
    state.counters["operations/s"] = benchmark::Counter(double(operations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapInsertErase);

void BM_ContextSwitch(benchmark::State& state)
{
    Machine m;
    SharedInfo* si = SharedInfoOf(m.dd);
    int32_t a = ARVN_CreateContext(0, 2), b = ARVN_CreateContext(0, 2);
    uint64_t switches = 0;
    uint64_t accessesBefore = m.board.GetBus().RegisterAccesses();
    for (auto _ : state) {
        ChangeContext(m.dd, si, uint32_t(switches % 2 ? a : b));
        ++switches;
    }
    uint64_t accesses = m.board.GetBus().RegisterAccesses() - accessesBefore;
    state.counters["switches/s"] = benchmark::Counter(double(switches), benchmark::Counter::kIsRate);
    state.counters["register accesses/switch"] = double(accesses) / double(switches);
    state.counters["listed registers"] = double(TemplateTags(kTemplateOpenGL).size());
}
BENCHMARK(BM_ContextSwitch);

} // namespace

int main(int argc, char** argv)
{
    return bench::RunWithRatios(argc, argv, {{"heap", "BM_HeapAllocateAndFree", "BM_MapInsertErase", "operations/s", 1.0}});
}
