// The page and Boot Options templates, English and Japanese, as the resources hold them.
#include "pages3d/arvnpage.h"

#include <array>

using namespace win32;

namespace {

// Auto check boxes toggle themselves on a click, so the procedures only read their state.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kGroup = BS_GROUPBOX;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
// Style 0 on a STATIC makes a plain left-aligned label.
constexpr DWORD kText = 0;
// A child window with a caption, the form a property sheet page takes. DS_SETFONT makes each row's
// font and size apply.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_SETFONT;
// Boot Options is a modal popup, centred when it opens.
constexpr DWORD kBootStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
constexpr const char* kJapaneseFont = "ＭＳ Ｐゴシック";

// One control's id, class, place and style; the captions come per language.
struct Place {
    // -1 marks group boxes and labels that no code addresses.
    int id;
    const char* className;
    short x, y, cx, cy;
    DWORD style;
};
// The place arrays and their caption arrays share these bounds, and Items pairs them index by
// index. A control added to a place array must get a caption at the same index in both languages.
constexpr int kPageItems = 14;
constexpr int kBootItems = 16;

// Two group boxes frame the OpenGL boxes and the Direct3D boxes, with Default and Boot Options
// beside the Direct3D group.
constexpr Place kPagePlaces[kPageItems] = {
    {-1, "BUTTON", 4, 4, 252, 120, kGroup},
    {IDC_FORCE_NN_TEX_FILTER, "BUTTON", 12, 20, 215, 7, kCheck},
    {IDC_TEXTURE_COMPRESSION, "BUTTON", 12, 36, 215, 7, kCheck},
    {IDC_DISABLE_MIPMAPS, "BUTTON", 12, 49, 215, 7, kCheck},
    {IDC_USE_FAST_CLEAR, "BUTTON", 12, 65, 215, 7, kCheck},
    {IDC_DRAW_LINE_END_POINTS, "BUTTON", 12, 81, 215, 7, kCheck},
    {IDC_SUPPORT_GDI_SINGLE, "BUTTON", 12, 97, 238, 7, kCheck},
    {IDC_SUPPORT_GDI_DOUBLE, "BUTTON", 12, 113, 238, 7, kCheck},
    {-1, "BUTTON", 4, 132, 173, 60, kGroup},
    {IDC_8BIT_RGB_TEXTURES, "BUTTON", 12, 145, 154, 7, kCheck},
    {IDC_DISABLE_D3D_HAL, "BUTTON", 12, 161, 154, 7, kCheck},
    {IDC_NO_VBLANK_WAIT, "BUTTON", 12, 177, 154, 7, kCheck},
    {IDC_DEFAULT, "BUTTON", 184, 161, 65, 13, kPush},
    {IDC_BOOT_OPTIONS, "BUTTON", 184, 180, 65, 13, kPush},
};
constexpr const char* kPageEnglish[kPageItems] = {
    "OpenGL Options",
    "Force Nearest Neighbour Texturing",
    "Enable Texture Compression",
    "Disable Texture MipMapping",
    "Disable Fast Clear Planes",
    "Draw Line Endpoints",
    "Export 'PFD_SUPPORT_GDI' in Single Buffer Formats",
    "Export 'PFD_SUPPORT_GDI' in Double Buffer Formats",
    "Direct3D Options",
    "8 Bit RGB Textures",
    "Disable Direct3D HAL",
    "No VBlank Wait",
    "Default ",
    "&Boot Options...",
};
constexpr const char* kPageJapanese[kPageItems] = {
    "OpenGL 設定",
    "常にﾆｱﾚｽﾄﾈｲﾊﾞｰ ﾌｨﾙﾀﾘﾝｸﾞを使う",
    "ﾃｸｽﾁｬ圧縮を有効にする",
    "ﾐｯﾌﾟﾏｯﾌﾟ ﾃｸｽﾁｬを使用しない",
    "高速画面消去を使用しない",
    "線の終端を描画する",
    "ｼﾝｸﾞﾙﾊﾞｯﾌｧ ﾌｫｰﾏｯﾄで 'PFD_SUPPORT_GDI'をｴｸｽﾎﾟｰﾄする",
    "ﾀﾞﾌﾞﾙ ﾊﾞｯﾌｧ ﾌｫｰﾏｯﾄで 'PFD_SUPPORT_GDI'をｴｸｽﾎﾟｰﾄする",
    "Direct3D 設定",
    "8Bit RGB ﾃｸｽﾁｬを使用する",
    "Direct3D HALを使用しない",
    "VBlankにｳｴｲﾄを入れない",
    "ﾃﾞﾌｫﾙﾄ",
    "ﾌﾞｰﾄ ｵﾌﾟｼｮﾝ...",
};

// Each label comes just before its edit field, so a mnemonic such as &Buffers moves the focus to
// the edit that follows. The edits' captions are empty because InitBootOptions fills them.
constexpr Place kBootPlaces[kBootItems] = {
    {-1, "STATIC", 12, 7, 196, 13, kText},
    {-1, "BUTTON", 5, 22, 199, 107, kGroup},
    {-1, "STATIC", 16, 36, 126, 10, kText},
    {IDC_DMA_BUFFER_COUNT, "EDIT", 160, 36, 33, 11, kEdit},
    {-1, "STATIC", 16, 52, 126, 8, kText},
    {IDC_DMA_BUFFER_SIZE, "EDIT", 160, 52, 33, 11, kEdit},
    {-1, "STATIC", 16, 68, 135, 9, kText},
    {IDC_FONT_CACHE, "EDIT", 160, 68, 33, 11, kEdit},
    {IDC_INTERRUPT_ENABLE, "BUTTON", 16, 84, 135, 7, kCheck},
    {IDC_OFF_SCREEN_BITMAPS, "BUTTON", 16, 100, 135, 9, kCheck},
    {IDC_DISABLE_DELTA, "BUTTON", 16, 116, 135, 7, kCheck},
    {-1, "BUTTON", 5, 137, 199, 31, kGroup},
    {-1, "STATIC", 16, 152, 135, 8, kText},
    {IDC_SUB_BUFFERS, "EDIT", 160, 148, 33, 11, kEdit},
    {IDC_BOOT_OK, "BUTTON", 36, 176, 61, 13, kPush | WS_GROUP},
    {IDC_BOOT_CANCEL, "BUTTON", 112, 176, 61, 13, kPush},
};
// The ranges in these labels repeat the highest values of kRangeFields and have to change together
// with them.
constexpr const char* kBootEnglish[kBootItems] = {
    "The following options only take effect after a system reboot.",
    "Advanced Controls",
    "DMA &Buffers ( 0-10 )",
    "",
    "DMA Buffer &Size ( 0-128 KB )",
    "",
    "&Font Cache ( 0-256 KB )",
    "",
    "&Interrupt Enable",
    "Off Screen Bitmaps",
    "Disable Delta",
    "OpenGL Options",
    "Number of DMA Sub Buffers (0-8)",
    "",
    "OK",
    "&Cancel",
};
// Same order as kBootEnglish, index for index.
constexpr const char* kBootJapanese[kBootItems] = {
    "以下の設定は再起動しないと有効になりません。",
    "描画設定",
    "DMA ﾊﾞｯﾌｧ数 ( 0-10 )",
    "",
    "DMA ﾊﾞｯﾌｧ ｻｲｽﾞ  ( 0-128 KB )",
    "",
    "ﾌｫﾝﾄ ｷｬｯｼｭ ｻｲｽﾞ ( 0-256 KB )",
    "",
    "IRQ を使用する",
    "ｵﾌｽｸﾘｰﾝﾋﾞｯﾄﾏｯﾌﾟを使用する",
    "RUZIZ Delta を使用しない",
    "OpenGL 設定",
    "DMA ｻﾌﾞﾊﾞｯﾌｧ数 ( 0-8 )",
    "",
    "OK",
    "ｷｬﾝｾﾙ",
};

// Builds one template's item list at compile time from the shared places and one language's
// captions. The array starts value-initialized and then every index is overwritten.
template <size_t N>
constexpr std::array<DialogItem, N> Items(const Place (&places)[N], const char* const (&texts)[N])
{
    std::array<DialogItem, N> items{};
    for (size_t i = 0; i < N; ++i)
        items[i] = {places[i].id, places[i].className, texts[i], places[i].x, places[i].y,
                    places[i].cx, places[i].cy, places[i].style};
    return items;
}

// Two item lists per dialog, one per language, on the same places.
constexpr auto kPageEnglishItems = Items(kPagePlaces, kPageEnglish);
constexpr auto kPageJapaneseItems = Items(kPagePlaces, kPageJapanese);
constexpr auto kBootEnglishItems = Items(kBootPlaces, kBootEnglish);
constexpr auto kBootJapaneseItems = Items(kBootPlaces, kBootJapanese);

// Pairs a template id with its dialog. The ids are the constants that PageTemplate and the Boot
// Options call ask for.
struct TemplateRow {
    WORD id;
    DialogTemplate dialog;
};
// "JXT Control" is the caption of both page templates, and the sheet shows it as the tab's text.
// Japanese rows use the Japanese font at 9 points and their own sizes; English rows use MS Sans
// Serif at 8.
const TemplateRow kTemplates[] = {
    {kPageTemplateJapanese, {kPageStyle, "JXT Control", kJapaneseFont, 9, 230, 215, kPageJapaneseItems}},
    {kPageTemplateEnglish, {kPageStyle, "JXT Control", "MS Sans Serif", 8, 260, 197, kPageEnglishItems}},
    {kBootTemplateJapanese, {kBootStyle, "ﾌﾞｰﾄｵﾌﾟｼｮﾝ", kJapaneseFont, 9, 175, 203, kBootJapaneseItems}},
    {kBootTemplateEnglish, {kBootStyle, "Boot Options", "MS Sans Serif", 8, 212, 193, kBootEnglishItems}},
};

} // namespace

// Registers all four templates under module whatever the system's language. The language matters
// only when Template picks an id.
void RegisterArvnpageTemplates(HINSTANCE module)
{
    for (const TemplateRow& row : kTemplates)
        RegisterDialogTemplate(module, row.id, row.dialog);
}
