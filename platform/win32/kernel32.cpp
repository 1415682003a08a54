#include "platform/win32/kernel32.h"

#include <cstring>
#include <stdexcept>

#include "platform/win32/module.h"
#include "platform/win32/win16lock.h"

namespace win32 {

namespace {

// Code addresses of the three routines inside the image.
constexpr uint32_t kGetWin16LockCode = 0x800;
constexpr uint32_t kEnterSysLevelCode = 0x810;
constexpr uint32_t kLeaveSysLevelCode = 0x820;
constexpr uint32_t kModuleName = 0x240;
constexpr uint32_t kLockAddress = kKernel32Base + kK32Win16Lock;

bool lockHidden = false;

void GetWin16Lock(uint32_t* lockAddress)
{
    if (lockAddress)
        *lockAddress = lockHidden ? 0 : kLockAddress;
}

// A lock address other than the Win16 lock's names no lock this stand-in keeps.
void EnterSysLevel(uint32_t lockAddress)
{
    if (lockAddress == kLockAddress)
        EnterWin16Lock();
}

void LeaveSysLevel(uint32_t lockAddress)
{
    if (lockAddress == kLockAddress)
        LeaveWin16Lock();
}

template <typename F> FARPROC Proc(F f) { return reinterpret_cast<FARPROC>(f); }

const ModuleExport kExports[] = {
    {"GetWin16Lock", Proc(&GetWin16Lock), kOrdinalGetWin16Lock},
    {"EnterSysLevel", Proc(&EnterSysLevel), kOrdinalEnterSysLevel},
    {"LeaveSysLevel", Proc(&LeaveSysLevel), kOrdinalLeaveSysLevel},
};

// Whoever calls through an address in the image's function table resolves it here.
const ModuleEntry kEntries[] = {
    {kKernel32Base + kGetWin16LockCode, "GetWin16Lock", Proc(&GetWin16Lock)},
    {kKernel32Base + kEnterSysLevelCode, "EnterSysLevel", Proc(&EnterSysLevel)},
    {kKernel32Base + kLeaveSysLevelCode, "LeaveSysLevel", Proc(&LeaveSysLevel)},
};

const ModuleImage kImage = {"KERNEL32.DLL", nullptr, nullptr, kExports, kEntries};

class ImageWriter {
public:
    explicit ImageWriter(std::span<uint8_t> bytes) : bytes_(bytes) {}
    void U16(uint32_t at, uint16_t v) { std::memcpy(bytes_.data() + at, &v, 2); }
    void U32(uint32_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
    void Text(uint32_t at, const char* text) { std::memcpy(bytes_.data() + at, text, std::strlen(text) + 1); }

private:
    std::span<uint8_t> bytes_;
};

} // namespace

void InstallKernel32(std::span<uint8_t> image)
{
    if (image.size() < kKernel32ImageBytes)
        throw std::invalid_argument("KERNEL32 needs its whole image");
    std::memset(image.data(), 0, kKernel32ImageBytes);
    ImageWriter w(image);
    w.U16(0x00, 0x5a4d); // "MZ"
    w.U32(0x3c, kK32PeHeader);
    w.U32(kK32PeHeader, 0x00004550); // "PE\0\0"
    // File header: a 386 DLL with a 224-byte optional header and no sections of interest.
    const uint32_t file = kK32PeHeader + 4;
    w.U16(file + 0x00, 0x014c);
    w.U16(file + 0x10, 0x00e0);
    w.U16(file + 0x12, 0x2102);
    const uint32_t optional = file + 20;
    w.U16(optional + 0x00, 0x010b);
    w.U32(optional + 0x1c, kKernel32Base);
    w.U32(optional + 0x38, kKernel32ImageBytes);
    w.U32(optional + 0x5c, 16);                         // data directories
    w.U32(optional + 0x60, kK32ExportDirectory);        // export directory RVA
    w.U32(optional + 0x64, kK32FunctionTable + 4 * kK32FunctionCount - kK32ExportDirectory);
    // Export directory: ordinals from 1, exported by ordinal only.
    w.U32(kK32ExportDirectory + 0x0c, kModuleName);
    w.U32(kK32ExportDirectory + 0x10, 1);
    w.U32(kK32ExportFunctionCount, kK32FunctionCount);
    w.U32(kK32ExportDirectory + 0x1c, kK32FunctionTable);
    w.Text(kModuleName, "KERNEL32.dll");
    w.U32(kK32FunctionTable + 4 * (kOrdinalGetWin16Lock - 1), kGetWin16LockCode);
    w.U32(kK32FunctionTable + 4 * (kOrdinalEnterSysLevel - 1), kEnterSysLevelCode);
    w.U32(kK32FunctionTable + 4 * (kOrdinalLeaveSysLevel - 1), kLeaveSysLevelCode);
    for (uint32_t code : {kGetWin16LockCode, kEnterSysLevelCode, kLeaveSysLevelCode})
        image[code] = 0xc3; // each routine's first instruction returns
    lockHidden = false;
    ResetWin16Lock();
    RegisterSystemModule(kImage, kKernel32Base);
}

void RemoveKernel32() { UnregisterSystemModule(kImage); }

void SetWin16LockHidden(bool hidden) { lockHidden = hidden; }

} // namespace win32
