#include "platform/board/raster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/board/registers.h"
#include "platform/board/vector_clones.h"

namespace board {

namespace {

// The rasteriser's y and x are 16-bit integers, so no walk needs more than this many lines.
constexpr uint32_t kMaxSpans = 0x10000;

constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::string Hex(uint32_t value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", value);
    return buf;
}

} // namespace

const char* SourceName(FragmentSource source)
{
    switch (source) {
    case FragmentSource::Host: return "host data";
    case FragmentSource::FrameBufferCopy: return "frame-buffer copy";
    case FragmentSource::TexelFetch: return "frame-buffer texel fetch";
    case FragmentSource::BlockFill: return "block fill";
    case FragmentSource::FillData: return "fill data";
    case FragmentSource::Texture: return "texture";
    case FragmentSource::Flat: return "flat colour";
    }
    return "?";
}

// --- memory ----------------------------------------------------------------------------------

void MemoryWindow::Attach(const Region* region)
{
    bytes_ = region ? region->Bytes() : nullptr;
    size_ = region ? region->size : 0;
}

uint32_t MemoryWindow::Load(int64_t offset, uint32_t bytes) const
{
    const uint8_t* p = bytes_ + offset;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void MemoryWindow::Store(int64_t offset, uint32_t bytes, uint32_t value)
{
    uint8_t* p = bytes_ + offset;
    for (uint32_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// Built for the wider vector units too, which store a block in one go where the processor has them.
ARVN_AVX2_CLONES void MemoryWindow::Fill(int64_t offset, uint32_t pixels,
                                                                         uint32_t bytesPerPixel, uint32_t value)
{
    uint8_t* p = bytes_ + offset;
    size_t bytes = size_t(pixels) * bytesPerPixel;
    if (bytesPerPixel == 3) {
        for (size_t i = 0; i < bytes; i += 3)
            std::memcpy(p + i, &value, 3);
        return;
    }
    const uint64_t pattern = bytesPerPixel == 1 ? 0x0101010101010101ull * (value & 0xff)
                             : bytesPerPixel == 2 ? 0x0001000100010001ull * (value & 0xffff)
                                                  : 0x0000000100000001ull * value;
    if (bytesPerPixel == 1 || pattern == 0x0101010101010101ull * (pattern & 0xff)) {
        std::memset(p, int(pattern & 0xff), bytes);
        return;
    }
    // The head up to an 8-byte boundary, then 32-byte blocks, then the tail. The head is whole
    // pixels (pixels start at multiples of their size), so the pattern stays in phase.
    using Block = uint64_t __attribute__((vector_size(32)));
    const size_t head = std::min(bytes, size_t((8 - reinterpret_cast<uintptr_t>(p) % 8) % 8));
    std::memcpy(p, &pattern, head);
    const Block block = {pattern, pattern, pattern, pattern};
    size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        std::memcpy(p + i, &block, 32); // rows need not be 32-byte aligned: stored unaligned
        std::memcpy(p + i + 32, &block, 32);
    }
    for (; i + 32 <= bytes; i += 32)
        std::memcpy(p + i, &block, 32);
    for (; i < bytes; i += 8)
        std::memcpy(p + i, &pattern, std::min<size_t>(8, bytes - i));
}

void MemoryWindow::Move(int64_t to, int64_t from, uint32_t bytes) { std::memmove(bytes_ + to, bytes_ + from, bytes); }

DrawingEngine::DrawingEngine(const BoardProfile& profile, Bus& bus, std::span<const uint32_t> registers,
                             std::span<const uint32_t> controlRegisters, Report error, Report note)
    : profile_(profile), bus_(bus), registers_(registers), control_(controlRegisters), error_(std::move(error)),
      note_(std::move(note))
{
}

void DrawingEngine::AttachMemories()
{
    const Region *fb = nullptr, *lb = nullptr, *agp = nullptr;
    for (const Region& r : bus_.Regions()) {
        if (r.kind == RegionKind::FrameBuffer && !fb)
            fb = &r;
        else if (r.kind == RegionKind::LocalBuffer && !lb)
            lb = &r;
        else if (r.kind == RegionKind::AgpMemory && !agp)
            agp = &r;
    }
    frameBuffer_.Attach(fb);
    localBuffer_.Attach(lb);
    agp_.Attach(agp);
}

uint32_t DrawingEngine::TargetBytesPerPixel() const
{
    if (profile_.family == kFamilyVovezozi) {
        switch (Reg(TargetPixelSize)) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 4;
        case 4: return 3;
        default: return 0;
        }
    }
    // The RUZIZ 300SX takes its pixel size from the memory-control word, the others from
    // RuzizTargetPixelSize; both count 2 - k for the display's pixel-size code k.
    uint32_t code = profile_.deviceId == 1 ? Bits(control_[MemoryControl / 4], 1, 2) : Reg(RuzizTargetPixelSize);
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    case 0: return 4;
    case 0xfffffffe: return 3;
    default: return 0;
    }
}

// --- primitives --------------------------------------------------------------------------------

void DrawingEngine::Render(uint32_t command)
{
    host_.extraReported = false;
    if (!SetUp(command))
        return;
    if (p_.line) {
        // A line or point: SpanCount pixels, each a step of x and y on from the last.
        DrawLinePixels(0, p_.walk.spans);
        p_.lineBase = p_.walk.spans;
        FinishPrimitive();
        p_.continuable = true;
        return;
    }
    if (p_.source == FragmentSource::Host) {
        host_ = HostState{};
        host_.active = true;
        if (!StartHostSpan())
            FinishPrimitive();
        return;
    }
    DrawWalk();
    FinishPrimitive();
    p_.continuable = true;
}

bool DrawingEngine::SetUp(uint32_t command)
{
    // Built in place: a temporary and a copy of the whole record would cost more than the
    // set-up of a small primitive's units.
    std::destroy_at(&p_);
    std::construct_at(&p_);
    p_.command = {command};
    AttachMemories();
    p_.walkLimit = 64 * (uint64_t(frameBuffer_.Size()) + localBuffer_.Size()) + 0x10000; // and one line at least

    Walk& w = p_.walk;
    w.mainX = Fix16_16::FromRaw(Reg(MainEdgeX));
    w.mainStep = Fix16_16::FromRaw(Reg(MainEdgeStepX));
    w.sideX = Fix16_16::FromRaw(Reg(SideEdgeX));
    w.sideStep = Fix16_16::FromRaw(Reg(SideEdgeStepX));
    w.startY = Fix16_16::FromRaw(Reg(SpanStartY));
    w.stepY = Fix16_16::FromRaw(Reg(SpanStepY));
    w.spans = Reg(SpanCount);
    if (w.spans > kMaxSpans) {
        error_(p_.command.Describe() + ": SpanCount " + std::to_string(w.spans) + " is beyond the 16-bit scan-line range; " +
               std::to_string(kMaxSpans) + " lines drawn");
        w.spans = kMaxSpans;
    }

    fields::FrameBufferReadControl src{Reg(SourceReadControl)};
    fields::LogicOpControl logic{Reg(LogicOpControl)};
    p_.line = !p_.command.Area();
    if (p_.line) // lines and points take the 3D stage's colour
        p_.source = TextureEnabled() ? FragmentSource::Texture : FragmentSource::Flat;
    else if (p_.command.HostData())
        p_.source = FragmentSource::Host;
    else if (src.ReadEnable())
        p_.source = src.TexelFetch() ? FragmentSource::TexelFetch : FragmentSource::FrameBufferCopy;
    else if (p_.command.BlockMode())
        p_.source = FragmentSource::BlockFill;
    else if (logic.FillFromWriteData())
        p_.source = FragmentSource::FillData;
    else if (TextureEnabled())
        p_.source = FragmentSource::Texture;
    else
        p_.source = FragmentSource::Flat;

    p_.bpp = TargetBytesPerPixel();
    SetUpFrameBuffer();
    if (p_.source == FragmentSource::Host)
        p_.packing = p_.packed ? HostPacking::WordsPerSpan
                     : p_.command.BlockMode() ? HostPacking::PixelsPerWord : HostPacking::WordPerPixel;
    if (p_.source == FragmentSource::Texture)
        SetUpTexture();
    if (p_.source == FragmentSource::TexelFetch)
        SetUpFetch();
    SetUpLocalBuffer();

    fields::ScissorMode scissor{Reg(ScissorControl)};
    p_.userScissor = scissor.User();
    p_.extentScissor = scissor.Extent();
    fields::XYWord min{Reg(ScissorMinXY)}, max{Reg(ScissorMaxXY)}, extent{Reg(TargetExtent)};
    p_.clipX0 = min.X();
    p_.clipY0 = min.Y();
    p_.clipX1 = max.X();
    p_.clipY1 = max.Y();
    if (p_.extentScissor) {
        p_.clipX1 = p_.userScissor ? std::min(p_.clipX1, extent.X()) : extent.X();
        p_.clipY1 = p_.userScissor ? std::min(p_.clipY1, extent.Y()) : extent.Y();
        if (!p_.userScissor)
            p_.clipX0 = p_.clipY0 = 0;
    }
    SetUpShading();
    // Area stipple masks the 2D stage's area primitives (block fills among them) as it masks
    // the 3D stage's.
    p_.areaStipple = !p_.shade.on && p_.command.Area() && p_.shade.stipple;
    if (!p_.shade.on)
        ChooseRows();
    return true;
}

// Rows that need no per-pixel decision become row stores and moves: a fill value or plain
// copy, no logic op, every bit written, linear layouts, nothing for the local buffer.
void DrawingEngine::ChooseRows()
{
    p_.rows = RowKind::General;
    if (!p_.fbWrite || p_.lbWrite || p_.areaStipple || p_.dest.patched || p_.logic.Enable() || p_.writeMask != p_.pixelMask)
        return;
    switch (p_.source) {
    case FragmentSource::BlockFill: p_.rowValue = p_.blockColour; break;
    case FragmentSource::FillData: p_.rowValue = p_.fillData; break;
    case FragmentSource::Flat:
        if (p_.dither.Enable())
            return;
        p_.rowValue = p_.flatColour & p_.pixelMask;
        break;
    case FragmentSource::FrameBufferCopy:
        if (!p_.src.patched && !p_.sourceKeyTest)
            p_.rows = RowKind::Copy;
        return;
    default: return;
    }
    p_.rows = RowKind::Fill;
}

// Draws pixels [a, b) of line y as one row; false (nothing done) when part of the row or of
// its source lies outside memory, which the per-pixel path counts.
bool DrawingEngine::DrawRow(int32_t y, int32_t a, int32_t b)
{
    if (p_.userScissor || p_.extentScissor) {
        if (y < p_.clipY0 || y >= p_.clipY1)
            return true;
        a = std::max(a, p_.clipX0);
        b = std::min(b, p_.clipX1);
    }
    if (b <= a)
        return true;
    const uint32_t pixels = uint32_t(b - a);
    const uint32_t bytes = pixels * p_.bpp;
    const int64_t to = (p_.dest.base + int64_t(y) * p_.dest.pitch + a) * p_.bpp;
    if (!frameBuffer_.Holds(to, bytes))
        return false;
    if (p_.rows == RowKind::Fill) {
        frameBuffer_.Fill(to, pixels, p_.bpp, p_.rowValue);
    } else {
        // The line buffer reads the whole row before writing it: a move.
        const int64_t row = p_.src.base + int64_t(y) * p_.src.pitch;
        const int64_t from = ((p_.packed ? FirstPixelOfWord(row) - p_.align : row) + a) * p_.bpp;
        if (!frameBuffer_.Holds(from, bytes))
            return false;
        frameBuffer_.Move(to, from, bytes);
    }
    pixelsWritten_ += pixels;
    return true;
}

DrawingEngine::Span DrawingEngine::SpanAt(uint32_t index) const
{
    const Walk& w = p_.walk;
    Fix16_16 main = w.mainX.Advanced(w.mainStep, index);
    Fix16_16 side = w.sideX.Advanced(w.sideStep, index);
    Span s;
    s.y = w.startY.Advanced(w.stepY, index).Floor();
    // A span covers the pixels from the rounded left edge up to, not including, the rounded
    // right edge, walked from the main edge toward the side edge.
    s.forward = int32_t(main.raw) <= int32_t(side.raw);
    s.lo = std::min(main.Round(), side.Round());
    s.hi = std::max(main.Round(), side.Round());
    return s;
}

// The positions [x0, x1) of [lo, hi) on line y whose destination pixels can lie in the frame
// buffer; every position outside it lies outside. `first` gets the pixel offset of one that
// does not. In the patched layout a line's band of 32 rows starts at (y & ~31) * pitch and
// each 16-pixel column of it takes 512 pixels in order, so whole columns are cut.
std::pair<int64_t, int64_t> DrawingEngine::PositionsInMemory(int32_t y, int64_t lo, int64_t hi, int64_t& first) const
{
    const int64_t pixels = int64_t(frameBuffer_.Size() / p_.bpp);
    if (!p_.dest.patched) {
        const int64_t row = p_.dest.base + int64_t(y) * p_.dest.pitch;
        const int64_t x0 = std::max(lo, -row), x1 = std::min(hi, pixels - row);
        first = row + (x0 > lo || x1 <= x0 ? lo : x1);
        return {x0, x1};
    }
    const int64_t band = p_.dest.base + int64_t(y & ~31) * p_.dest.pitch;
    first = band;
    if (y < 0 || band >= pixels)
        return {lo, lo};
    int64_t x0 = std::max<int64_t>(lo, 0), x1 = hi;
    if (p_.dest.pitch)
        x1 = std::min<int64_t>(x1, p_.dest.pitch);
    x1 = std::min(x1, 16 * ((pixels - band + 511) / 512)); // columns starting inside memory
    if (band < 0)
        x0 = std::max(x0, 16 * (-band / 512)); // columns ending before memory
    return {x0, x1};
}

// The positions [x0, x1) of [lo, hi) on line y whose local-buffer words (and, without a fill
// value, source words) can lie in the local buffer; a superset in the patched layout, which
// moves words only within their block of 512.
std::pair<int64_t, int64_t> DrawingEngine::LocalBufferPositions(int32_t y, int64_t lo, int64_t hi) const
{
    const int64_t words = int64_t(localBuffer_.Size() / 4), row = int64_t(y) * p_.lbPitch;
    auto range = [&](int64_t shift) -> std::pair<int64_t, int64_t> {
        if (!p_.lbPatched)
            return {-(p_.lbBase + row + shift), words - (p_.lbBase + row + shift)};
        const int64_t first = std::max<int64_t>(0, -p_.lbBase - 511), last = std::min<int64_t>(UINT32_MAX, words - p_.lbBase + 511);
        return {first - row - shift, last + 1 - row - shift};
    };
    auto [x0, x1] = range(0);
    if (!p_.lbFill) {
        const auto [s0, s1] = range(p_.lbSourceOffset);
        x0 = std::max(x0, s0);
        x1 = std::min(x1, s1);
    }
    return {std::max(x0, lo), std::min(x1, hi)};
}

// The positions of [lo, hi) on line y that can write anything: scissored frame-buffer writes
// and writes outside both memories are passed over (the latter counted as dropped), so that a
// walk costs no more than the memory it can touch.
std::pair<int64_t, int64_t> DrawingEngine::WalkedPositions(int32_t y, int64_t lo, int64_t hi)
{
    int64_t fbLo = lo, fbHi = p_.fbWrite ? hi : lo;
    if (p_.userScissor || p_.extentScissor) {
        if (y < p_.clipY0 || y >= p_.clipY1)
            fbHi = fbLo;
        fbLo = std::max<int64_t>(fbLo, p_.clipX0);
        fbHi = std::min<int64_t>(fbHi, p_.clipX1);
    }
    int64_t x0 = INT64_MAX, x1 = INT64_MIN, first = 0;
    auto widen = [&](std::pair<int64_t, int64_t> r) {
        if (r.second > r.first) {
            x0 = std::min(x0, r.first);
            x1 = std::max(x1, r.second);
        }
    };
    if (fbHi > fbLo)
        widen(PositionsInMemory(y, fbLo, fbHi, first));
    if (p_.lbWrite)
        widen(LocalBufferPositions(y, lo, hi));
    if (x1 <= x0)
        x0 = x1 = lo;
    if (fbHi > fbLo) {
        const int64_t walked = std::max<int64_t>(0, std::min(fbHi, x1) - std::max(fbLo, x0));
        if (walked < fbHi - fbLo) {
            p_.droppedWrites += uint64_t(fbHi - fbLo - walked);
            p_.firstDropped = first;
        }
    }
    if (p_.lbWrite)
        p_.droppedDepth += uint64_t((hi - lo) - (x1 - x0));
    return {x0, x1};
}

// Lines that land on the same memory (a small pitch) could keep the chip busy for minutes: a
// primitive whose walk would touch its memories 64 times over is cut, by name, as is every
// primitive once a drawing limit set for the run is spent.
bool DrawingEngine::CutWalk(uint64_t positions, int32_t y)
{
    if (p_.cut)
        return false;
    p_.cut = true;
    const bool spent = positions > drawingBudget_;
    drawingBudget_ = spent ? 0 : drawingBudget_;
    error_(p_.command.Describe() + ": cut at scan line " + std::to_string(y) +
           (spent ? ": the drawing limit set for the run is spent" : ": the walk would touch its memories more than 64 times over"));
    return false;
}

void DrawingEngine::DrawSpan(uint32_t index, const Span& span)
{
    // The positions walked: pixels span.At(k) for k in [k0, k1), or in a packed walk the pixels
    // of the walked words that PackedSpanLimits lets through, in walk order.
    Span pixels = span;
    if (p_.packed) {
        if (!p_.fbWrite)
            return;
        pixels.lo = int32_t(std::max<int64_t>(FloorDiv(int64_t(span.lo) * 4 + p_.bpp - 1, p_.bpp), p_.limitLo));
        pixels.hi = int32_t(std::min<int64_t>(FloorDiv(int64_t(span.hi) * 4, p_.bpp), p_.limitHi));
        if (pixels.Width() <= 0)
            return;
    }
    const auto [x0, x1] = WalkedPositions(span.y, pixels.lo, pixels.hi);
    if (x1 <= x0)
        return;
    // Row stores count a sixteenth of a position a pixel, about what they cost.
    if (!WithinWalkLimit(p_.rows != RowKind::General ? uint64_t(x1 - x0 + 15) / 16 : uint64_t(x1 - x0), span.y))
        return;
    const int32_t k0 = int32_t(pixels.forward ? x0 - pixels.lo : pixels.hi - x1);
    const int32_t k1 = int32_t(pixels.forward ? x1 - pixels.lo : pixels.hi - x0);

    if (p_.rows != RowKind::General && k1 > k0 &&
        DrawRow(span.y, pixels.forward ? pixels.lo + k0 : pixels.hi - k1, pixels.forward ? pixels.lo + k1 : pixels.hi - k0))
        return;

    // Units that read memory read the whole span before any of its pixels is written, as a
    // line buffer would; between spans the walk order decides what an overlapping copy reads.
    bool readsMemory = p_.source == FragmentSource::FrameBufferCopy || p_.source == FragmentSource::TexelFetch ||
                       p_.source == FragmentSource::Texture || (p_.lbWrite && !p_.lbFill);
    if (!readsMemory) {
        for (int32_t k = k0; k < k1; ++k) {
            int32_t x = pixels.At(k);
            int64_t at;
            uint32_t value;
            if (p_.lbWrite && DepthFragment(x, span.y, at, value))
                localBuffer_.Store(at, 4, value);
            if (p_.fbWrite && Fragment(x, span.y, index, k, 0, at, value))
                WritePixel(at, value);
        }
        return;
    }
    lineBuffer_.clear();
    depthLine_.clear();
    for (int32_t k = k0; k < k1; ++k) {
        int32_t x = pixels.At(k);
        int64_t at;
        uint32_t value;
        if (p_.lbWrite && DepthFragment(x, span.y, at, value))
            depthLine_.push_back({at, value});
        if (p_.fbWrite && Fragment(x, span.y, index, k, 0, at, value))
            lineBuffer_.push_back({at, value});
    }
    for (const Pending& d : depthLine_)
        localBuffer_.Store(d.at, 4, d.value);
    for (const Pending& f : lineBuffer_)
        WritePixel(f.at, f.value);
}

bool DrawingEngine::StippledOut(int32_t x, int32_t y) const
{
    return p_.areaStipple && !((p_.shade.stippleRows[y & 7] >> (x & 7)) & 1u);
}

bool DrawingEngine::Scissored(int32_t x, int32_t y) const
{
    if (!p_.userScissor && !p_.extentScissor)
        return false;
    return x < p_.clipX0 || x >= p_.clipX1 || y < p_.clipY0 || y >= p_.clipY1;
}

void DrawingEngine::FinishPrimitive()
{
    host_.active = false;
    ReportDrops();
}

void DrawingEngine::ReportDrops()
{
    if (p_.droppedWrites)
        error_(p_.command.Describe() + ": " + std::to_string(p_.droppedWrites) +
               " pixel writes fell outside the frame buffer and were dropped (first at pixel offset " +
               std::to_string(p_.firstDropped) + ")");
    if (p_.droppedReads)
        error_(p_.command.Describe() + ": " + std::to_string(p_.droppedReads) + " " + SourceName(p_.source) +
               " reads fell outside memory and read as 0");
    if (p_.droppedDepth)
        error_(p_.command.Describe() + ": " + std::to_string(p_.droppedDepth) +
               (p_.shade.depth == DepthKind::Frame16 ? " depth-buffer accesses fell outside the frame buffer and were dropped"
                                                      : " local-buffer accesses fell outside the local buffer and were dropped"));
}

// --- host data -------------------------------------------------------------------------------

// Moves to the next span that needs host words; false when the primitive has none left.
bool DrawingEngine::StartHostSpan()
{
    for (; host_.span < p_.walk.spans; ++host_.span) {
        Span s = SpanAt(host_.span);
        if (s.Width() > 0) {
            host_.geometry = s;
            host_.step = 0;
            host_.words.clear();
            return true;
        }
    }
    return false;
}

void DrawingEngine::HostPixel(int32_t x, int32_t y, uint32_t raw)
{
    if (!p_.fbWrite || Scissored(x, y))
        return;
    int64_t byte;
    if (!DestAddress(x, y, byte)) {
        ++p_.droppedWrites;
        p_.firstDropped = byte / p_.bpp;
        return;
    }
    WritePixel(byte, raw);
}

void DrawingEngine::HostData(uint32_t word)
{
    if (!host_.active) {
        if (notes_ && !host_.extraReported)
            note_("host data long: HostPixelData " + Hex(word) + " arrived with no primitive waiting for it");
        host_.extraReported = true;
        return;
    }
    ++host_.received;
    const Span& s = host_.geometry;
    bool spanDone = false;
    switch (p_.packing) {
    case HostPacking::WordPerPixel: {
        int64_t at;
        uint32_t value;
        if (p_.fbWrite && Fragment(s.At(host_.step), s.y, host_.span, host_.step, word, at, value))
            WritePixel(at, value);
        spanDone = ++host_.step >= s.Width();
        break;
    }
    case HostPacking::PixelsPerWord: {
        // The span's words are counted from its main edge; their pixels are laid down from the
        // first pixel the user scissor lets through.
        uint32_t perWord = p_.bpp == 3 ? 1 : 4 / p_.bpp;
        uint32_t bits = 8 * p_.bpp;
        int32_t words = int32_t((uint32_t(s.Width()) + perWord - 1) / perWord);
        int32_t anchor = s.forward ? (p_.userScissor ? std::max(s.lo, p_.clipX0) : s.lo)
                                   : (p_.userScissor ? std::min(s.hi, p_.clipX1) : s.hi) - 1;
        for (uint32_t j = 0; j < perWord; ++j, ++host_.step) {
            int32_t x = s.forward ? anchor + host_.step : anchor - host_.step;
            uint32_t raw = bits == 32 ? word : (word >> (bits * j)) & ((1u << bits) - 1);
            if (x >= s.lo && x < s.hi)
                HostPixel(x, s.y, raw);
        }
        spanDone = host_.step >= words * int32_t(perWord);
        break;
    }
    case HostPacking::WordsPerSpan:
        host_.words.push_back(word);
        if (int32_t(host_.words.size()) >= s.Width()) {
            PackedHostSpan(s);
            spanDone = true;
        }
        break;
    }
    if (spanDone) {
        ++host_.span;
        if (!StartHostSpan())
            FinishPrimitive();
    }
}

void DrawingEngine::HostRun(const uint8_t* words, uint32_t count)
{
    for (uint32_t i = 0; i < count;) {
        if (uint32_t done = HostSegment(words + 4 * size_t(i), count - i)) {
            i += done;
            continue;
        }
        uint32_t word;
        std::memcpy(&word, words + 4 * size_t(i), 4);
        HostData(word);
        ++i;
    }
}

namespace {

// A run of host words converted and stored one pixel each, `step` bytes apart. Out of line, with
// the pixel narrowed to its own width before the store (the host is little-endian, as the frame
// buffer is), the words and the pixels in memories of their own, and built for the wider vector
// units too: so the forward loop vectorises.
template <uint32_t Bpp, typename Convert>
__attribute__((noinline)) ARVN_AVX2_CLONES void
StoreHostRun(const uint8_t* __restrict words, uint32_t count, uint8_t* __restrict to, ptrdiff_t step, uint32_t mask, Convert convert)
{
    if constexpr (Bpp != 3) {
        using Pixel = std::conditional_t<Bpp == 1, uint8_t, std::conditional_t<Bpp == 2, uint16_t, uint32_t>>;
        if (step > 0) {
            for (uint32_t j = 0; j < count; ++j) {
                uint32_t word;
                std::memcpy(&word, words + 4 * size_t(j), 4);
                const Pixel value = Pixel(convert(word) & mask);
                std::memcpy(to + Bpp * size_t(j), &value, Bpp);
            }
            return;
        }
    }
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t word;
        std::memcpy(&word, words + 4 * size_t(j), 4);
        const uint32_t value = convert(word) & mask;
        std::memcpy(to + step * ptrdiff_t(j), &value, Bpp);
    }
}

} // namespace

