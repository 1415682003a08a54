/*
 * A client of the ARVN32 driver that reaches it only through exports looked up by name. It draws a
 * filled strip by sending a register list over DMA in a hardware context of its own. GlClient's
 * Start reads the chip information and takes a DMA buffer and a context. Draw writes tag/value
 * pairs into the buffer and starts the transfer. Finish gives the buffer and context back. The
 * buffer, context and transfer calls are made under the driver lock. ServiceListing uses the same
 * exports' diagnostic services to print context lists, render states and register dumps.
 */
#include "demo/glclient.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/board/bus.h"
#include "platform/board/d3d_runtime.h"
#include "platform/board/records.h"
#include "platform/board/registers.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

// The exports as the OpenGL driver declares them.
struct Exports {
    // arvn is the one set of pointers, filled by Resolve and shared by every GlClient and by
    // ServiceListing.
    int32_t (*GetInfo)(uint32_t, uint32_t);
    int32_t (*GetDriverLock)(uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*FreeDriverLock)(uint32_t, uint32_t);
    int32_t (*GetDMABuffer)(uint32_t, uint32_t);
    int32_t (*FreeDMABuffer)(uint32_t, uint32_t);
    int32_t (*StartDMA)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*WaitForDMA)(uint32_t);
    int32_t (*CreateContext)(uint32_t, uint32_t);
    int32_t (*DeleteContext)(uint32_t, uint32_t);
    int32_t (*Service)(uint32_t, uint32_t, uint32_t);
    int32_t (*DebugHelp)(uint32_t);
} arvn;

template <typename F> bool Take(win32::HMODULE module, const char* name, F* out)
{
    *out = reinterpret_cast<F>(win32::GetProcAddress(module, name));
    return *out != nullptr;
}

// The && chain stops at the first missing export, so a false result can leave the earlier pointers
// set.
bool Resolve()
{
    const win32::HMODULE m = win32::GetModuleHandle("ARVN32");
    return m && Take(m, "ARVN_GetInfo", &arvn.GetInfo) && Take(m, "ARVN_GetDriverLock", &arvn.GetDriverLock) &&
           Take(m, "ARVN_FreeDriverLock", &arvn.FreeDriverLock) && Take(m, "ARVN_GetDMABuffer", &arvn.GetDMABuffer) &&
           Take(m, "ARVN_FreeDMABuffer", &arvn.FreeDMABuffer) && Take(m, "ARVN_StartDMA", &arvn.StartDMA) &&
           Take(m, "ARVN_WaitForDMA", &arvn.WaitForDMA) && Take(m, "ARVN_CreateContext", &arvn.CreateContext) &&
           Take(m, "ARVN_DeleteContext", &arvn.DeleteContext) && Take(m, "ARVN_Service", &arvn.Service) &&
           Take(m, "ARVN_DebugHelp", &arvn.DebugHelp);
}

// The records block holds the info record in bytes 0 to 63. The DMA descriptor follows from byte
// 64: size, linear address, physical address, then a value handed to CreateContext.
constexpr uint32_t kInfoWords = 16;     // the information record, size 64
constexpr uint32_t kDmaInfo = 4 * kInfoWords;
// Word 7, byte 0x1c, of the info record; Start sets vovezozi_ when it holds 16.
constexpr uint32_t kInfoDepthWordBits = 0x1c / 4;

// A region of the driver lock: taken on construction, given back at the end of the scope.
class DriverLock {
public:
    // The lock is held only when GetDriverLock answers 0; with copying deleted it is given back at
    // most once.
    explicit DriverLock(uint32_t dd) : dd_(dd), held_(arvn.GetDriverLock(dd, 0, 0, 0) == 0) {}
    ~DriverLock()
    {
        if (held_)
            arvn.FreeDriverLock(dd_, 0);
    }
    DriverLock(const DriverLock&) = delete;
    DriverLock& operator=(const DriverLock&) = delete;
    bool Held() const { return held_; }

private:
    uint32_t dd_;
    bool held_;
};

} // namespace

