/*
 * Implements a reference-counted DirectDraw object whose only lasting effect is a change of screen
 * mode. DirectDrawCreate hands out the object with one reference. SetCooperativeLevel must select
 * the exclusive full-screen level for a real window before SetDisplayMode will pass a request to
 * SetScreenMode and record it. A file-level counter tracks the objects that have not yet been
 * released, and detail::DirectDrawFailure can name one step to force it to fail.
 */
#include "platform/win32/ddraw_app.h"

#include <string>

#include "platform/win32/display.h"
#include "platform/win32/scheduler.h"

namespace win32 {

namespace {

// Raised by each construction and lowered just before the delete in Release, so it reads 0 once
// every object has been released.
uint32_t live = 0;

bool Fails(const char* step) { return detail::DirectDrawFailure() == step; }

class DirectDrawObject final : public IDirectDraw2 {
public:
    DirectDrawObject() { ++live; }

    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        PlatformCall();
        if (!object)
            return DDERR_INVALIDPARAMS;
        *object = nullptr;
        if (Fails("query") || !(IsEqualIID(iid, IID_IDirectDraw2) || IsEqualIID(iid, IID_IDirectDraw)))
            return DDERR_NOINTERFACE;
        *object = static_cast<IDirectDraw2*>(this);
        AddRef();
        return DD_OK;
    }

    ULONG AddRef() override { return ++references_; }

    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            --live;
            delete this;
        }
        return left;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        PlatformCall();
        if (Fails("cooperative"))
            return DDERR_GENERIC;
        // Both bits are needed. DDSCL_EXCLUSIVE alone is neither exclusive nor equal to
        // DDSCL_NORMAL, so it fails with DDERR_INVALIDPARAMS.
        const bool exclusive = (flags & (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) == (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        if (exclusive ? !IsWindow(window) : flags != DDSCL_NORMAL)
            return DDERR_INVALIDPARAMS;
        exclusive_ = exclusive;
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel, DWORD refreshRate, DWORD /*flags*/) override
    {
        PlatformCall();
        if (Fails("mode"))
            return DDERR_GENERIC;
        if (!exclusive_)
            return DDERR_NOEXCLUSIVEMODE;
        const HRESULT result =
            SetScreenMode({width, height, bitsPerPixel, refreshRate}) ? DD_OK : DDERR_INVALIDMODE;
        RecordDisplayRequest("ddraw SetDisplayMode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                             std::to_string(bitsPerPixel) + (result == DD_OK ? " -> DD_OK" : " -> DDERR_INVALIDMODE"));
        return result;
    }

private:
    ~DirectDrawObject() = default;
    ULONG references_ = 1;
    bool exclusive_ = false;
};

} // namespace

HRESULT DirectDrawCreate(const IID* device, IDirectDraw** object, void* outer)
{
    PlatformCall();
    // A non-null device guid or outer object is refused before *object is cleared.
    if (!object || outer || device)
        return DDERR_INVALIDPARAMS;
    *object = nullptr;
    if (Fails("create"))
        return DDERR_GENERIC;
    *object = new DirectDrawObject;
    return DD_OK;
}

uint32_t LiveDirectDrawObjects() { return live; }

} // namespace win32
