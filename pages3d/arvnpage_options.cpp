/*
 * Reads, defaults and writes the 22 option fields through kOptionFields. That table gives, for
 * each field, its registry value name, which of the two open keys holds it, how its bytes are
 * stored, the value taken when it cannot be read, and the value Default puts in.
 * ReadOptionSettings walks the table, then forces patchMode into 0 to 2 and perspectiveCorrection
 * into 1 to 3, and may take disableDelta from a second, text value. WriteOptionSettings writes
 * every field in kWriteOrder and then that text value, so both homes of disableDelta get the same
 * number. ReadValue and WriteValue fail or do nothing when a key handle is HKEY{}.
 * BootOptionsChanged compares only the seven fields the Boot Options dialog edits.
 */
#include "pages3d/arvnpage_options.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/win32/registry.h"

using namespace win32;

// clang-format off
const OptionField kOptionFields[kOptionFieldCount] = {
    {&OptionSettings::enable8BitRgbTextures,   "Direct3DHAL.Enable8BitRGBTextures",   OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::enableTrueColorTextures, "Direct3DHAL.EnableTrueColorTextures", OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::disableDelta,            "OpenGL.DisableDelta",                 OptionKey::DirectX, StoredAs::Number,      1,   0},
    {&OptionSettings::disableD3dHal,           "Direct3DHAL.Disable",                 OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::forceCopyMode,           "Direct3DHAL.ForceCopyMode",           OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::filterStretch,           "Direct3DHAL.FilterStretch",           OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::noVBlankWait,            "Direct3DHAL.NoVBlankWait",            OptionKey::DirectX, StoredAs::DecimalText, 0,   0},
    {&OptionSettings::patchMode,               "Direct3DHAL.PatchMode",               OptionKey::DirectX, StoredAs::DecimalText, 1,   0},
    {&OptionSettings::supportGdiSingle,        "3DExtensions.SupportGDISingle",       OptionKey::DirectX, StoredAs::Number,      0,   1},
    {&OptionSettings::supportGdiDouble,        "3DExtensions.SupportGDIDouble",       OptionKey::DirectX, StoredAs::Number,      0,   1},
    {&OptionSettings::useFastClear,            "OpenGL.UseFastClear",                 OptionKey::DirectX, StoredAs::Number,      0,   0},
    {&OptionSettings::drawLineEndPoints,       "OpenGL.DrawLineEndPoints",            OptionKey::DirectX, StoredAs::Number,      0,   0},
    {&OptionSettings::forceNNTexFilter,        "OpenGL.ForceNNTexFilter",             OptionKey::DirectX, StoredAs::Number,      0,   0},
    {&OptionSettings::textureCompression,      "OpenGL.TextureCompression",           OptionKey::DirectX, StoredAs::Number,      0,   0},
    {&OptionSettings::disableMipMaps,          "OpenGL.DisableMipMaps",               OptionKey::DirectX, StoredAs::Number,      0,   0},
    {&OptionSettings::subBufferCount,          "RuzizDMA.NumberOfSubBuffers",         OptionKey::DirectX, StoredAs::Number,      8,   8},
    {&OptionSettings::perspectiveCorrection,   "OpenGL.PerspectiveCorrection",        OptionKey::DirectX, StoredAs::Number,      1,   1},
    {&OptionSettings::dmaBufferCount,          "DMABufferCount",                      OptionKey::Display, StoredAs::Binary,      2,   2},
    {&OptionSettings::dmaBufferSize,           "DMABufferSize",                       OptionKey::Display, StoredAs::Binary,      64,  64},
    {&OptionSettings::disableIrq,              "DisableIRQ",                          OptionKey::Display, StoredAs::Binary,      0,   0},
    {&OptionSettings::offScreenBitmaps,        "OffScreenBitMaps",                    OptionKey::Display, StoredAs::Binary,      1,   1},
    {&OptionSettings::fontCache,               "FontCache",                           OptionKey::Display, StoredAs::Binary,      200, 200},
};
// clang-format on

