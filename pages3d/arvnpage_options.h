// The options that ARVNPAGE edits: one record of 22 fields, the table that says where each is
// stored, and the routines that read, default and write them. ARVN32 and the board's other
// drivers read the same values.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win32/types.h"

struct OptionSettings {
    int32_t enable8BitRgbTextures;
    int32_t enableTrueColorTextures;
    int32_t disableDelta;
    int32_t disableD3dHal;
    int32_t forceCopyMode;
    int32_t filterStretch;
    int32_t noVBlankWait;
    int32_t patchMode;
    int32_t supportGdiSingle;
    int32_t supportGdiDouble;
    int32_t useFastClear;
    int32_t drawLineEndPoints;
    int32_t forceNNTexFilter;
    int32_t textureCompression;
    int32_t disableMipMaps;
    int32_t subBufferCount;
    int32_t perspectiveCorrection;
    int32_t dmaBufferCount;
    int32_t dmaBufferSize;
    int32_t disableIrq;
    int32_t offScreenBitmaps;
    int32_t fontCache;
    bool operator==(const OptionSettings&) const = default;
};

inline constexpr const char* kDirectXKeyPath = "SOFTWARE\\3Rozed\\DirectX";
inline constexpr const char* kDisplayKeyPath = "SOFTWARE\\3Rozed\\Display";
// The second home of disableDelta, read only when the first gives 1.
inline constexpr const char* kDeltaTextValue = "Direct3DHAL.DisableDelta";

enum class OptionKey { DirectX, Display };
enum class StoredAs { Number, DecimalText, Binary };

struct OptionField {
    int32_t OptionSettings::*field;
    const char* value;
    OptionKey key;
    StoredAs form;
    int32_t missing;
    int32_t defaultValue;
};
inline constexpr int kOptionFieldCount = 22;
extern const OptionField kOptionFields[kOptionFieldCount];

// The open keys the routines use; HKEY{} for a key that could not be opened.
struct OptionKeys {
    win32::HKEY directX;
    win32::HKEY display;
};

// Every field from the registry, taking its missing value when it cannot be read.
void ReadOptionSettings(const OptionKeys& keys, OptionSettings* settings);
void DefaultOptionSettings(OptionSettings* settings);
// Every value, changed or not, in the drivers' order.
void WriteOptionSettings(const OptionKeys& keys, const OptionSettings& settings);
// True when a field that takes effect only at the next start differs.
bool BootOptionsChanged(const OptionSettings& working, const OptionSettings& stored);

// Decimal text as the drivers convert it: white space, one sign, digits up to the first other
// character; never past the end of the bytes.
int32_t DecimalTextValue(std::span<const win32::BYTE> text);