template <uint32_t Bpp, typename Convert>
void DrawingEngine::HostRow(const uint8_t* words, uint32_t count, int64_t byte, int64_t stride, Convert convert)
{
    StoreHostRun<Bpp>(words, count, frameBuffer_.At(byte), stride > 0 ? ptrdiff_t(Bpp) : -ptrdiff_t(Bpp), p_.pixelMask,
                      convert);
}

template <typename Convert>
void DrawingEngine::HostRows(const uint8_t* words, uint32_t count, int64_t byte, int64_t stride, Convert convert)
{
    switch (p_.bpp) {
    case 1: HostRow<1>(words, count, byte, stride, convert); break;
    case 2: HostRow<2>(words, count, byte, stride, convert); break;
    case 3: HostRow<3>(words, count, byte, stride, convert); break;
    default: HostRow<4>(words, count, byte, stride, convert); break;
    }
}

// One pixel a word, from the current position to the end of the span or of the run, as
// HostData would draw them, when nothing but the value and the address varies per pixel: a
// patched destination, or a linear one wholly inside the frame buffer; no scissor, logic op or
// write mask. 0 when the words must go one at a time.
uint32_t DrawingEngine::HostSegment(const uint8_t* words, uint32_t count)
{
    if (!host_.active || p_.packing != HostPacking::WordPerPixel || !p_.fbWrite || p_.source != FragmentSource::Host ||
        p_.userScissor || p_.extentScissor || p_.logic.Enable() || p_.writeMask != p_.pixelMask)
        return 0;
    const Span& s = host_.geometry;
    const uint32_t n = std::min(count, uint32_t(s.Width() - host_.step));
    if (p_.dest.patched) {
        // Each pixel's address is its own; outside ones are dropped as Fragment drops them.
        for (uint32_t j = 0; j < n; ++j) {
            int64_t byte;
            if (!DestAddress(s.At(host_.step + int32_t(j)), s.y, byte)) {
                ++p_.droppedWrites;
                p_.firstDropped = byte / p_.bpp;
                continue;
            }
            uint32_t word;
            std::memcpy(&word, words + 4 * size_t(j), 4);
            frameBuffer_.Store(byte, p_.bpp, HostValue(word) & p_.pixelMask);
            ++pixelsWritten_;
        }
        return EndHostSegment(n);
    }
    const int32_t x0 = s.At(host_.step), x1 = s.At(host_.step + int32_t(n) - 1);
    const int64_t row = p_.dest.base + int64_t(s.y) * p_.dest.pitch;
    const int64_t lo = (row + std::min(x0, x1)) * p_.bpp, first = (row + x0) * p_.bpp;
    if (n == 0 || !frameBuffer_.Holds(lo, n * p_.bpp))
        return 0;
    const int64_t stride = s.forward ? int64_t(p_.bpp) : -int64_t(p_.bpp);
    // The conversion HostValue makes, with the common formats known inside the loop.
    const auto packAs = [&](auto format) {
        HostRows(words, n, first, stride, [](uint32_t w) { return Pack(decltype(format)::value, FromArgb(w)); });
    };
    using F = ColourFormat;
    if (!p_.dither.Enable())
        HostRows(words, n, first, stride, [](uint32_t w) { return w; });
    else if (p_.dither.RedLowInput())
        HostRows(words, n, first, stride, [this](uint32_t w) { return HostValue(w); });
    else if (p_.output == F::Rgb565)
        packAs(std::integral_constant<F, F::Rgb565>{});
    else if (p_.output == F::Argb1555)
        packAs(std::integral_constant<F, F::Argb1555>{});
    else if (p_.output == F::Argb4444)
        packAs(std::integral_constant<F, F::Argb4444>{});
    else if (p_.output == F::Argb8888)
        packAs(std::integral_constant<F, F::Argb8888>{});
    else
        HostRows(words, n, first, stride, [this](uint32_t w) { return HostValue(w); });
    pixelsWritten_ += n;
    return EndHostSegment(n);
}

uint32_t DrawingEngine::EndHostSegment(uint32_t n)
{
    host_.received += n;
    host_.step += int32_t(n);
    if (host_.step >= host_.geometry.Width()) {
        ++host_.span;
        if (!StartHostSpan())
            FinishPrimitive();
    }
    return n;
}

void DrawingEngine::HostCutShort(uint32_t tag)
{
    if (notes_)
        note_("host data short: " + p_.command.Describe() + " was still waiting for HostPixelData (span " +
              std::to_string(host_.span) + " of " + std::to_string(p_.walk.spans) + ", " +
              std::to_string(host_.received) + " words received) when " + TagName(tag) + " arrived; the primitive ends there");
    FinishPrimitive();
}

} // namespace board
