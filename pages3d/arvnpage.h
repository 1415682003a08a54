// ARVNPAGE: the property sheet handler that adds the "JXT Control" page of Direct3D and OpenGL
// options, with its Boot Options dialog, to Display Properties on the product's RUZIZ boards.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/dialog.h"
#include "platform/win32/module.h"
#include "pages3d/arvnpage_options.h"

inline constexpr const char* kArvnpageClsid = "{75C735E0-9CE4-11CF-820B-00A0241B833F}";
inline constexpr win32::CLSID CLSID_ArvnPage = {
    0x75C735E0, 0x9CE4, 0x11CF, {0x82, 0x0B, 0x00, 0xA0, 0x24, 0x1B, 0x83, 0x3F}};

// Templates: the page and Boot Options, Japanese and English.
inline constexpr win32::WORD kPageTemplateJapanese = 112;
inline constexpr win32::WORD kPageTemplateEnglish = 113;
inline constexpr win32::WORD kBootTemplateJapanese = 114;
inline constexpr win32::WORD kBootTemplateEnglish = 115;

// Controls of the page.
inline constexpr int IDC_8BIT_RGB_TEXTURES = 1008;
inline constexpr int IDC_DISABLE_D3D_HAL = 1004;
inline constexpr int IDC_NO_VBLANK_WAIT = 1001;
inline constexpr int IDC_SUPPORT_GDI_SINGLE = 3001;
inline constexpr int IDC_SUPPORT_GDI_DOUBLE = 3002;
inline constexpr int IDC_USE_FAST_CLEAR = 3007;
inline constexpr int IDC_DRAW_LINE_END_POINTS = 3003;
inline constexpr int IDC_FORCE_NN_TEX_FILTER = 3010;
inline constexpr int IDC_TEXTURE_COMPRESSION = 3009;
inline constexpr int IDC_DISABLE_MIPMAPS = 3011;
inline constexpr int IDC_DEFAULT = 1034;
inline constexpr int IDC_BOOT_OPTIONS = 1036;
// Controls of Boot Options.
inline constexpr int IDC_DMA_BUFFER_COUNT = 2001;
inline constexpr int IDC_DMA_BUFFER_SIZE = 2002;
inline constexpr int IDC_FONT_CACHE = 2003;
inline constexpr int IDC_INTERRUPT_ENABLE = 2005;
inline constexpr int IDC_OFF_SCREEN_BITMAPS = 2007;
inline constexpr int IDC_DISABLE_DELTA = 1000;
inline constexpr int IDC_SUB_BUFFERS = 3008;
inline constexpr int IDC_BOOT_OK = 1037;
inline constexpr int IDC_BOOT_CANCEL = 1038;

inline constexpr win32::DWORD kEscapeChipInfo = 10006;

// The record of the chip information escape; only the size and the processor code are used.
struct ChipInfoReply {
    win32::DWORD words[24];
};
inline constexpr int kChipInfoSizeWord = 0;
inline constexpr int kChipInfoProcessorWord = 9;
static_assert(sizeof(ChipInfoReply) == 96);

// The library's globals, one copy a process.
struct ArvnpageState {
    win32::HINSTANCE module;
    win32::ULONG liveObjects; // class factories and extension objects alive
    OptionKeys keys;          // open from the first AddPages to the end of the process
    OptionSettings storedSettings;
    OptionSettings workingSettings;
    int32_t restartNeeded;
};
extern ArvnpageState arvnpage;

win32::HRESULT DllGetClassObject(win32::REFCLSID clsid, win32::REFIID riid, void** object);
win32::HRESULT DllCanUnloadNow();

// The page and Boot Options procedures and the templates (arvnpage_dialogs.cpp,
// arvnpage_templates.cpp).
win32::BOOL PageDialogProc(win32::HWND page, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
win32::BOOL BootOptionsDialogProc(win32::HWND dialog, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
void CheckRangeField(win32::HWND dialog, int control);
void RegisterArvnpageTemplates(win32::HINSTANCE module);
bool JapaneseSystem();
// The page template for the system's language.
win32::WORD PageTemplate();

// "ARVNPAGE.DLL", reached through its file.
const win32::ModuleImage& ArvnpageImage();