GlClient::GlClient(uint32_t driverData, uint32_t records) : driverData_(driverData), records_(records)
{
    // A zero for either address leaves the client unresolved without looking up the exports.
    resolved_ = driverData != 0 && records != 0 && Resolve();
}

GlClient::~GlClient() { Finish(); }

bool GlClient::Fail(const char* what)
{
    failure_ = what;
    return false;
}

bool GlClient::Start()
{
    if (!resolved_)
        return Fail("ARVN32's exports are not there");
    // A held context makes Start a no-op, which lets Draw call it on demand.
    if (context_ >= 0)
        return true;
    Bus& bus = SystemBus();
    // Word 0 is set to the record size, 64, before GetInfo; a zero there afterwards means no
    // information.
    bus.Write32(records_, 4 * kInfoWords);
    arvn.GetInfo(driverData_, records_);
    if (bus.Read32(records_) == 0)
        return Fail("no chip information");
    vovezozi_ = bus.Read32(records_ + 4 * kInfoDepthWordBits) == 16;
    // The lock covers taking both the buffer and the context, and it is released on every return
    // from Start.
    DriverLock lock(driverData_);
    if (!lock.Held())
        return Fail("the driver lock was refused");
    buffer_ = arvn.GetDMABuffer(driverData_, records_ + kDmaInfo);
    if (buffer_ < 0)
        return Fail("no DMA buffer");
    bufferBytes_ = bus.Read32(records_ + kDmaInfo);
    bufferLinear_ = bus.Read32(records_ + kDmaInfo + 4);
    bufferPhysical_ = bus.Read32(records_ + kDmaInfo + 8);
    context_ = arvn.CreateContext(driverData_, bus.Read32(records_ + kDmaInfo + 12));
    // The buffer is given back at once, so a failed Start leaves nothing held.
    if (context_ < 0) {
        arvn.FreeDMABuffer(driverData_, uint32_t(buffer_));
        buffer_ = -1;
        return Fail("no hardware context");
    }
    return true;
}

bool GlClient::Draw(const GlStrip& strip)
{
    if (context_ < 0 && !Start())
        return false;
    const DriverData& dd = SystemBus().Record<DriverData>(driverData_);
    // The fill value is repeated to fill 32 bits: at 16 bits 0xf800 becomes 0xf800f800, at 8 bits
    // 0x12 becomes 0x12121212. Edges and the start line go as 16.16 fixed point, so a right edge
    // of 800 is sent as 0x3200000.
    const uint32_t pattern = dd.PixelSize == kPixel16 ? (strip.pixel & 0xffff) * 0x10001u
                             : dd.PixelSize == kPixel8 ? (strip.pixel & 0xff) * 0x01010101u
                                                       : strip.pixel;
    // The context starts from whatever the chip held when it was made: the strip sets every
    // unit it passes through.
    std::vector<uint32_t> words = {
        TargetPixelOffset, 0,
        ScissorControl, 0,
        DepthTestControl, 0,
        DepthWriteControl, 0,
        BlendControl, 0,
        DitherControl, 0,
        ChromaTestControl, 0,
        DestWriteControl, 1,
        PixelWriteMask, 0xffffffff,
        FillWriteData, pattern,
        SourceReadControl, dd.ScreenPPCode,
        LogicOpControl, 0x20,
        DestWindowBase, strip.targetOffset,
        MainEdgeX, uint32_t(strip.rect.left) << 16,
        SideEdgeX, uint32_t(strip.rect.right) << 16,
        SpanStartY, uint32_t(strip.rect.top) << 16,
        SpanStepY, 0x10000,
        SpanCount, uint32_t(strip.rect.bottom - strip.rect.top),
    };
    if (vovezozi_)
        words.insert(words.end(), {TargetPixelSize, dd.PixelSize});
    words.insert(words.end(), {RenderCommand, dd.FillRenderBits & ~8u, LogicOpControl, 0});
    // The base list is 18 pairs, 36 words. The command adds 4 words and the pixel size 2 more, so
    // 168 bytes at most must fit in the buffer.
    if (4 * words.size() > bufferBytes_)
        return Fail("the DMA buffer is too small");
    // The words are written through the buffer's linear address, while the chip is given its
    // physical one.
    std::span<uint8_t> into = SystemBus().Span(bufferLinear_, uint32_t(4 * words.size()));
    std::memcpy(into.data(), words.data(), into.size());

    DriverLock lock(driverData_);
    if (!lock.Held())
        return Fail("the driver lock was refused");
    // The count is in words, not pairs. The wait runs while the lock is still held.
    if (arvn.StartDMA(driverData_, uint32_t(context_), uint32_t(words.size()), bufferPhysical_, 0, 0) != 0)
        return Fail("the transfer did not start");
    arvn.WaitForDMA(driverData_);
    return true;
}

