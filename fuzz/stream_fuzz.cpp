// Command streams into the chip model, as a driver (or a broken one) may send them: words
// through the FIFO window one at a time or in chunks, DMA transfers from any address, control
// register writes and reads, at every pace. The chip must report bad input by name and keep
// its work bounded by the memory it can touch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/board/chip.h"

using namespace board;

namespace {

constexpr BusAddr kRegs = 0x40000000, kFb = 0x80000000, kLb = 0x90000000, kAgp = 0xa0000000;
// Small memories: a drawing command may go over its memories many times before it is cut, and
// an input holds dozens of commands, each of which must stay well inside the time limit.
constexpr uint32_t kFbBytes = 0x1000, kLbBytes = 0x800, kAgpBytes = 0x4000;
// Each primitive is bounded by its memories, but a kilobyte holds a hundred of them, and with
// coverage and both sanitizers a walked position costs about half a microsecond: the input's
// drawing is cut at this many positions so that every input finishes well inside a second.
constexpr uint64_t kDrawingLimit = 1 << 19;

// Reads the input front to back; past its end every read answers zero.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Word() { return uint32_t(Half()) | uint32_t(Half()) << 16; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const std::span<const BoardProfile> profiles = BoardProfiles();
    const BoardProfile& profile = profiles[in.Byte() % profiles.size()];
    const uint8_t paceByte = in.Byte();

    Bus bus;
    win32::Clock clock;
    Chip chip(profile, bus, clock);
    bus.AddRegion("register window", RegionKind::Registers, kRegs, kRegisterWindowSize);
    bus.AddRegion("frame buffer", RegionKind::FrameBuffer, kFb, kFbBytes);
    bus.AddRegion("local buffer", RegionKind::LocalBuffer, kLb, kLbBytes);
    bus.AddRegion("AGP memory", RegionKind::AgpMemory, kAgp, kAgpBytes);
    bus.AttachRegisterDecoder(&chip);
    chip.LimitDrawing(kDrawingLimit);
    chip.SetTraceEnabled(paceByte & 0x80);
    chip.SetPace(Pace(paceByte % 3), (paceByte >> 2) & 7);

    std::vector<uint32_t> words;
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 5) {
        case 0: // words one at a time through the FIFO window
        case 1: // a chunk through the FIFO window
            words.resize(in.Byte() + 1u);
            for (uint32_t& w : words)
                w = in.Word();
            if (op % 5 == 0)
                for (uint32_t w : words)
                    bus.Write32(kRegs + FifoPort, w);
            else
                bus.WriteRegisterWords(kRegs + FifoPort, words);
            break;
        case 2: { // a DMA transfer: words placed in AGP memory, or an address of the input's own
            words.resize(in.Byte() + 1u);
            for (uint32_t& w : words)
                w = in.Word();
            const uint32_t offset = (in.Half() * 4u) % (kAgpBytes - 4 * uint32_t(words.size()) + 4);
            std::memcpy(bus.Span(kAgp + offset, 4 * uint32_t(words.size())).data(), words.data(), 4 * words.size());
            const BusAddr address = (op & 0x80) ? in.Word() : kAgp + offset;
            bus.Write32(kRegs + DmaAddress, address);
            bus.Write32(kRegs + DmaCount, (op & 0x40) ? in.Word() : uint32_t(words.size()));
            break;
        }
        case 3: { // any register in the window, control or core
            const uint32_t offset = in.Half() & ~3u;
            if (op & 0x80)
                bus.Read32(kRegs + offset);
            else
                bus.Write32(kRegs + offset, in.Word());
            break;
        }
        case 4: // time passes
            if (op & 0x80)
                clock.AdvanceMillis(in.Byte());
            chip.Run(in.Half());
            chip.Tick();
            break;
        }
    }
    chip.SetPace(Pace::Immediate);
    return 0;
}
