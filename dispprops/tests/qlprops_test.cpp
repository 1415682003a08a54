// QLPROPS as Display Properties meets it: the library attached in a root whose board answers
// as the display switches say, its COM objects called as the shell calls them, and the sheet
// opened through "CONTROL.EXE DESK.CPL".
#include "dispprops/qlprops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispprops/tests/props_fixture.h"
#include "platform/win32/com.h"
#include "platform/win32/files.h"
#include "platform/win32/winhelp.h"

namespace {

using namespace win32;
using props_testing::PropsTest;

// One page as the library chose it: its title and its dialog template id. The defaulted == lets
// EXPECT_EQ compare whole vectors of pages, and the operator<< below makes a failed comparison
// print each page.
struct Chosen {
    std::string title;
    int templateId;
    bool operator==(const Chosen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Chosen& c) { return out << c.title << " " << c.templateId; }

// Asks QlChoosePages for one flag per page kind and turns each set flag into a title and a
// template id. The id is the kind's templateBase plus the loaded language index. Pages come out in
// page-table order, so expected vectors must list them in that order.
std::vector<Chosen> ChosenPages()
{
    // Zero-initialised, so a kind the library does not mark counts as not chosen.
    bool chosen[QLPG_COUNT] = {};
    QlChoosePages(chosen);
    std::vector<Chosen> pages;
    for (int kind = 0; kind < QLPG_COUNT; ++kind)
        if (chosen[kind])
            pages.push_back({QlPageTable[kind].title, QlPageTable[kind].templateBase + qlp.language});
    return pages;
}

// Each case sets the board family and four query answers, then loads the library and compares the
// pages it chose. The information page appears in every case. With family 6 or more and query-1019
// at 0, the cursor and monitor pages merge into one. Cursor pages need query-5000, the monitor
// page needs query-3000, and the palette page needs query-1013.
TEST_F(PropsTest, PagesFollowTheBoardFamilyAndItsQueries)
{
    // The expected pages under an English root, whose template ids come out odd.
    const Chosen info{"Quillon", 131}, cursor{"Quill Cursor", 133}, combined{"Quill Cursor/Monitor", 139},
        monitor{"Quill Monitor", 135}, palette{"Quill Palette", 137};
    struct Case {
        const char* name;
        int family;
        int q1019, q1015, q1012, q1013;
        std::vector<Chosen> pages;
    };
    // The field q1015 feeds the switch query-3000 and q1012 feeds query-5000, so read each column
    // by the switch it sets.
    const Case cases[] = {
        {"family 6 without separate power: combined page, no monitor page", 6, 0, 1, 1, 1, {info, combined, palette}},
        {"family 6 with power: separate pages", 6, 1, 1, 1, 1, {info, cursor, monitor, palette}},
        {"family 7 counts as 6 or more", 7, 0, 1, 1, 0, {info, combined}},
        {"family 5 is always separate", 5, 0, 1, 1, 1, {info, cursor, monitor, palette}},
        {"family 5 without cursor colours", 5, 0, 1, 0, 1, {info, monitor, palette}},
        {"family 5 without mode changes", 5, 0, 0, 1, 0, {info, cursor}},
        {"family 6 combined needs cursor colours", 6, 0, 1, 0, 0, {info}},
        {"every query 0: the information page alone", 5, 0, 0, 0, 0, {info}},
    };
    // One root serves every case. Each case sets all five switches, so nothing carries over from
    // the case before.
    NewRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch("board-record", std::to_string(c.family));
        Switch("query-1019", std::to_string(c.q1019));
        Switch("query-3000", std::to_string(c.q1015));
        Switch("query-5000", std::to_string(c.q1012));
        Switch("query-1013", std::to_string(c.q1013));
        // The pages are chosen afresh under each case's switches because every case loads and then
        // unloads the library.
        ASSERT_TRUE(Load());
        EXPECT_EQ(ChosenPages(), c.pages);
        Unload();
    }
}

// For each language, checks the language index, the help file path and the templates. With only
// query-1013 switched on, the English pages are information, cursor, monitor and palette (131,
// 133, 135, 137). Japanese gives the ids one lower.
TEST_F(PropsTest, LanguageChoosesTemplatesAndHelpFile)
{
    struct Case {
        Language language;
        int language_index;
        std::vector<int> templates;
        const char* helpFile;
    };
    const Case cases[] = {
        {Language::Japanese, QL_LANG_JAPANESE, {130, 132, 134, 136}, "C:\\QL\\qlpropsJ.hlp"},
        {Language::English, QL_LANG_ENGLISH, {131, 133, 135, 137}, "C:\\QL\\qlpropsE.hlp"},
    };
    for (const Case& c : cases) {
        // The language belongs to the root, so each case needs a new root.
        NewRoot(c.language);
        Switch("query-1013", "1");
        ASSERT_TRUE(Load());
        EXPECT_EQ(qlp.language, c.language_index);
        EXPECT_STREQ(qlp.helpFile, c.helpFile);
        std::vector<int> templates;
        for (const Chosen& page : ChosenPages())
            templates.push_back(page.templateId);
        EXPECT_EQ(templates, c.templates);
        Unload();
    }
}

// At 96 DPI the logo is 160 wide on row 0, and at 120 DPI it is 220 wide on row 32. The graph
// scales follow the dialog base unit height h. With h = 16, graphScaleX is 16*8-35 = 93 and
// graphScaleY is 16*6+6 = 102.
TEST_F(PropsTest, AttachReadsPathsScaleMetricsAndPaletteClasses)
{
    struct Case {
        unsigned dpi;
        const char* query1013;
        int logoCx, logoRow;
        bool paletteClasses;
    };
    const Case cases[] = {{96, "0", 160, 0, false}, {120, "1", 220, 32, true}};
    for (const Case& c : cases) {
        NewRoot(Language::English, "ruzizmx", c.dpi);
        Switch("query-1013", c.query1013);
        ASSERT_TRUE(Load());
        EXPECT_STREQ(qlp.productKey, "SOFTWARE\\TORVANE\\Quillon");
        EXPECT_STREQ(qlp.destDir, "C:\\QL\\");
        // HIWORD of GetDialogBaseUnits is the height of the dialog base unit.
        const int h = HIWORD(DWORD(GetDialogBaseUnits()));
        EXPECT_EQ(qlp.graphScaleX, h * 8 - 35);
        EXPECT_EQ(qlp.graphScaleY, h * 6 + 6);
        EXPECT_EQ(qlp.metrics.logoCx, c.logoCx);
        EXPECT_EQ(qlp.metrics.logoRow, c.logoRow);
        // Every bitmap id from QLBM_LOGO through QLBM_LAST must load to a nonzero handle.
        for (WORD id = QLBM_LOGO; id <= QLBM_LAST; ++id)
            EXPECT_NE(QlBitmap(id), 0u) << id;
        // Creating a window shows whether the QPGraph class is registered. The test expects it
        // only when query-1013 is 1.
        const HWND graph = CreateWindow("QPGraph", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        EXPECT_EQ(graph != 0, c.paletteClasses);
        if (graph)
            DestroyWindow(graph);
        // These classes must exist in both cases. Their style 3 is CS_VREDRAW | CS_HREDRAW, and
        // the background is the menu colour, given as the system colour index plus one.
        for (const char* name : {"Logo", "Board", "MarginRed", "BodyBlueFrame", "PowerOff"}) {
            const HWND w = CreateWindow(name, "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
            EXPECT_NE(w, 0u) << name;
            EXPECT_EQ(GetClassLong(w, GCL_STYLE), 3u) << name;
            EXPECT_EQ(GetClassLong(w, GCL_HBRBACKGROUND), DWORD(COLOR_MENU + 1)) << name;
            DestroyWindow(w);
        }
        Unload();
    }
}

// If the control library is missing or there is no channel to the board, Load fails. Display
// Properties still opens, showing only its four built-in pages, and no information page handle is
// written.
TEST_F(PropsTest, NoLibraryWithoutTheControlLibraryOrAChannel)
{
    struct Case {
        const char* name;
        bool removeControl;
        const char* channel;
    };
    const Case cases[] = {
        {"no channel to the board", false, "none"},
        {"no QLCTL32.DLL", true, "thunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        Switch("channel", c.channel);
        if (c.removeControl) {
            // Asserted, because if the file were not there to delete, the case would test nothing.
            ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"));
        }
        EXPECT_FALSE(Load());
        const HWND sheet = OpenDisplayProperties();
        ASSERT_NE(sheet, 0u);
        EXPECT_EQ(PropSheetPageCount(sheet), 4) << "Windows' own pages alone";
        EXPECT_EQ(Hpage(), "<none>");
        EXPECT_TRUE(CloseSheet());
    }
}

// The shell's side of the objects.
struct Objects {
    IClassFactory* factory = nullptr;
    IShellExtInit* init = nullptr;
    IShellPropSheetExt* sheet = nullptr;
};

// Globals, because AddPage is a plain callback and its intptr_t argument is passed as 0.
std::vector<HPROPSHEETPAGE> accepted;
bool refuseAll = false;
// Returns 0 to refuse a page. Returns 1 to accept it and records its handle, so the test can
// destroy it later.
BOOL AddPage(HPROPSHEETPAGE page, intptr_t)
{
    if (refuseAll)
        return 0;
    accepted.push_back(page);
    return 1;
}

TEST_F(PropsTest, ComObjectsAnswerAsTheShellExpectsAndLetGo)
{
    NewRoot();
    ASSERT_TRUE(Load());
    const auto getClassObject = reinterpret_cast<DllGetClassObjectRoutine>(GetProcAddress(library_, "DllGetClassObject"));
    const auto canUnload = reinterpret_cast<DllCanUnloadNowRoutine>(GetProcAddress(library_, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    // No object exists yet, so the library may unload.
    EXPECT_EQ(canUnload(), S_OK);

    // out starts non-null so the test can show that a refused class clears it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(*GuidFromString("{00000000-0000-0000-0000-000000000001}"), IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    const CLSID ours = *GuidFromString(QLPROPS_CLSID);
    // The class object offers only IClassFactory. A refused request must not leave a count behind.
    EXPECT_EQ(getClassObject(ours, IID_IShellExtInit, &out), E_NOINTERFACE);
    EXPECT_EQ(canUnload(), S_OK) << "a refused interface leaves nothing behind";

    Objects o;
    ASSERT_EQ(getClassObject(ours, IID_IClassFactory, reinterpret_cast<void**>(&o.factory)), S_OK);
    // The live factory keeps the library from unloading.
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_EQ(o.factory->lpVtbl->LockServer(o.factory, 1), S_OK);
    IUnknown outer{};
    // Any non-null outer unknown is refused with CLASS_E_NOAGGREGATION, whatever interface is
    // asked for.
    EXPECT_EQ(o.factory->lpVtbl->CreateInstance(o.factory, &outer, IID_IShellExtInit, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(o.factory->lpVtbl->CreateInstance(o.factory, nullptr, IID_IDataObject, &out), E_NOINTERFACE);
    ASSERT_EQ(o.factory->lpVtbl->CreateInstance(o.factory, nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&o.init)),
              S_OK);
    // After the factory is released, the instance alone still blocks unloading.
    o.factory->lpVtbl->Release(o.factory);
    EXPECT_EQ(canUnload(), S_FALSE);

    ASSERT_EQ(o.init->lpVtbl->QueryInterface(o.init, IID_IShellPropSheetExt, reinterpret_cast<void**>(&o.sheet)), S_OK);
    void* first = nullptr;
    ASSERT_EQ(o.sheet->lpVtbl->QueryInterface(o.sheet, IID_IUnknown, &first), S_OK);
    // IUnknown identity: asking the sheet interface for IUnknown gives back the IShellExtInit
    // pointer. The check below shows the two interfaces have different addresses.
    EXPECT_EQ(first, o.init) << "IUnknown is answered by the first interface";
    static_cast<IUnknown*>(first)->lpVtbl->Release(static_cast<IUnknown*>(first));
    EXPECT_NE(static_cast<void*>(o.sheet), static_cast<void*>(o.init));

    IDataObject* data1 = CreateEmptyDataObject();
    IDataObject* data2 = CreateEmptyDataObject();
    // Initializing a second time replaces the held data object. After the test drops its own
    // references to both, only the second one is still alive.
    EXPECT_EQ(o.init->lpVtbl->Initialize(o.init, nullptr, data1, HKEY{}), S_OK);
    EXPECT_EQ(o.init->lpVtbl->Initialize(o.init, nullptr, data2, HKEY{}), S_OK);
    data1->lpVtbl->Release(data1);
    data2->lpVtbl->Release(data2);
    EXPECT_EQ(LiveDataObjects(), 1) << "the first one let go when the second came";
    // ReplacePage is not supported and answers E_FAIL.
    EXPECT_EQ(o.sheet->lpVtbl->ReplacePage(o.sheet, 0, &AddPage, 0), E_FAIL);

    // A refused page is destroyed and lets go of the object; an accepted one holds it.
    refuseAll = true;
    // Even when the callback refuses every page, AddPages still answers S_OK. Each refused page is
    // destroyed, so none stays alive, and no handle is recorded.
    EXPECT_EQ(o.sheet->lpVtbl->AddPages(o.sheet, &AddPage, 0), S_OK);
    EXPECT_EQ(LivePropertySheetPages(), 0);
    EXPECT_EQ(Hpage(), "<none>") << "nothing was accepted";
    refuseAll = false;
    accepted.clear();
    EXPECT_EQ(o.sheet->lpVtbl->AddPages(o.sheet, &AddPage, 0), S_OK);
    ASSERT_GE(accepted.size(), 1u) << "the information page first, then the board's other pages";
    char text[16];
    // The recorded handle is written in lowercase hex with no prefix, so handle 0x1a2b reads
    // "1a2b".
    std::snprintf(text, sizeof text, "%x", unsigned(accepted[0]));
    EXPECT_EQ(Hpage(), text);

    o.sheet->lpVtbl->Release(o.sheet);
    o.init->lpVtbl->Release(o.init);
    // The test has released both interface pointers. The accepted pages still hold the object, and
    // through it the data object, so the library cannot unload yet.
    EXPECT_EQ(canUnload(), S_FALSE) << "the page holds the object";
    EXPECT_EQ(LiveDataObjects(), 1);
    // Destroying every accepted page drops the last references. The library may then unload and no
    // data object remains.
    for (const HPROPSHEETPAGE page : accepted)
        EXPECT_TRUE(DestroyPropertySheetPage(page));
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(LiveDataObjects(), 0);
}

// Opens the sheet twice without calling Load first. Each time, the page titled Quillon sits at
// index 4, and its handle is written in hex. The two handles differ, and once both sheets close,
// no property sheet page is left alive.
TEST_F(PropsTest, EverySheetOpeningRewritesTheInformationPageHandle)
{
    NewRoot();
    std::vector<std::string> handles;
    for (int opening = 0; opening < 2; ++opening) {
        const HWND sheet = OpenDisplayProperties();
        ASSERT_NE(sheet, 0u);
        const int info = PageNamed(sheet, "Quillon");
        EXPECT_EQ(info, 4) << "after Windows' own four pages";
        char text[16];
        std::snprintf(text, sizeof text, "%x", unsigned(PropSheetPageHandle(sheet, info)));
        EXPECT_EQ(Hpage(), text);
        handles.push_back(text);
        EXPECT_TRUE(CloseSheet());
    }
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_EQ(LivePropertySheetPages(), 0);
}

// A page of the test's own that uses the shared help and palette handling as the later pages
// do: a check box with help, and two pictures.
constexpr DWORD kHelpTable[] = {300, 7, 301, 8, 0, 0};
// The Board and Monitor items below. These are the pictures that receive forwarded palette
// changes.
constexpr int kPagePictures[] = {310, 311};
// Tells QlPageHelp which help command a context menu uses. The loop checks both settings.
bool helpForBoth = false;
// WM_PALETTECHANGED goes to the shared forwarder with the window that changed the palette, taken
// from wParam. WM_INITDIALOG returns 1 so the dialog sets the default focus. Every other message
// goes to QlPageHelp with the table of pairs of control id and help context, ended by 0, 0.
BOOL SharedHandlingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PALETTECHANGED) {
        QlForwardPaletteChanged(page, HWND(wParam), kPagePictures, 2);
        return 1;
    }
    if (message == WM_INITDIALOG)
        return 1;
    return QlPageHelp(message, wParam, lParam, kHelpTable, helpForBoth);
}
// Item 300 matches the first help pair. The help table also lists 301, but no item here has that
// id.
constexpr DialogItem kSharedItems[] = {
    {300, "BUTTON", "Check", 7, 7, 60, 12, BS_AUTOCHECKBOX | WS_TABSTOP},
    {310, "Board", "", 7, 30, 44, 26, 0},
    {311, "Monitor", "", 60, 30, 44, 26, 0},
};
constexpr DialogTemplate kSharedPage = {WS_POPUP | WS_CAPTION | WS_VISIBLE, "Shared", "MS Sans Serif", 8, 120, 70,
                                        kSharedItems};

// Counts message-trace lines that name the window in "0x%04X WM_PALETTECHANGED" form. The test
// compares counts taken before and after, so earlier traffic does not matter.
size_t PaletteMessagesTo(HWND window)
{
    char mark[40];
    std::snprintf(mark, sizeof mark, "0x%04X WM_PALETTECHANGED", window);
    size_t n = 0;
    for (const std::string& line : MessageTrace())
        n += line.find(mark) != std::string::npos;
    return n;
}

TEST_F(PropsTest, PagesShareHelpAndHandOnPaletteChanges)
{
    NewRoot();
    ASSERT_TRUE(Load());
    struct Case {
        bool both;
        UINT contextCommand;
    };
    // F1 always becomes HELP_WM_HELP. A right click becomes HELP_CONTEXTMENU unless helpForBoth is
    // set, in which case it too becomes HELP_WM_HELP.
    for (const Case& c : {Case{false, HELP_CONTEXTMENU}, Case{true, HELP_WM_HELP}}) {
        helpForBoth = c.both;
        const HWND page = CreateDialogIndirectParam(0, &kSharedPage, 0, &SharedHandlingPage, 0);
        ASSERT_NE(page, 0u);
        ResetHelpCalls();
        // What Windows delivers to the page for F1 and a right click on the check box.
        HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, 300, GetDlgItem(page, 300), 0, {10, 10}};
        SendMessage(page, WM_HELP, 0, LPARAM(&help));
        SendMessage(page, WM_CONTEXTMENU, WPARAM(GetDlgItem(page, 300)), MAKELPARAM(10, 10));
        // Exactly two help calls are expected. Each uses the English help file and the table as
        // pairs, with the closing 0, 0 pair left out.
        ASSERT_EQ(HelpCalls().size(), 2u);
        const std::vector<std::pair<DWORD, DWORD>> table = {{300, 7}, {301, 8}};
        EXPECT_EQ(HelpCalls()[0].window, GetDlgItem(page, 300));
        EXPECT_EQ(HelpCalls()[0].command, HELP_WM_HELP);
        EXPECT_EQ(HelpCalls()[1].command, c.contextCommand);
        for (const HelpCall& call : HelpCalls()) {
            EXPECT_EQ(call.file, "C:\\QL\\qlpropsE.hlp");
            EXPECT_EQ(call.table, table);
        }

        const HWND picture = GetDlgItem(page, 310), other = GetDesktopWindow();
        const size_t before = PaletteMessagesTo(picture);
        // A palette change made by the page itself is not forwarded. A change made by another
        // window reaches each picture exactly once.
        SendMessage(page, WM_PALETTECHANGED, WPARAM(page), 0);
        EXPECT_EQ(PaletteMessagesTo(picture), before) << "the page's own change";
        SendMessage(page, WM_PALETTECHANGED, WPARAM(other), 0);
        EXPECT_EQ(PaletteMessagesTo(picture), before + 1) << "another window's change";
        EXPECT_EQ(PaletteMessagesTo(GetDlgItem(page, 311)), before + 1);
        DestroyWindow(page);
    }
}

} // namespace