namespace {

// The order the values are written in; disableDelta's text follows them.
constexpr int32_t OptionSettings::*kWriteOrder[] = {
    &OptionSettings::supportGdiSingle,      &OptionSettings::supportGdiDouble,   &OptionSettings::useFastClear,
    &OptionSettings::drawLineEndPoints,     &OptionSettings::forceNNTexFilter,   &OptionSettings::textureCompression,
    &OptionSettings::disableMipMaps,        &OptionSettings::perspectiveCorrection,
    &OptionSettings::enable8BitRgbTextures, &OptionSettings::enableTrueColorTextures,
    &OptionSettings::disableD3dHal,         &OptionSettings::noVBlankWait,       &OptionSettings::patchMode,
    &OptionSettings::forceCopyMode,         &OptionSettings::filterStretch,      &OptionSettings::subBufferCount,
    &OptionSettings::dmaBufferCount,        &OptionSettings::dmaBufferSize,      &OptionSettings::fontCache,
    &OptionSettings::disableIrq,            &OptionSettings::offScreenBitmaps,   &OptionSettings::disableDelta,
};
// Checks only the count: a field added to the table fails here until kWriteOrder lists it too.
static_assert(std::size(kWriteOrder) == kOptionFieldCount);

// Number and binary forms are read as four bytes. A stored value longer than that makes
// RegQueryValueEx fail, so the field takes its missing value, as an eight-byte FontCache does.
constexpr DWORD kNumberBytes = 4;
// Text values may hold ten bytes, terminator included. "2" followed by nine spaces and a zero is
// eleven bytes, so it reads as missing. Ten digit bytes with no zero are converted up to the
// buffer's end.
constexpr DWORD kTextBytes = 10;

// Picks the handle by the row's key; either may be HKEY{}.
HKEY KeyOf(const OptionKeys& keys, OptionKey key) { return key == OptionKey::DirectX ? keys.directX : keys.display; }

bool ReadValue(HKEY key, const char* name, StoredAs form, int32_t* value)
{
    // An unopened key counts as an unreadable value.
    if (key == HKEY{})
        return false;
    // Zeroed so that a value shorter than four bytes reads with zero high bytes.
    BYTE data[kTextBytes] = {};
    DWORD type = 0;
    // The stored type is never checked. A REG_BINARY 1 under a Number field is taken as 1. A
    // REG_DWORD 1 under a text field is read as its bytes, whose first byte is no digit, so it
    // converts to 0.
    DWORD size = form == StoredAs::DecimalText ? kTextBytes : kNumberBytes;
    if (RegQueryValueEx(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS)
        return false;
    if (form == StoredAs::DecimalText) {
        *value = DecimalTextValue(std::span<const BYTE>(data, size));
        return true;
    }
    uint32_t number = 0;
    // Raw bytes in host order, matching what WriteValue stores.
    std::memcpy(&number, data, kNumberBytes);
    *value = static_cast<int32_t>(number);
    return true;
}

// Writes Number as REG_DWORD and Binary as REG_BINARY, four bytes each. Text is decimal with its
// terminator, so 1 becomes the two bytes "1" and zero.
void WriteValue(HKEY key, const char* name, StoredAs form, int32_t value)
{
    // An unopened key is skipped silently, so an apply then leaves that key's values as they were.
    if (key == HKEY{})
        return;
    if (form == StoredAs::DecimalText) {
        // Sixteen bytes hold the longest int32 text, "-2147483648", and its terminator.
        char text[16];
        const int length = std::snprintf(text, sizeof text, "%d", value);
        // length + 1 makes the terminator part of the stored data.
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(length + 1));
        return;
    }
    BYTE data[kNumberBytes];
    const auto number = static_cast<uint32_t>(value);
    std::memcpy(data, &number, kNumberBytes);
    RegSetValueEx(key, name, 0, form == StoredAs::Number ? REG_DWORD : REG_BINARY, data, kNumberBytes);
}

// Linear search by member pointer. Row 0 is returned only for a field the table lacks.
const OptionField& FieldRow(int32_t OptionSettings::*field)
{
    for (const OptionField& row : kOptionFields)
        if (row.field == field)
            return row;
    return kOptionFields[0];
}

// Space and the control characters from tab to carriage return.
bool IsSpace(BYTE c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

// Stops at the first character that is no digit, the terminator included. " +1" skips the space
// and the sign and gives 1, "1x" gives 1, and empty or all-space text gives 0. "-1" gives 0u - 1,
// which converts to -1.
int32_t DecimalTextValue(std::span<const BYTE> text)
{
    size_t at = 0;
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Digits accumulate unsigned, so a long run wraps modulo 2 to the 32nd instead of overflowing
    // a signed value.
    uint32_t number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        number = number * 10 + uint32_t(text[at] - '0');
    return static_cast<int32_t>(negative ? 0u - number : number);
}

void ReadOptionSettings(const OptionKeys& keys, OptionSettings* settings)
{
    // A failed read leaves the field untouched inside ReadValue, so the missing value is assigned
    // here.
    for (const OptionField& row : kOptionFields)
        if (!ReadValue(KeyOf(keys, row.key), row.value, row.form, &(settings->*row.field)))
            settings->*row.field = row.missing;
    // Text 3 or -1 becomes 1, while 0, 1 and 2 are kept.
    if (settings->patchMode < 0 || settings->patchMode > 2)
        settings->patchMode = 1;
    // Stored 0 or 4 becomes 1, while 1, 2 and 3 are kept.
    if (settings->perspectiveCorrection < 1 || settings->perspectiveCorrection > 3)
        settings->perspectiveCorrection = 1;
    // The text value is consulted only when the number gave 1 or was missing, whose missing value
    // is also 1. A stored OpenGL.DisableDelta of 0 therefore overrides a text 1, while with no
    // number a text 0 decides.
    if (settings->disableDelta == 1 && !ReadValue(keys.directX, kDeltaTextValue, StoredAs::DecimalText,
                                                  &settings->disableDelta))
        settings->disableDelta = 1;
}

void DefaultOptionSettings(OptionSettings* settings)
{
    // Every field, including those the page shows no control for, so patchMode goes to 0.
    for (const OptionField& row : kOptionFields)
        settings->*row.field = row.defaultValue;
}

void WriteOptionSettings(const OptionKeys& keys, const OptionSettings& settings)
{
    // Unchanged fields are written too, so a second apply rewrites values that were deleted in
    // between.
    for (int32_t OptionSettings::*field : kWriteOrder) {
        const OptionField& row = FieldRow(field);
        WriteValue(KeyOf(keys, row.key), row.value, row.form, settings.*field);
    }
    // Written last and from the same field, so the text agrees with OpenGL.DisableDelta after
    // every apply.
    WriteValue(keys.directX, kDeltaTextValue, StoredAs::DecimalText, settings.disableDelta);
}

bool BootOptionsChanged(const OptionSettings& working, const OptionSettings& stored)
{
    // The four edit fields and three boxes of Boot Options. Page boxes never count here.
    constexpr int32_t OptionSettings::*kBootFields[] = {
        &OptionSettings::subBufferCount, &OptionSettings::dmaBufferCount,   &OptionSettings::dmaBufferSize,
        &OptionSettings::fontCache,      &OptionSettings::disableIrq,       &OptionSettings::offScreenBitmaps,
        &OptionSettings::disableDelta,
    };
    for (int32_t OptionSettings::*field : kBootFields)
        if (working.*field != stored.*field)
            return true;
    return false;
}
