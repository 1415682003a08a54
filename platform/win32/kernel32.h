// KERNEL32 as a driver finds it: an image in the machine's memory with its MZ and PE headers and
// an export directory, whose ordinals 93, 97 and 98 hand out the Win16 lock's address, take the
// lock and release it. The board lays the image out in its memory and registers the module.
#pragma once

#include <cstdint>
#include <span>

namespace win32 {

inline constexpr uint32_t kKernel32Base = 0xbff70000;
inline constexpr uint32_t kKernel32ImageBytes = 0x1000;

// Where things sit in the image, for tests that damage it.
inline constexpr uint32_t kK32PeHeader = 0x80;
inline constexpr uint32_t kK32ExportDirectory = 0x200;
inline constexpr uint32_t kK32ExportFunctionCount = kK32ExportDirectory + 0x14;
inline constexpr uint32_t kK32FunctionTable = 0x260;
inline constexpr uint32_t kK32Win16Lock = 0x400; // the lock's own record
inline constexpr uint32_t kK32FunctionCount = 98;

inline constexpr uint16_t kOrdinalGetWin16Lock = 93;
inline constexpr uint16_t kOrdinalEnterSysLevel = 97;
inline constexpr uint16_t kOrdinalLeaveSysLevel = 98;

// The routines behind the ordinals.
using GetWin16LockRoutine = void (*)(uint32_t* lockAddress);
using SysLevelRoutine = void (*)(uint32_t lockAddress);

// Writes the image into `image` (kKernel32ImageBytes, the memory at kKernel32Base) and makes
// the module present in every process; the Win16 lock starts free.
void InstallKernel32(std::span<uint8_t> image);
// The module is gone (also how a test makes it missing).
void RemoveKernel32();
// true: ordinal 93 hands out 0 instead of the lock's address.
void SetWin16LockHidden(bool hidden);

} // namespace win32
