// The driver's options: string values of decimal numbers under
// HKLM\SOFTWARE\<registry name>\DirectX, read with one rule each.
#pragma once

#include <cstdint>

#include "ddraw/src/driver.h"

enum OptionRule : uint32_t {
    RuleIsOne,     // on only when read and exactly 1
    RuleNonZero,   // on when read and not 0
    RuleAnyValue,  // the number itself whenever it can be read
    RuleIsZero,    // acts when read and exactly 0
    RuleMode0To2,  // 0, 1 or 2; 3 and above read as 0
    RuleCount,     // missing or 0 gives the default; otherwise clamped to [min, max]
};

enum OptionId : uint32_t {
    OptAdvancedDebug,
    OptAlwaysDither,
    OptDMAControl,
    OptDisable,
    OptDisableAlphaTextures,
    OptDisableDelta,
    OptEnable8BitP2Textures,
    OptEnable8BitRGBTextures,
    OptEnableDisconnects,
    OptEnableTrueColorTextures,
    OptFastPerspective,
    OptFilterStretch,
    OptFilterVideo,
    OptForceAGPTextures,
    OptForceCopyMode,
    OptInitialised,
    OptNoDMA,
    OptNoFlip,
    OptNoVBlankWait,
    OptPatchMode,
    OptVovezoziMip,
    OptRectAlloc,
    OptReportTransparency,
    OptSubBuffers,
    OptZPatch,
    OptOpenGLSubBuffers,
    kOptionCount,
};

struct OptionDef {
    OptionId id;
    const char* name;
    OptionRule rule;
    uint32_t defaultValue;
    uint32_t DXGLOBALS::*global; // the DXGlobals word it is loaded into at start-up, if any
    uint32_t min, max;           // RuleCount only
};

extern const OptionDef kOptions[kOptionCount];

// Opens the option key for this process.
void vRuzizInitializeRegistryKey(DriverData* dd);
// 1 when the value could be read (and *value holds the number), else 0 (and *value is 0).
uint32_t bRuzizQueryRegistryValueUlong(const char* name, uint32_t* value);
uint32_t bRuzizSetRegistryValueString(const char* name, uint32_t value);

// The option's effective value under its rule (1/0 for switches). `read` (optional) tells
// whether the value could be read at all.
uint32_t ReadOption(OptionId id, bool* read = nullptr);
// Closes the process's key (the process is ending).
void CloseRegistryKey();
