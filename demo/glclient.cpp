#include "demo/glclient.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/board/bus.h"
#include "platform/board/records.h"
#include "platform/board/registers.h"
#include "platform/win32/module.h"

using namespace board;

namespace {

// The exports as the OpenGL driver declares them.
struct Exports {
    int32_t (*GetInfo)(uint32_t, uint32_t);
    int32_t (*GetDriverLock)(uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*FreeDriverLock)(uint32_t, uint32_t);
    int32_t (*GetDMABuffer)(uint32_t, uint32_t);
    int32_t (*FreeDMABuffer)(uint32_t, uint32_t);
    int32_t (*StartDMA)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*WaitForDMA)(uint32_t);
    int32_t (*CreateContext)(uint32_t, uint32_t);
    int32_t (*DeleteContext)(uint32_t, uint32_t);
} arvn;

template <typename F> bool Take(win32::HMODULE module, const char* name, F* out)
{
    *out = reinterpret_cast<F>(win32::GetProcAddress(module, name));
    return *out != nullptr;
}

bool Resolve()
{
    const win32::HMODULE m = win32::GetModuleHandle("ARVN32");
    return m && Take(m, "ARVN_GetInfo", &arvn.GetInfo) && Take(m, "ARVN_GetDriverLock", &arvn.GetDriverLock) &&
           Take(m, "ARVN_FreeDriverLock", &arvn.FreeDriverLock) && Take(m, "ARVN_GetDMABuffer", &arvn.GetDMABuffer) &&
           Take(m, "ARVN_FreeDMABuffer", &arvn.FreeDMABuffer) && Take(m, "ARVN_StartDMA", &arvn.StartDMA) &&
           Take(m, "ARVN_WaitForDMA", &arvn.WaitForDMA) && Take(m, "ARVN_CreateContext", &arvn.CreateContext) &&
           Take(m, "ARVN_DeleteContext", &arvn.DeleteContext);
}

constexpr uint32_t kInfoWords = 16;     // the information record, size 64
constexpr uint32_t kDmaInfo = 4 * kInfoWords;
constexpr uint32_t kInfoDepthWordBits = 0x1c / 4;

// A region of the driver lock: taken on construction, given back at the end of the scope.
class DriverLock {
public:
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
    if (context_ >= 0)
        return true;
    Bus& bus = SystemBus();
    bus.Write32(records_, 4 * kInfoWords);
    arvn.GetInfo(driverData_, records_);
    if (bus.Read32(records_) == 0)
        return Fail("no chip information");
    vovezozi_ = bus.Read32(records_ + 4 * kInfoDepthWordBits) == 16;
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
    if (4 * words.size() > bufferBytes_)
        return Fail("the DMA buffer is too small");
    std::span<uint8_t> into = SystemBus().Span(bufferLinear_, uint32_t(4 * words.size()));
    std::memcpy(into.data(), words.data(), into.size());

    DriverLock lock(driverData_);
    if (!lock.Held())
        return Fail("the driver lock was refused");
    if (arvn.StartDMA(driverData_, uint32_t(context_), uint32_t(words.size()), bufferPhysical_, 0, 0) != 0)
        return Fail("the transfer did not start");
    arvn.WaitForDMA(driverData_);
    return true;
}

void GlClient::Finish()
{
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
    const bool drawn = Start() && Draw(strip);
    Finish();
    return drawn;
}