void GlClient::Finish()
{
    // After a Finish both are -1, so a second call, such as the destructor's, returns here.
    if (!resolved_ || (buffer_ < 0 && context_ < 0))
        return;
    DriverLock lock(driverData_);
    if (context_ >= 0)
        arvn.DeleteContext(driverData_, uint32_t(context_));
    if (buffer_ >= 0)
        arvn.FreeDMABuffer(driverData_, uint32_t(buffer_));
    context_ = buffer_ = -1;
}

bool GlClient::Frame(const GlStrip& strip)
{
    // Finish runs even when Start or Draw failed.
    const bool drawn = Start() && Draw(strip);
    Finish();
    return drawn;
}

std::string PlayGlClient(Board& board, uint32_t buffer, uint32_t pixel, bool* ok)
{
    const uint32_t dd = board.Display().DriverDataAddress();
    // This is 256 bytes, the 64 words the client's records take.
    const uint32_t records = board.Shared().Allocate(256);
    const DriverData& data = board.Data();
    const uint32_t bytesPerPixel = data.PixelSize == kPixel32 ? 4 : data.PixelSize == kPixel16 ? 2 : 1;
    const GlStrip strip{(buffer - data.FrameBufferBase) / bytesPerPixel, {0, 0, int32_t(data.ScreenWidth), 8}, pixel};
    std::string line;
    {
        GlClient gl(dd, records);
        *ok = gl.Start() && gl.Draw(strip);
        // The context is read before Finish, which resets it to -1.
        const int32_t context = gl.Context();
        gl.Finish();
        line = *ok ? "OpenGL client: banner strip by DMA in hardware context " + std::to_string(context)
                   : "OpenGL client FAILED: " + gl.Failure();
    }
    board.Shared().Free(records);
    return line;
}

