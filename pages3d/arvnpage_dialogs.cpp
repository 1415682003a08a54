// The "JXT Control" page and its Boot Options dialog.
#include <cstdio>

#include "pages3d/arvnpage.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/sysinfo.h"

using namespace win32;

namespace {

// Ties a page check box to the OptionSettings field it shows through a pointer to member, so one
// loop serves every box in both directions.
struct CheckBox {
    int control;
    int32_t OptionSettings::*field;
};
// The ten fields the page shows. The order here only sets the order of the loops; the template
// decides where each box sits.
constexpr CheckBox kPageBoxes[] = {
    {IDC_8BIT_RGB_TEXTURES, &OptionSettings::enable8BitRgbTextures},
    {IDC_DISABLE_D3D_HAL, &OptionSettings::disableD3dHal},
    {IDC_NO_VBLANK_WAIT, &OptionSettings::noVBlankWait},
    {IDC_SUPPORT_GDI_SINGLE, &OptionSettings::supportGdiSingle},
    {IDC_SUPPORT_GDI_DOUBLE, &OptionSettings::supportGdiDouble},
    {IDC_USE_FAST_CLEAR, &OptionSettings::useFastClear},
    {IDC_DRAW_LINE_END_POINTS, &OptionSettings::drawLineEndPoints},
    {IDC_FORCE_NN_TEX_FILTER, &OptionSettings::forceNNTexFilter},
    {IDC_TEXTURE_COMPRESSION, &OptionSettings::textureCompression},
    {IDC_DISABLE_MIPMAPS, &OptionSettings::disableMipMaps},
};

// An edit field of Boot Options: the setting it fills, the name the range message uses, and the
// highest number it accepts. The lowest is kLowest for all four.
struct RangeField {
    int control;
    int32_t OptionSettings::*field;
    const char* name;
    int highest;
};
constexpr RangeField kRangeFields[] = {
    {IDC_SUB_BUFFERS, &OptionSettings::subBufferCount, "OpenGL DMA Sub Buffers", 8},
    {IDC_DMA_BUFFER_COUNT, &OptionSettings::dmaBufferCount, "DMA Buffer Count", 10},
    {IDC_DMA_BUFFER_SIZE, &OptionSettings::dmaBufferSize, "DMA Buffer Size", 128},
    {IDC_FONT_CACHE, &OptionSettings::fontCache, "Font Cache", 256},
};
constexpr int kLowest = 0;
// Filled with name, kLowest and highest, so Font Cache gives three lines ending "0 to 256". The
// text is English whatever the template's language.
constexpr const char* kRangeMessage = "The value for %s\nmust be in the range\n%d to %d";
// The buffer size field holds whole blocks of this many kilobytes.
constexpr UINT kBufferSizeStep = 4;

// Null for any control other than the four edit fields, which lets the dialog procedure ignore
// focus changes of every other control.
const RangeField* FindRangeField(int control)
{
    for (const RangeField& f : kRangeFields)
        if (f.control == control)
            return &f;
    return nullptr;
}

// Only a stored 1 checks a box. A 2, say, shows unchecked and the next apply writes it back as 0.
void SetPageControls(HWND page, const OptionSettings& settings)
{
    for (const CheckBox& box : kPageBoxes)
        CheckDlgButton(page, box.control, settings.*box.field == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// The fields without a control keep what was read or defaulted, so an apply alone changes
// nothing the drivers see.
void ReadPageControls(HWND page, OptionSettings* settings)
{
    for (const CheckBox& box : kPageBoxes)
        settings->*box.field = IsDlgButtonChecked(page, box.control) == BST_CHECKED ? 1 : 0;
}

bool Checked(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

void InitBootOptions(HWND dialog, const OptionSettings& settings)
{
    for (const RangeField& f : kRangeFields)
        SetDlgItemInt(dialog, f.control, UINT(settings.*f.field), 0);
    // Interrupt Enable is the inverse of disableIrq: it is checked when disableIrq is 0, so a
    // stored DisableIRQ of 1 clears it.
    CheckDlgButton(dialog, IDC_INTERRUPT_ENABLE, settings.disableIrq == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_OFF_SCREEN_BITMAPS, settings.offScreenBitmaps == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_DISABLE_DELTA, settings.disableDelta == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// Reads the fields signed. A field whose text is not a number leaves its setting as it was, so OK
// with "lots" in Font Cache keeps the old size and asks for no restart.
void ReadBootOptions(HWND dialog, OptionSettings* settings)
{
    for (const RangeField& f : kRangeFields) {
        BOOL number = 0;
        const auto value = static_cast<int32_t>(GetDlgItemInt(dialog, f.control, &number, 1));
        if (number)
            settings->*f.field = value;
    }
    // Clearing Interrupt Enable stores disableIrq 1, the reverse of InitBootOptions.
    settings->disableIrq = Checked(dialog, IDC_INTERRUPT_ENABLE) ? 0 : 1;
    settings->offScreenBitmaps = Checked(dialog, IDC_OFF_SCREEN_BITMAPS) ? 1 : 0;
    settings->disableDelta = Checked(dialog, IDC_DISABLE_DELTA) ? 1 : 0;
}

WORD Template(WORD japanese, WORD english) { return JapaneseSystem() ? japanese : english; }

} // namespace

// Compares the low byte of the system's default language id with 0x11. True selects the Japanese
// page and Boot Options templates.
bool JapaneseSystem() { return (GetSystemDefaultLangID() & 0xFF) == 0x11; }

void CheckRangeField(HWND dialog, int control)
{
    const RangeField* f = FindRangeField(control);
    if (!f)
        return;
    BOOL number = 0;
    // Read unsigned, so a leading minus, letters or a blank all count as no number, and only the
    // upper bound needs a test.
    const UINT value = GetDlgItemInt(dialog, control, &number, 0);
    // Typing 129 in DMA Buffer Size fails here. The message names the field and its range, the
    // field is reset to kLowest, and the focus is put back on it.
    if (!number || value > UINT(f->highest)) {
        char text[128];
        std::snprintf(text, sizeof text, kRangeMessage, f->name, kLowest, f->highest);
        // A null caption lets the system supply its own.
        MessageBox(dialog, text, nullptr, MB_ICONEXCLAMATION);
        SetDlgItemInt(dialog, control, kLowest, 0);
        SetFocus(GetDlgItem(dialog, control));
        return;
    }
    // Rounds up to a multiple of kBufferSizeStep by adding 3 and clearing the two low bits: 61
    // becomes 64, 127 becomes 128, and 0 and 128 stay. Because 128 is itself a multiple of 4, the
    // result never passes the highest.
    if (control == IDC_DMA_BUFFER_SIZE)
        SetDlgItemInt(dialog, control, (value + kBufferSizeStep - 1) & ~(kBufferSizeStep - 1), 0);
}

// Only IDC_BOOT_OK and IDC_BOOT_CANCEL end the dialog. The IDOK and IDCANCEL commands that Enter
// and Escape produce match neither, so those keys leave it open.
BOOL BootOptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    // Shows the working copy, so a second visit in the same page session sees what an earlier OK
    // took.
    case WM_INITDIALOG: InitBootOptions(dialog, arvnpage.workingSettings); return 1;
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_KILLFOCUS && FindRangeField(LOWORD(wParam))) {
            CheckRangeField(dialog, LOWORD(wParam));
        } else if (LOWORD(wParam) == IDC_BOOT_OK) {
            // OK changes only the working copy; nothing reaches the registry until the page's next
            // apply.
            ReadBootOptions(dialog, &arvnpage.workingSettings);
            // Compared with what was read when the page opened, so changing a value and changing
            // it back asks for no restart. Once set, the flag stays until the page is created
            // again.
            if (BootOptionsChanged(arvnpage.workingSettings, arvnpage.storedSettings))
                arvnpage.restartNeeded = 1;
            EndDialog(dialog, 1);
        } else if (LOWORD(wParam) == IDC_BOOT_CANCEL) {
            EndDialog(dialog, 1);
        }
        return 1;
    case WM_DESTROY: return 1;
    default: return 0;
    }
}

BOOL PageDialogProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        arvnpage.restartNeeded = 0;
        // Each new page rereads the registry. storedSettings keeps that reading as the base for
        // BootOptionsChanged, while workingSettings gathers the edits.
        ReadOptionSettings(arvnpage.keys, &arvnpage.storedSettings);
        arvnpage.workingSettings = arvnpage.storedSettings;
        SetPageControls(page, arvnpage.workingSettings);
        return 1;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE) {
            if (LOWORD(wParam) == IDC_DEFAULT) {
                DefaultOptionSettings(&arvnpage.workingSettings);
                SetPageControls(page, arvnpage.workingSettings);
                // Set even when every default equals what was stored.
                arvnpage.restartNeeded = 1;
            } else if (LOWORD(wParam) == IDC_BOOT_OPTIONS) {
                DialogBoxParam(arvnpage.module, MAKEINTRESOURCE(Template(kBootTemplateJapanese, kBootTemplateEnglish)),
                               page, &BootOptionsDialogProc, 0);
            }
        }
        // Every command, the click that opens Boot Options included, marks the sheet changed and
        // so enables Apply.
        SendMessage(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
        return 1;
    case WM_NOTIFY:
        if (reinterpret_cast<const NMHDR*>(lParam)->code == PSN_APPLY) {
            // The boxes are read only at apply; the Boot Options values are already in the working
            // copy from its OK.
            ReadPageControls(page, &arvnpage.workingSettings);
            WriteOptionSettings(arvnpage.keys, arvnpage.workingSettings);
            // An apply does not clear restartNeeded, so each later apply of the same page asks
            // again.
            if (arvnpage.restartNeeded)
                SendMessage(GetParent(page), PSM_RESTARTWINDOWS, 0, 0);
        }
        return 1;
    case WM_DESTROY: return 1;
    default: return 0;
    }
}

WORD PageTemplate() { return Template(kPageTemplateJapanese, kPageTemplateEnglish); }
