// The palette page's templates.
#include <array>

#include "dispprops/palette_page.h"
#include "dispprops/qlprops.h"
#include "platform/win32/controls.h"

using namespace win32;

namespace {

// A child page with a caption and modal frame, the style a property sheet page template takes.
constexpr DWORD kPageStyle = WS_CHILD | WS_CAPTION | DS_MODALFRAME;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// Control ids run in rows so the page can index them: IDC_QP_W plus a QpPlane value gives the
// plane's button, IDC_QP_GAMMA plus a QpMode value gives the mode's radio button. WS_GROUP starts
// a new tab group, so the four radio buttons form one arrow-key group.
constexpr std::array<DialogItem, 17> PaletteItems()
{
    return {{
        {IDC_QP_GRAPH, "QPGraph", "", 7, 7, 110, 110, 0},
        {IDC_QP_BAR1, "SCROLLBAR", "", 121, 7, 10, 110, SBS_VERT},
        {IDC_QP_BAR2, "SCROLLBAR", "", 134, 7, 10, 110, SBS_VERT},
        {IDC_QP_DATA, "QPData", "", 150, 7, 70, 110, 0},
        {IDC_QP_VIEW, "QPView", "", 7, 121, 137, 32, 0},
        {IDC_QP_W, "BUTTON", "&W", 7, 158, 18, 14, kButton | WS_GROUP},
        {IDC_QP_W + 1, "BUTTON", "&R", 27, 158, 18, 14, kButton},
        {IDC_QP_W + 2, "BUTTON", "&G", 47, 158, 18, 14, kButton},
        {IDC_QP_W + 3, "BUTTON", "&B", 67, 158, 18, 14, kButton},
        {IDC_QP_GAMMA, "BUTTON", "Ga&mma", 7, 178, 45, 10, kRadio | WS_GROUP},
        {IDC_QP_GAMMA + 1, "BUTTON", "S C&urve", 55, 178, 45, 10, kRadio},
        {IDC_QP_GAMMA + 2, "BUTTON", "B/&C", 7, 192, 45, 10, kRadio},
        {IDC_QP_GAMMA + 3, "BUTTON", "Cus&tom", 55, 192, 45, 10, kRadio},
        {IDC_QP_SAVE, "BUTTON", "&Save", 160, 121, 60, 14, kButton | WS_GROUP},
        {IDC_QP_LOAD, "BUTTON", "&Load", 160, 139, 60, 14, kButton},
        {IDC_QP_DEFAULT, "BUTTON", "&Default", 160, 157, 60, 14, kButton},
        {IDC_QP_REVERSE, "BUTTON", "Re&verse", 160, 175, 60, 14, kButton},
    }};
}
// One item list serves both templates, so the two languages share control ids and positions.
constexpr auto kItems = PaletteItems();
// The two templates differ only in font face and point size.
constexpr DialogTemplate kJapanesePalette = {kPageStyle, "Quill Palette", "ＭＳ Ｐゴシック", 9, 227, 215, kItems};
constexpr DialogTemplate kEnglishPalette = {kPageStyle, "Quill Palette", "MS Sans Serif", 8, 227, 215, kItems};

} // namespace

// The Japanese template sits at the page's templateBase and the English one at base plus one,
// matching the templateBase + language id that AddPages asks for.
void QpRegisterTemplates(HINSTANCE instance)
{
    const WORD base = QlPageTable[QLPG_PALETTE].templateBase;
    RegisterDialogTemplate(instance, WORD(base + QL_LANG_JAPANESE), kJapanesePalette);
    RegisterDialogTemplate(instance, WORD(base + QL_LANG_ENGLISH), kEnglishPalette);
}