namespace {

// Shared memory for the requests' records, given back at the end.
class Scratch {
public:
    explicit Scratch(Board& board) : board_(board) {}
    ~Scratch()
    {
        for (uint32_t a : blocks_)
            board_.Shared().Free(a);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t Words(uint32_t n)
    {
        blocks_.push_back(board_.Shared().Allocate(4 * n));
        return blocks_.back();
    }
    // At returns a reference into the bus, so the same call reads an answer word or writes a
    // request word.
    uint32_t& At(uint32_t address, uint32_t word) { return board_.GetBus().Record<uint32_t>(address + 4 * word); }

private:
    Board& board_;
    std::vector<uint32_t> blocks_;
};

const char* KindName(uint32_t kind)
{
    switch (kind) {
    case 0: return "DirectDraw";
    case 1: return "Direct3D";
    case 3: return "display driver";
    default: return "other";
    }
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The first few named registers of a {i, value} dump that are not 0, as "name=value".
std::string NamedRegisters(Scratch& s, uint32_t pairs, uint32_t count, uint32_t firstTag)
{
    constexpr uint32_t kShown = 10;
    std::string out;
    uint32_t shown = 0, more = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Each pair is an index then a value, and the tag is firstTag plus the index. With 13
        // non-zero named pairs, ten are printed, then " and 3 more".
        const uint32_t tag = firstTag + s.At(pairs, 2 * i), value = s.At(pairs, 2 * i + 1);
        if (value == 0 || !TagIsNamed(tag))
            continue;
        if (shown++ < kShown)
            out += " " + TagName(tag) + "=" + Hex(value);
        else
            ++more;
    }
    return more ? out + " and " + std::to_string(more) + " more" : out;
}

} // namespace

std::string ServiceListing(Board& board, DirectDrawRuntime& ddraw, DDSurface* target)
{
    if (!Resolve())
        return "\n  service listing: ARVN32's exports are not there";
    Direct3DRuntime d3d(ddraw);
    uint32_t handle = 0;
    if (d3d.CreateDevice(target, nullptr, &handle) != DD_OK)
        return "\n  service listing: no Direct3D context";
    const D3DSTATE states[] = {{D3DRENDERSTATE_FOGCOLOR, 0x00336699}, {D3DRENDERSTATE_SHADEMODE, 2}};
    const HRESULT stated = d3d.RenderState(handle, states);

    Scratch s(board);
    // out holds 1024 words, enough for the largest answer below, 0x1f0 pairs or 992 words.
    const uint32_t in = s.Words(5), out = s.Words(1024);
    std::string text = "\n  service listing (Direct3DHAL.AdvancedDebug):";
    if (arvn.Service(4, in, out) != 0)
        return text + " the services are refused";
    // Service 4 answers the slot count in out word 0. Service 5 reads it from request word 4 and
    // answers three words a slot: kind, then slot.
    const uint32_t slots = s.At(out, 0);
    s.At(in, 4) = slots;
    text += "\n    hardware contexts (" + std::to_string(slots) + "):";
    // The value 0xffff means no Direct3D slot was found, and the register dump below is then
    // skipped.
    uint32_t direct3d = 0xffff;
    if (arvn.Service(5, in, out) == 0)
        for (uint32_t i = 0; i < slots; ++i) {
            const uint32_t kind = s.At(out, 3 * i), slot = s.At(out, 3 * i + 1);
            text += " " + std::to_string(slot) + " " + KindName(kind) + ",";
            if (kind == 1)
                direct3d = slot;
        }
    // This drops the comma after the final entry.
    text.pop_back();
    // Service 6 answers the Direct3D context count, and service 7 answers two words an entry, the
    // handle second.
    arvn.Service(6, in, out);
    const uint32_t listed = s.At(out, 0);
    s.At(in, 4) = listed;
    text += "\n    Direct3D contexts (" + std::to_string(listed) + "):";
    if (arvn.Service(7, in, out) == 0)
        for (uint32_t i = 0; i < listed; ++i)
            text += " handle " + std::to_string(s.At(out, 2 * i + 1));
    // Service 8 reads the handle from word 4 and answers 128 render-state words. Only the non-zero
    // ones are printed.
    s.At(in, 0) = 0;
    s.At(in, 4) = handle;
    if (arvn.Service(8, in, out) == 0) {
        text += "\n    render states of handle " + std::to_string(handle) + " (not 0)" +
                (stated == DD_OK ? "" : ", the two set refused " + Hex(uint32_t(stated))) + ":";
        for (uint32_t i = 0; i < 128; ++i)
            if (s.At(out, i) != 0)
                text += " " + std::to_string(i) + "=" + Hex(s.At(out, i));
    }
    // Direct3D's hardware context as the service reads it, DirectDraw's through the request.
    constexpr uint32_t kDumpTags = 0x1f0;
    s.At(in, 1) = kDumpTags;
    s.At(in, 2) = 0;
    s.At(in, 3) = direct3d;
    if (direct3d != 0xffff && arvn.Service(0, in, out) == 0)
        text += "\n    registers of hardware context " + std::to_string(direct3d) + ":" + NamedRegisters(s, out, kDumpTags, 0);
    // DebugHelp takes one block: word 1 is 1, word 2 the context, word 3 where to write the pairs,
    // and word 4 their count.
    const uint32_t request = s.Words(6);
    s.At(request, 1) = 1;
    s.At(request, 2) = kDirectDrawContext;
    s.At(request, 3) = out;
    s.At(request, 4) = kDumpTags;
    if (arvn.DebugHelp(request) == 0)
        text += "\n    registers of hardware context 5 (diagnostic request):" + NamedRegisters(s, out, kDumpTags, 0);
    d3d.DestroyDevice(handle);
    return text;
}
