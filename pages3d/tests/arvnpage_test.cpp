// The "JXT Control" page as the user meets it: Display Properties ("CONTROL.EXE DESK.CPL")
// started in a root with the product installed, judged by the sheet's pages, the controls the
// user sees and the registry values left behind. Expected values are written down here from
// the option table, not taken from the library's own tables.
#include "pages3d/arvnpage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ddraw/src/ddreg.h"
#include "ddraw/tests/driver_fixture.h"
#include "platform/picture/png.h"
#include "platform/win32/ansi.h"
#include "platform/win32/desk_cpl.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/picture.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "sim/installed.h"
#include "sim/runner.h"
#include "sim/rootimage.h"
#include "sim/tests/root_reset.h"

namespace {

using namespace win32;
namespace fs = std::filesystem;

// Spelled out rather than taken from kDirectXKeyPath and kDisplayKeyPath, so a change to those
// constants makes the registry checks fail.
constexpr const char* kDirectX = "SOFTWARE\\3Rozed\\DirectX";
constexpr const char* kDisplay = "SOFTWARE\\3Rozed\\Display";
// The English window title OpenSheet waits for; the Japanese test passes its own.
constexpr const char* kSheetTitle = "Display Properties";
// Both page templates carry this caption, and the sheet uses it as the tab's text in either
// language.
constexpr const char* kPageTitle = "JXT Control";

// A registry value as stored: its type and bytes.
struct Stored {
    DWORD type;
    // The value's raw data, text terminator included.
    std::string bytes;
    // The type is compared too, so Word(64) and Binary(64) differ although their bytes match.
    bool operator==(const Stored&) const = default;
};
// Appends the terminator, as WriteValue's length plus one does, so Text("1") is two bytes of type
// REG_SZ.
Stored Text(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }
// Copies v's four bytes in host order, as WriteValue fills its buffer. REG_DWORD is what the
// table's Number form writes.
Stored Word(uint32_t v, DWORD type = REG_DWORD)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &v, 4);
    return {type, bytes};
}
// The Display key's values are REG_BINARY, so they are compared through this.
Stored Binary(uint32_t v) { return Word(v, REG_BINARY); }

// Lets gtest print a mismatching Stored as its type and its bytes in hex.
std::ostream& operator<<(std::ostream& out, const Stored& s)
{
    out << "type " << s.type << " bytes";
    for (unsigned char c : s.bytes)
        out << ' ' << std::hex << unsigned(c) << std::dec;
    return out;
}

// Creates the key when missing. The ASSERT_EQ returns only from Put, so the test goes on after a
// failed create.
void Put(const char* path, const char* name, const Stored& value)
{
    HKEY key{};
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path, &key), ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()), DWORD(value.bytes.size()));
    RegCloseKey(key);
}

// Every value of a key in the order the values were first set.
std::vector<std::pair<std::string, Stored>> Values(const char* path)
{
    std::vector<std::pair<std::string, Stored>> values;
    HKEY key{};
    // A missing key gives an empty list, which the Cancel checks expect when nothing was written.
    if (RegOpenKey(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
        return values;
    // A name or data longer than these buffers makes RegEnumValue fail, which ends the list early.
    char name[256];
    BYTE data[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        values.push_back({name, {type, std::string(reinterpret_cast<const char*>(data), dataSize)}});
    }
    RegCloseKey(key);
    return values;
}

std::optional<Stored> Value(const char* path, const std::string& name)
{
    // Walks the full listing each time. An absent value gives nullopt, which compares unequal to
    // any Stored.
    for (const auto& [n, v] : Values(path))
        if (n == name)
            return v;
    return std::nullopt;
}

std::string ControlText(HWND dialog, int id)
{
    // Text beyond 63 characters is cut off, which is enough for every caption and number compared
    // here.
    char text[64] = "";
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

// The page's ten boxes as '1' and '0', in the order of the template.
constexpr int kPageBoxes[] = {3010, 3009, 3011, 3007, 3003, 3001, 3002, 1008, 1004, 1001};
// Gives "0001000010" when only IDC_USE_FAST_CLEAR and IDC_DISABLE_D3D_HAL are checked.
std::string PageBoxes(HWND page)
{
    std::string boxes;
    for (int id : kPageBoxes)
        boxes += IsDlgButtonChecked(page, id) == BST_CHECKED ? '1' : '0';
    return boxes;
}

// Boot Options as shown: sub-buffers, buffers, size, font cache, then boxes 2005, 2007, 1000.
std::string BootState(HWND dialog)
{
    // With nothing stored this gives "8,2,64,200,111". The four numbers are the edits' missing
    // values. Interrupt Enable is checked because disableIrq is 0, and the other two boxes are
    // checked because their values are 1.
    std::string state;
    for (int id : {3008, 2001, 2002, 2003})
        state += ControlText(dialog, id) + ",";
    for (int id : {2005, 2007, 1000})
        state += IsDlgButtonChecked(dialog, id) == BST_CHECKED ? '1' : '0';
    return state;
}

class PageTest : public ::testing::Test {
protected:
    // Each test gets a new folder for its roots.
    void SetUp() override { dir_ = win32::testing::FreshTestFolder("arvn-pages3d"); }
    void TearDown() override { sim::testing::ForgetRootAndPrograms(dir_); }

    // A fresh root of that board with the product installed and Windows started.
    void NewRoot(const char* board = "ruzizmx")
    {
        // Clears what earlier roots left running before the new root becomes current.
        detail::ResetPrograms();
        SetWindowsRoot({});
        sim::NewRootOptions options;
        options.board = board;
        // roots_ numbers the folders root1, root2 and so on, so every call gets its own; the
        // script test rebuilds the path from it.
        ASSERT_EQ(sim::CreateRoot(dir_ / ("root" + std::to_string(++roots_)), options), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        StartWindowsDisplay();
        // Forgets earlier message boxes and queued answers, which RestartAsked would otherwise
        // see.
        ResetMessageBoxes();
    }

    // Display Properties, up and waiting.
    static HWND OpenSheet(const char* title = kSheetTitle)
    {
        // Kept in a writable string because CreateProcess may modify its command line.
        std::string line = "CONTROL.EXE DESK.CPL";
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            return 0;
        // The handles are not needed; the sheet is found by its window.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        // Window titles are ANSI, so a UTF-8 title such as the Japanese one is converted first; a
        // title that cannot be converted is used as it is.
        const std::string ansi = Utf8ToAnsi(title).value_or(title);
        // Gives up after the wait and returns 0, which makes callers' ASSERT_NE fail.
        if (!WaitForWindow("#32770", ansi, 1000))
            return 0;
        Settle();
        return FindWindow("#32770", ansi.c_str());
    }
    static int PageIndex(HWND sheet)
    {
        for (int i = 0; i < PropSheetPageCount(sheet); ++i)
            if (PropSheetPageTitle(sheet, i) == kPageTitle)
                return i;
        return -1;
    }
    // Opens the sheet and shows the page; its window.
    static HWND OpenPage()
    {
        const HWND sheet = OpenSheet();
        const int index = PageIndex(sheet);
        // 0 when the handler added no page or the tab could not be selected.
        if (index < 0 || !UserSelectTab(kPageTitle))
            return 0;
        return PropSheetPageWindow(PropSheetPageHandle(sheet, index));
    }
    // Opens Boot Options from the shown page; the dialog.
    static HWND OpenBootOptions()
    {
        // Clicks the shown page's Boot Options button, then finds the modal dialog through its DMA
        // buffer count edit.
        if (!UserClickControl(IDC_BOOT_OPTIONS))
            return 0;
        const HWND edit = ActiveDialogControl(IDC_DMA_BUFFER_COUNT);
        return edit ? GetParent(edit) : 0;
    }
    static bool CloseSheet(bool ok)
    {
        // True only when the sheet closed by OK or Cancel and every process ended within the wait.
        return UserCloseSheet(ok) && RunUntilAllEnded(1000) == RunEnd::AllEnded;
    }
    static std::vector<std::string> HandlerNotes()
    {
        std::vector<std::string> notes;
        for (const std::string& line : ProcessRecord())
            if (line.find("handler 3Rozed") != std::string::npos)
                notes.push_back(line.substr(line.find("handler 3Rozed")));
        return notes;
    }
    // True when the restart question was shown since the last ResetMessageBoxes.
    static bool RestartAsked()
    {
        for (const MessageBoxShown& box : MessageBoxesShown())
            if (box.text == kRestartQuestion)
                return true;
        return false;
    }

    fs::path dir_;
    int roots_ = 0;
};

// Whether the page appears depends on the board and on how the library reaches the display driver;
// each case starts a fresh root.
TEST_F(PageTest, OnlyTheProductsRuzizBoardsGetThePage)
{
    struct Case {
        const char* name;
        const char* board;
        const char* switchName; // a display switch, or nullptr
        const char* switchValue;
        bool removeQlctl32;
        bool page;
        const char* note; // what Display Properties records of the handler, or nullptr
    };
    // Expected when ARVNPAGE.DLL itself cannot be loaded: a board of an earlier family, no channel
    // to the driver, or QLCTL32.DLL removed.
    const std::string cannotLoad = "handler 3Rozed: cannot load C:\\WINDOWS\\SYSTEM\\ARVNPAGE.DLL (error 1114)";
    // Expected when the library loads but AddPages refuses with E_FAIL, as on the VOVEZOZI boards,
    // before adding any page.
    const std::string refused = "handler 3Rozed: AddPages answered 0x80004005 after 0 pages";
    const Case cases[] = {
        {"RUZIZ 300SX", "ruziz300sx", nullptr, nullptr, false, true, nullptr},
        {"RUZIZ 500TX", "ruziz500tx", nullptr, nullptr, false, true, nullptr},
        {"RUZIZ MX", "ruzizmx", nullptr, nullptr, false, true, nullptr},
        {"RUZIZ MX reached by the escape channel", "ruzizmx", "channel", "escape", false, true, nullptr},
        {"VOVEZOZI, processor 4", "vovezozi", nullptr, nullptr, false, false, refused.c_str()},
        {"VOVEZOZI 2, processor 7", "vovezozi2-agp", nullptr, nullptr, false, false, refused.c_str()},
        {"an earlier board of family 5", "ruzizmx", "id", "Quill Driver Spica", false, false, cannotLoad.c_str()},
        {"no channel to the driver", "ruzizmx", "channel", "none", false, false, cannotLoad.c_str()},
        {"no card control library", "ruzizmx", nullptr, nullptr, true, false, cannotLoad.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot(c.board);
        if (c.switchName) {
            // Changes how the display driver identifies itself or is reached, before Display
            // Properties starts.
            ASSERT_EQ(SetDisplaySwitch(c.switchName, c.switchValue), "");
        }
        if (c.removeQlctl32) {
            ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"));
        }
        const HWND sheet = OpenSheet();
        ASSERT_NE(sheet, 0u);
        EXPECT_EQ(PageIndex(sheet) >= 0, c.page);
        const std::vector<std::string> notes = HandlerNotes();
        // Each case records at most one handler note; a board that gets the page records none.
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
        ASSERT_TRUE(CloseSheet(false));
    }
}

TEST_F(PageTest, StoredValuesDecideWhatThePageAndBootOptionsShow)
{
    struct Setting {
        const char* path;
        const char* name;
        Stored value;
    };
    struct Written {
        const char* name;
        Stored value;
    };
    struct Case {
        const char* name;
        std::vector<Setting> stored;
        const char* boxes; // 3010 3009 3011 3007 3003 3001 3002 1008 1004 1001
        const char* boot;  // 3008, 2001, 2002, 2003, then boxes 2005 2007 1000
        std::optional<Written> applied; // a value without a control, as the next apply writes it
    };
    // Eight bytes exceed the four ReadValue asks for, so the read fails and the field takes its
    // missing value.
    const std::string tooLong(8, '\x01');
    // " +1" skips the space and the sign to give 1, and "1x" stops at the x to give 1. A REG_DWORD
    // 1 read as text begins with a byte that is no digit and gives 0. PatchMode 3 or -1 falls
    // outside 0 to 2 and becomes 1.
    const Case cases[] = {
        {"nothing stored", {}, "0000000000", "8,2,64,200,111", Written{"Direct3DHAL.PatchMode", Text("1")}},
        {"every box stored on",
         {{kDirectX, "OpenGL.ForceNNTexFilter", Word(1)}, {kDirectX, "OpenGL.TextureCompression", Word(1)},
          {kDirectX, "OpenGL.DisableMipMaps", Word(1)}, {kDirectX, "OpenGL.UseFastClear", Word(1)},
          {kDirectX, "OpenGL.DrawLineEndPoints", Word(1)}, {kDirectX, "3DExtensions.SupportGDISingle", Word(1)},
          {kDirectX, "3DExtensions.SupportGDIDouble", Word(1)}, {kDirectX, "Direct3DHAL.Enable8BitRGBTextures", Text("1")},
          {kDirectX, "Direct3DHAL.Disable", Text(" +1")}, {kDirectX, "Direct3DHAL.NoVBlankWait", Text("1x")}},
         "1111111111", "8,2,64,200,111", std::nullopt},
        {"a box is checked only by a 1", {{kDirectX, "OpenGL.UseFastClear", Word(2)}}, "0000000000", "8,2,64,200,111",
         Written{"OpenGL.UseFastClear", Word(0)}},
        {"boot values stored",
         {{kDirectX, "RuzizDMA.NumberOfSubBuffers", Word(3)}, {kDisplay, "DMABufferCount", Binary(4)},
          {kDisplay, "DMABufferSize", Binary(32)}, {kDisplay, "FontCache", Binary(100)},
          {kDisplay, "DisableIRQ", Binary(1)}, {kDisplay, "OffScreenBitMaps", Binary(0)},
          {kDirectX, "OpenGL.DisableDelta", Word(0)}},
         "0000000000", "3,4,32,100,000", std::nullopt},
        {"OpenGL.DisableDelta 0 overrides the text 1",
         {{kDirectX, "OpenGL.DisableDelta", Word(0)}, {kDirectX, "Direct3DHAL.DisableDelta", Text("1")}},
         "0000000000", "8,2,64,200,110", Written{"Direct3DHAL.DisableDelta", Text("0")}},
        {"without OpenGL.DisableDelta the text decides", {{kDirectX, "Direct3DHAL.DisableDelta", Text("0")}},
         "0000000000", "8,2,64,200,110", Written{"OpenGL.DisableDelta", Word(0)}},
        {"perspective correction 0 reads as 1", {{kDirectX, "OpenGL.PerspectiveCorrection", Word(0)}}, "0000000000",
         "8,2,64,200,111", Written{"OpenGL.PerspectiveCorrection", Word(1)}},
        {"perspective correction 4 reads as 1", {{kDirectX, "OpenGL.PerspectiveCorrection", Word(4)}}, "0000000000",
         "8,2,64,200,111", Written{"OpenGL.PerspectiveCorrection", Word(1)}},
        {"perspective correction 3 is kept", {{kDirectX, "OpenGL.PerspectiveCorrection", Word(3)}}, "0000000000",
         "8,2,64,200,111", Written{"OpenGL.PerspectiveCorrection", Word(3)}},
        {"patch mode text 3 reads as 1", {{kDirectX, "Direct3DHAL.PatchMode", Text("3")}}, "0000000000",
         "8,2,64,200,111", Written{"Direct3DHAL.PatchMode", Text("1")}},
        {"patch mode text -1 reads as 1", {{kDirectX, "Direct3DHAL.PatchMode", Text("-1")}}, "0000000000",
         "8,2,64,200,111", Written{"Direct3DHAL.PatchMode", Text("1")}},
        {"patch mode text 2 is kept", {{kDirectX, "Direct3DHAL.PatchMode", Text("2")}}, "0000000000",
         "8,2,64,200,111", Written{"Direct3DHAL.PatchMode", Text("2")}},
        {"a text value stored as REG_DWORD 1 reads as 0", {{kDirectX, "Direct3DHAL.Disable", Word(1)}}, "0000000000",
         "8,2,64,200,111", Written{"Direct3DHAL.Disable", Text("0")}},
        {"a text longer than its buffer is missing", {{kDirectX, "Direct3DHAL.PatchMode", Text("2         ")}},
         "0000000000", "8,2,64,200,111", Written{"Direct3DHAL.PatchMode", Text("1")}},
        {"ten bytes without a zero convert up to the buffer's end",
         {{kDirectX, "Direct3DHAL.PatchMode", {REG_BINARY, "0000000002"}}}, "0000000000", "8,2,64,200,111",
         Written{"Direct3DHAL.PatchMode", Text("2")}},
        {"a number longer than its buffer is missing",
         {{kDisplay, "FontCache", {REG_BINARY, tooLong}}, {kDirectX, "OpenGL.UseFastClear", {REG_BINARY, tooLong}}},
         "0000000000", "8,2,64,200,111", Written{"FontCache", Binary(200)}},
        {"a number of any type is taken", {{kDisplay, "DMABufferCount", Word(7)}, {kDirectX, "OpenGL.UseFastClear", Binary(1)}},
         "0001000000", "8,7,64,200,111", Written{"DMABufferCount", Binary(7)}},
    };
    // One root serves all cases. Deleting both keys before each case makes every case start from
    // nothing stored.
    NewRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {kDirectX, kDisplay})
            RegDeleteKey(HKEY_LOCAL_MACHINE, path);
        for (const Setting& s : c.stored)
            Put(s.path, s.name, s.value);
        // A new sheet recreates the page, whose WM_INITDIALOG rereads the registry.
        const HWND page = OpenPage();
        ASSERT_NE(page, 0u);
        EXPECT_EQ(PageBoxes(page), c.boxes);
        const HWND boot = OpenBootOptions();
        ASSERT_NE(boot, 0u);
        EXPECT_EQ(BootState(boot), c.boot);
        // Cancel leaves the working copy as read, so the apply below writes the values as read.
        ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL));
        EXPECT_FALSE(IsWindow(boot));
        if (c.applied) {
            // Apply is available because the click that opened Boot Options already made the page
            // send PSM_CHANGED.
            ASSERT_TRUE(UserApplySheet());
            // The value's name decides the key: Display is tried first, DirectX otherwise.
            const char* path = Value(kDisplay, c.applied->name) ? kDisplay : kDirectX;
            EXPECT_EQ(Value(path, c.applied->name), c.applied->value) << c.applied->name;
        }
        ASSERT_TRUE(CloseSheet(false));
        // No case presses Default or OKs Boot Options, so restartNeeded stays 0.
        EXPECT_FALSE(RestartAsked());
    }
}

// The range message as the user reads it.
std::string RangeMessage(const char* name, int highest)
{
    // Same wording as kRangeMessage, with the lowest fixed at 0.
    return std::string("The value for ") + name + "\nmust be in the range\n0 to " + std::to_string(highest);
}

TEST_F(PageTest, BootOptionsFieldsAreCheckedWhenTheyLoseTheFocus)
{
    struct Case {
        const char* name;
        int field;
        const char* typed;
        const char* shown;           // the field's text once it lost the focus
        const char* rangeName;       // the message's name, or nullptr when none shows
        int highest;
    };
    // 61 plus 3 with the low two bits cleared is 64, and 127 becomes 128. 129 is above 128 and is
    // reset to 0. "-1" and a blank fail the unsigned read and count as no number.
    const Case cases[] = {
        {"61 rounds up to a whole block", IDC_DMA_BUFFER_SIZE, "61", "64", nullptr, 0},
        {"127 rounds up to 128", IDC_DMA_BUFFER_SIZE, "127", "128", nullptr, 0},
        {"128 is the highest size", IDC_DMA_BUFFER_SIZE, "128", "128", nullptr, 0},
        {"0 is the lowest size", IDC_DMA_BUFFER_SIZE, "0", "0", nullptr, 0},
        {"129 is too large a size", IDC_DMA_BUFFER_SIZE, "129", "0", "DMA Buffer Size", 128},
        {"letters are no font cache", IDC_FONT_CACHE, "abc", "0", "Font Cache", 256},
        {"256 is the largest font cache", IDC_FONT_CACHE, "256", "256", nullptr, 0},
        {"a blank font cache", IDC_FONT_CACHE, " ", "0", "Font Cache", 256},
        {"11 buffers are too many", IDC_DMA_BUFFER_COUNT, "11", "0", "DMA Buffer Count", 10},
        {"10 buffers are fine", IDC_DMA_BUFFER_COUNT, "10", "10", nullptr, 0},
        {"a count is not rounded", IDC_DMA_BUFFER_COUNT, "7", "7", nullptr, 0},
        {"9 sub-buffers are too many", IDC_SUB_BUFFERS, "9", "0", "OpenGL DMA Sub Buffers", 8},
        {"a minus sign is no number", IDC_SUB_BUFFERS, "-1", "0", "OpenGL DMA Sub Buffers", 8},
    };
    // One Boot Options dialog serves every case, so each case overwrites the text the previous one
    // left.
    NewRoot();
    ASSERT_NE(OpenPage(), 0u);
    const HWND boot = OpenBootOptions();
    ASSERT_NE(boot, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMessageBoxes();
        // Starting from a box makes the typing below a fresh visit to the field.
        ASSERT_TRUE(UserFocus(IDC_INTERRUPT_ENABLE));
        ASSERT_TRUE(UserType(c.field, c.typed));
        // The answer is queued before the focus change that brings the modal message.
        if (c.rangeName)
            AnswerMessageBox(RangeMessage(c.rangeName, c.highest), IDOK);
        // Leaving the field sends EN_KILLFOCUS, which runs CheckRangeField.
        ASSERT_TRUE(UserFocus(IDC_OFF_SCREEN_BITMAPS));
        EXPECT_EQ(ControlText(boot, c.field), c.shown);
        const std::vector<MessageBoxShown>& boxes = MessageBoxesShown();
        if (!c.rangeName) {
            EXPECT_TRUE(boxes.empty());
            // Without a message, the focus reaches the control it was moved to.
            EXPECT_EQ(GetFocus(), GetDlgItem(boot, IDC_OFF_SCREEN_BITMAPS));
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        // The page passes no caption, so the system's own shows.
        EXPECT_EQ(boxes[0].caption, "Error") << "the system's caption";
        EXPECT_EQ(boxes[0].icon, MB_ICONEXCLAMATION);
        EXPECT_EQ(boxes[0].buttons, MB_OK);
        EXPECT_EQ(boxes[0].owner, boot);
        // CheckRangeField's SetFocus overrides the requested move.
        EXPECT_EQ(GetFocus(), GetDlgItem(boot, c.field)) << "the focus goes back to the field";
    }
    // Every queued answer was used, so each expected message did appear.
    EXPECT_TRUE(PendingMessageBoxAnswers().empty());
    ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL));
    ASSERT_TRUE(CloseSheet(false));
}

using ValueList = std::vector<std::pair<std::string, Stored>>;

// What an apply writes into the two keys when they held nothing before, in writing order.
struct Written {
    ValueList directX, display;
};
// The DirectX list is the 17 values in kWriteOrder followed by the Delta text; the Display list
// has five values. The arguments are the values that differ between a read with nothing stored and
// the defaults.
Written AllWritten(uint32_t gdi, uint32_t fastClear, const char* patchMode, uint32_t delta)
{
    return {{{"3DExtensions.SupportGDISingle", Word(gdi)},
             {"3DExtensions.SupportGDIDouble", Word(gdi)},
             {"OpenGL.UseFastClear", Word(fastClear)},
             {"OpenGL.DrawLineEndPoints", Word(0)},
             {"OpenGL.ForceNNTexFilter", Word(0)},
             {"OpenGL.TextureCompression", Word(0)},
             {"OpenGL.DisableMipMaps", Word(0)},
             {"OpenGL.PerspectiveCorrection", Word(1)},
             {"Direct3DHAL.Enable8BitRGBTextures", Text("0")},
             {"Direct3DHAL.EnableTrueColorTextures", Text("0")},
             {"Direct3DHAL.Disable", Text("0")},
             {"Direct3DHAL.NoVBlankWait", Text("0")},
             {"Direct3DHAL.PatchMode", Text(patchMode)},
             {"Direct3DHAL.ForceCopyMode", Text("0")},
             {"Direct3DHAL.FilterStretch", Text("0")},
             {"RuzizDMA.NumberOfSubBuffers", Word(8)},
             {"OpenGL.DisableDelta", Word(delta)},
             {"Direct3DHAL.DisableDelta", Text(std::to_string(delta))}},
            {{"DMABufferCount", Binary(2)},
             {"DMABufferSize", Binary(64)},
             {"FontCache", Binary(200)},
             {"DisableIRQ", Binary(0)},
             {"OffScreenBitMaps", Binary(1)}}};
}

TEST_F(PageTest, ApplyWritesEveryValueInOrderAndCancelWritesNothing)
{
    NewRoot();
    ASSERT_NE(OpenPage(), 0u);
    // With nothing stored all ten boxes start unchecked; checking this one makes useFastClear 1.
    ASSERT_TRUE(UserCheck(IDC_USE_FAST_CLEAR)) << "Disable Fast Clear Planes";
    ASSERT_TRUE(UserApplySheet());
    // Every other value is its missing value: GDI exports 0, PatchMode "1" and Delta 1.
    const Written expected = AllWritten(0, 1, "1", 1);
    EXPECT_EQ(Values(kDirectX), expected.directX);
    // The Display key gets its five values although Boot Options was never opened.
    EXPECT_EQ(Values(kDisplay), expected.display);
    ASSERT_TRUE(CloseSheet(true));
    EXPECT_FALSE(RestartAsked()) << "no boot field changed";

    // The keys are removed so the cancelled sheet below can be seen to write nothing.
    for (const char* path : {kDirectX, kDisplay})
        RegDeleteKey(HKEY_LOCAL_MACHINE, path);
    ASSERT_NE(OpenPage(), 0u);
    ASSERT_TRUE(UserCheck(IDC_DISABLE_MIPMAPS));
    ASSERT_NE(OpenBootOptions(), 0u);
    // Clearing Interrupt Enable and pressing OK changes only the working copy and sets
    // restartNeeded.
    ASSERT_TRUE(UserClickControl(IDC_INTERRUPT_ENABLE));
    ASSERT_TRUE(UserClickControl(IDC_BOOT_OK));
    // Without an apply nothing is written and the restart question never shows, though
    // restartNeeded was set.
    ASSERT_TRUE(CloseSheet(false));
    EXPECT_EQ(Values(kDirectX), ValueList{}) << "Cancel of the sheet";
    EXPECT_EQ(Values(kDisplay), ValueList{});
    EXPECT_FALSE(RestartAsked());
}

TEST_F(PageTest, DefaultThenApplyWritesEveryDefaultAndAsksEveryTime)
{
    NewRoot();
    // Three stored values that differ from the defaults, across both keys.
    Put(kDirectX, "OpenGL.UseFastClear", Word(1));
    Put(kDirectX, "Direct3DHAL.Disable", Text("1"));
    Put(kDisplay, "FontCache", Binary(100));
    const HWND page = OpenPage();
    ASSERT_NE(page, 0u);
    // UseFastClear and Direct3DHAL.Disable are the two checked boxes, fourth and ninth in
    // PageBoxes order.
    EXPECT_EQ(PageBoxes(page), "0001000010");
    ASSERT_TRUE(UserClickControl(IDC_DEFAULT));
    EXPECT_EQ(PageBoxes(page), "0000011000") << "the GDI exports are on by default";
    ASSERT_TRUE(UserApplySheet());
    // The defaults are GDI exports 1, fast clear 0, PatchMode "0" and Delta 0 in both homes;
    // FontCache returns from 100 to 200.
    const Written defaults = AllWritten(1, 0, "0", 0);
    for (const auto& [name, value] : defaults.directX)
        EXPECT_EQ(Value(kDirectX, name), value) << name;
    for (const auto& [name, value] : defaults.display)
        EXPECT_EQ(Value(kDisplay, name), value) << name;

    // A second apply writes everything again.
    for (const char* path : {kDirectX, kDisplay})
        for (const auto& [name, value] : Values(path)) {
            HKEY key{};
            RegOpenKey(HKEY_LOCAL_MACHINE, path, &key);
            RegDeleteValue(key, name.c_str());
            RegCloseKey(key);
        }
    // A page change that touches no boot field.
    ASSERT_TRUE(UserCheck(IDC_DRAW_LINE_END_POINTS));
    ASSERT_TRUE(UserApplySheet());
    EXPECT_EQ(Value(kDirectX, "OpenGL.DrawLineEndPoints"), Word(1));
    EXPECT_EQ(Values(kDisplay), defaults.display);
    EXPECT_EQ(Value(kDirectX, "Direct3DHAL.PatchMode"), Text("0"));
    // restartNeeded set by Default is still 1, so the question comes again. The answer is queued
    // before the close that brings it.
    AnswerMessageBox(kRestartQuestion, IDNO);
    ASSERT_TRUE(CloseSheet(true));
    EXPECT_TRUE(RestartAsked()) << "Default asks for a restart even when nothing differed";
}

TEST_F(PageTest, BootOptionsReachTheRegistryAtTheNextApply)
{
    enum class Close { Ok, Cancel, Enter, Escape };
    struct Case {
        const char* name;
        std::vector<int> clicks;          // controls clicked in Boot Options
        std::optional<std::pair<int, const char*>> text; // a field's text set with the focus elsewhere
        Close close;
        bool restart;
        ValueList display;               // the Display key after the apply
        std::pair<const char*, Stored> directX; // a value of the DirectX key after the apply
    };
    // With nothing stored, the Display key is written with its missing values.
    const ValueList stored = AllWritten(0, 0, "1", 1).display;
    // The stored list with one value replaced, for cases that change one Display value.
    auto with = [&](const char* name, uint32_t value) {
        ValueList list = stored;
        for (auto& [n, v] : list)
            if (n == name)
                v = Binary(value);
        return list;
    };
    // Disable Delta starts checked because a missing disableDelta reads as 1, so one click makes
    // it 0 and writes text "0" beside OpenGL.DisableDelta 0. Two clicks on Interrupt Enable leave
    // the working copy equal to the stored one, so no restart is asked.
    const Case cases[] = {
        {"OK without a change", {}, std::nullopt, Close::Ok, false, stored, {"OpenGL.DisableDelta", Word(1)}},
        {"interrupts turned off", {IDC_INTERRUPT_ENABLE}, std::nullopt, Close::Ok, true, with("DisableIRQ", 1),
         {"OpenGL.DisableDelta", Word(1)}},
        {"off-screen bitmaps turned off", {IDC_OFF_SCREEN_BITMAPS}, std::nullopt, Close::Ok, true,
         with("OffScreenBitMaps", 0), {"OpenGL.DisableDelta", Word(1)}},
        {"Delta used", {IDC_DISABLE_DELTA}, std::nullopt, Close::Ok, true, stored, {"Direct3DHAL.DisableDelta", Text("0")}},
        {"a box changed and changed back", {IDC_INTERRUPT_ENABLE, IDC_INTERRUPT_ENABLE}, std::nullopt, Close::Ok, false,
         stored, {"OpenGL.DisableDelta", Word(1)}},
        {"a new buffer count", {}, std::pair{IDC_DMA_BUFFER_COUNT, "5"}, Close::Ok, true, with("DMABufferCount", 5),
         {"OpenGL.DisableDelta", Word(1)}},
        {"new sub-buffers", {}, std::pair{IDC_SUB_BUFFERS, "4"}, Close::Ok, true, stored,
         {"RuzizDMA.NumberOfSubBuffers", Word(4)}},
        {"OK with a non-number keeps the value", {}, std::pair{IDC_FONT_CACHE, "lots"}, Close::Ok, false, stored,
         {"OpenGL.DisableDelta", Word(1)}},
        {"Cancel reads nothing", {IDC_INTERRUPT_ENABLE}, std::pair{IDC_DMA_BUFFER_SIZE, "32"}, Close::Cancel, false,
         stored, {"OpenGL.DisableDelta", Word(1)}},
        {"Enter leaves the dialog open", {IDC_INTERRUPT_ENABLE}, std::nullopt, Close::Enter, false, stored,
         {"OpenGL.DisableDelta", Word(1)}},
        {"Escape leaves the dialog open", {IDC_INTERRUPT_ENABLE}, std::nullopt, Close::Escape, false, stored,
         {"OpenGL.DisableDelta", Word(1)}},
    };
    NewRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMessageBoxes();
        for (const char* path : {kDirectX, kDisplay})
            RegDeleteKey(HKEY_LOCAL_MACHINE, path);
        ASSERT_NE(OpenPage(), 0u);
        const HWND boot = OpenBootOptions();
        ASSERT_NE(boot, 0u);
        for (int id : c.clicks)
            ASSERT_TRUE(UserClickControl(id));
        // The focus leaves the fields before their text is set, so no EN_KILLFOCUS checks it and
        // OK reads the text as given, "lots" included.
        ASSERT_TRUE(UserFocus(IDC_INTERRUPT_ENABLE));
        if (c.text)
            SetDlgItemText(boot, c.text->first, c.text->second);
        switch (c.close) {
        case Close::Ok: ASSERT_TRUE(UserClickControl(IDC_BOOT_OK)); break;
        case Close::Cancel: ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL)); break;
        case Close::Enter:
        case Close::Escape:
            // These keys send IDOK and IDCANCEL, on which the dialog procedure does not end.
            PressKey(c.close == Close::Enter ? VK_RETURN : VK_ESCAPE);
            Settle();
            EXPECT_TRUE(IsWindow(boot) && IsWindowVisible(boot)) << "the key does not close Boot Options";
            ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL));
            break;
        }
        EXPECT_FALSE(IsWindow(boot));
        // The Boot Options values reach the registry only at this apply.
        ASSERT_TRUE(UserApplySheet());
        // The Display key must match exactly, order included.
        EXPECT_EQ(Values(kDisplay), c.display);
        EXPECT_EQ(Value(kDirectX, c.directX.first), c.directX.second) << c.directX.first;
        EXPECT_EQ(Value(kDirectX, "OpenGL.DisableDelta"),
                  Word(Value(kDirectX, "Direct3DHAL.DisableDelta") == Text("1") ? 1 : 0))
            << "both homes of the Delta switch agree";
        // Only cases whose OK changed a boot field see the restart question, answered no.
        if (c.restart)
            AnswerMessageBox(kRestartQuestion, IDNO);
        ASSERT_TRUE(CloseSheet(true));
        EXPECT_EQ(RestartAsked(), c.restart);
    }
}

// The add-page callback of a host: keeps or refuses the pages it is given.
struct HostPages {
    // Every page handle offered, refused ones included.
    std::vector<HPROPSHEETPAGE> given;
    BOOL keep = 1;
    // Shaped like the add-page callback: the page and the caller's parameter, here the HostPages
    // itself.
    static BOOL Add(HPROPSHEETPAGE page, intptr_t parameter)
    {
        auto* host = reinterpret_cast<HostPages*>(parameter);
        host->given.push_back(page);
        return host->keep;
    }
};

TEST_F(PageTest, ComObjectsCountTheirReferencesAndServeOnlyThePropertySheetExtension)
{
    NewRoot();
    const HMODULE library = LoadLibrary("C:\\WINDOWS\\SYSTEM\\ARVNPAGE.DLL");
    ASSERT_NE(library, 0u);
    const auto getClassObject = reinterpret_cast<DllGetClassObjectRoutine>(GetProcAddress(library, "DllGetClassObject"));
    const auto canUnload = reinterpret_cast<DllCanUnloadNowRoutine>(GetProcAddress(library, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    // No object exists yet, so the library may unload.
    EXPECT_EQ(canUnload(), S_OK);

    const CLSID clsid = *GuidFromString("{75C735E0-9CE4-11CF-820B-00A0241B833F}");
    // A non-null start shows that a refused call sets the out pointer to null.
    void* object = &object;
    // A CLSID other than the page's is refused.
    EXPECT_EQ(getClassObject(*GuidFromString(sim::kPropsHandlerClsid), IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    object = &object;
    // The class object serves only IClassFactory.
    EXPECT_EQ(getClassObject(clsid, IID_IShellPropSheetExt, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(arvnpage.liveObjects, 0u);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(arvnpage.liveObjects, 1u);
    EXPECT_EQ(canUnload(), S_FALSE);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->lpVtbl->QueryInterface(factory, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(factory));
    // Two references so far, one from DllGetClassObject and one from QueryInterface.
    EXPECT_EQ(factory->lpVtbl->AddRef(factory), 3u);
    EXPECT_EQ(factory->lpVtbl->Release(factory), 2u);
    EXPECT_EQ(factory->lpVtbl->Release(factory), 1u);
    object = &object;
    EXPECT_EQ(factory->lpVtbl->QueryInterface(factory, IID_IShellPropSheetExt, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // LockServer is not implemented, so only live objects keep the library loaded.
    EXPECT_EQ(factory->lpVtbl->LockServer(factory, 1), E_NOTIMPL);

    IUnknown outer{};
    // An outer object is refused; without one, CreateInstance serves only IShellPropSheetExt.
    for (const auto& [riid, outerObject, answer] :
         {std::tuple{IID_IShellPropSheetExt, &outer, CLASS_E_NOAGGREGATION},
          std::tuple{IID_IUnknown, static_cast<IUnknown*>(nullptr), E_NOINTERFACE},
          std::tuple{IID_IShellExtInit, static_cast<IUnknown*>(nullptr), E_NOINTERFACE}}) {
        object = &object;
        EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, outerObject, riid, &object), answer);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(arvnpage.liveObjects, 1u) << "a refused object is freed again";
    }

    IShellPropSheetExt* extension = nullptr;
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, IID_IShellPropSheetExt,
                                              reinterpret_cast<void**>(&extension)),
              S_OK);
    // The new extension counts as a second live object beside the factory.
    EXPECT_EQ(arvnpage.liveObjects, 2u);
    // Releasing the factory's last reference frees it; the extension alone keeps liveObjects at 1.
    EXPECT_EQ(factory->lpVtbl->Release(factory), 0u);
    EXPECT_EQ(arvnpage.liveObjects, 1u);
    EXPECT_EQ(canUnload(), S_FALSE);
    object = &object;
    EXPECT_EQ(extension->lpVtbl->QueryInterface(extension, IID_IShellExtInit, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(extension->lpVtbl->QueryInterface(extension, IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<void*>(extension));
    EXPECT_EQ(extension->lpVtbl->AddRef(extension), 3u);
    EXPECT_EQ(extension->lpVtbl->Release(extension), 2u);
    EXPECT_EQ(extension->lpVtbl->Release(extension), 1u) << "the caller holds the only reference";
    // ReplacePage is called with page 0 and succeeds.
    EXPECT_EQ(extension->lpVtbl->ReplacePage(extension, 0, &HostPages::Add, 0), S_OK);

    const int pagesBefore = LivePropertySheetPages();
    HostPages refusing;
    refusing.keep = 0;
    // The host refuses the one page it is offered, so AddPages answers E_FAIL and the page it made
    // is destroyed again.
    EXPECT_EQ(extension->lpVtbl->AddPages(extension, &HostPages::Add, intptr_t(&refusing)), win32::E_FAIL);
    EXPECT_EQ(refusing.given.size(), 1u);
    EXPECT_EQ(LivePropertySheetPages(), pagesBefore) << "a refused page is destroyed";
    HostPages keeping;
    EXPECT_EQ(extension->lpVtbl->AddPages(extension, &HostPages::Add, intptr_t(&keeping)), S_OK);
    ASSERT_EQ(keeping.given.size(), 1u);
    EXPECT_EQ(LivePropertySheetPages(), pagesBefore + 1);
    // The kept page is destroyed here, since no sheet takes it.
    EXPECT_TRUE(DestroyPropertySheetPage(keeping.given[0]));

    // The display driver stops answering the chip information escape: no page.
    ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\ARVN.DRV"));
    // Restarting the display without ARVN.DRV puts the standard driver in its place, as the next
    // line checks.
    StartWindowsDisplay();
    ASSERT_EQ(ActiveScreenDriver(), ScreenDriver::Standard);
    HostPages none;
    // AddPages now refuses before offering any page.
    EXPECT_EQ(extension->lpVtbl->AddPages(extension, &HostPages::Add, intptr_t(&none)), win32::E_FAIL);
    EXPECT_TRUE(none.given.empty());

    // The last reference frees the extension, liveObjects returns to 0 and DllCanUnloadNow allows
    // unloading.
    EXPECT_EQ(extension->lpVtbl->Release(extension), 0u);
    EXPECT_EQ(arvnpage.liveObjects, 0u);
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_TRUE(FreeLibrary(library));
    EndProcess();
}

TEST_F(PageTest, AJapaneseSystemGetsTheJapaneseTemplates)
{
    // Built without NewRoot so that the root's language can be set.
    detail::ResetPrograms();
    SetWindowsRoot({});
    sim::NewRootOptions options;
    options.language = Language::Japanese;
    ASSERT_EQ(sim::CreateRoot(dir_ / "japanese", options), "");
    ASSERT_EQ(sim::InstallProduct(), "");
    StartWindowsDisplay();
    // Display Properties under its Japanese title.
    const HWND sheet = OpenSheet("画面のプロパティ");
    ASSERT_NE(sheet, 0u);
    ASSERT_GE(PageIndex(sheet), 0) << "the tab shows the dialog caption";
    ASSERT_TRUE(UserSelectTab(kPageTitle));
    const HWND page = PropSheetPageWindow(PropSheetPageHandle(sheet, PageIndex(sheet)));
    // Controls hold ANSI text, so expected captions are converted from UTF-8.
    EXPECT_EQ(ControlText(page, IDC_DEFAULT), Utf8ToAnsi("ﾃﾞﾌｫﾙﾄ"));
    const HWND boot = OpenBootOptions();
    ASSERT_NE(boot, 0u);
    char caption[64] = "";
    GetWindowText(boot, caption, sizeof caption);
    EXPECT_EQ(caption, Utf8ToAnsi("ﾌﾞｰﾄｵﾌﾟｼｮﾝ"));
    EXPECT_EQ(ControlText(boot, IDC_BOOT_CANCEL), Utf8ToAnsi("ｷｬﾝｾﾙ"));
    ResetMessageBoxes();
    // The text is set with the focus elsewhere, then the field is visited and left, so
    // EN_KILLFOCUS checks "x".
    SetDlgItemText(boot, IDC_FONT_CACHE, "x");
    ASSERT_TRUE(UserFocus(IDC_FONT_CACHE));
    AnswerMessageBox(RangeMessage("Font Cache", 256), IDOK);
    ASSERT_TRUE(UserFocus(IDC_DISABLE_DELTA));
    EXPECT_EQ(MessageBoxesShown().size(), 1u) << "the message is English on every system";
    ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL));
    ASSERT_TRUE(CloseSheet(false));
}

// What the page writes is then read by ARVN32's own registry code on a separate driver machine.
TEST_F(PageTest, TheDriverReadsBackWhatThePageWrote)
{
    struct Expected {
        OptionId id;
        uint32_t value;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Stored>> stored; // before the page opens
        std::vector<int> pageClicks;
        std::vector<int> bootClicks;
        bool restart;
        std::vector<Expected> read;
    };
    // Clicking No VBlank Wait twice leaves it off but still enables Apply. Clicking Disable Delta
    // clears a value read as 1 and so sets the restart flag. Default sets the flag whatever was
    // stored.
    const Case cases[] = {
        {"nothing stored, applied as shown",
         {},
         {IDC_NO_VBLANK_WAIT, IDC_NO_VBLANK_WAIT},
         {},
         false,
         {{OptEnable8BitRGBTextures, 0}, {OptEnableTrueColorTextures, 0}, {OptDisable, 0}, {OptNoVBlankWait, 0},
          {OptPatchMode, 1}, {OptForceCopyMode, 0}, {OptFilterStretch, 0}, {OptDisableDelta, 1}}},
        {"every switch on",
         {{"Direct3DHAL.EnableTrueColorTextures", Text("1")}, {"Direct3DHAL.ForceCopyMode", Text("1")},
          {"Direct3DHAL.FilterStretch", Text("1")}, {"Direct3DHAL.PatchMode", Text("2")}},
         {IDC_8BIT_RGB_TEXTURES, IDC_DISABLE_D3D_HAL, IDC_NO_VBLANK_WAIT},
         {IDC_DISABLE_DELTA},
         true,
         {{OptEnable8BitRGBTextures, 1}, {OptEnableTrueColorTextures, 1}, {OptDisable, 1}, {OptNoVBlankWait, 1},
          {OptPatchMode, 2}, {OptForceCopyMode, 1}, {OptFilterStretch, 1}, {OptDisableDelta, 0}}},
        {"defaults",
         {{"Direct3DHAL.PatchMode", Text("2")}, {"Direct3DHAL.Disable", Text("1")}},
         {IDC_DEFAULT},
         {},
         true,
         {{OptEnable8BitRGBTextures, 0}, {OptEnableTrueColorTextures, 0}, {OptDisable, 0}, {OptNoVBlankWait, 0},
          {OptPatchMode, 0}, {OptForceCopyMode, 0}, {OptFilterStretch, 0}, {OptDisableDelta, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own root, since the driver part below leaves the current one.
        NewRoot();
        for (const auto& [name, value] : c.stored)
            Put(kDirectX, name, value);
        ASSERT_NE(OpenPage(), 0u);
        for (int id : c.pageClicks)
            ASSERT_TRUE(UserClickControl(id));
        if (!c.bootClicks.empty()) {
            ASSERT_NE(OpenBootOptions(), 0u);
            for (int id : c.bootClicks)
                ASSERT_TRUE(UserClickControl(id));
            ASSERT_TRUE(UserClickControl(IDC_BOOT_OK));
        }
        ASSERT_TRUE(UserApplySheet());
        if (c.restart)
            AnswerMessageBox(kRestartQuestion, IDNO);
        ASSERT_TRUE(CloseSheet(false));
        // Taken before the root is let go, then copied into the driver machine's registry.
        const ValueList written = Values(kDirectX);
        detail::ResetPrograms();
        SetWindowsRoot({});

        // ARVN32 starts on a board whose registry holds what the page wrote.
        DriverMachine m{"ruzizmx"};
        for (const auto& [name, value] : written)
            Put(kDirectX, name.c_str(), value);
        // The driver's registry setup runs before ReadOption answers from the copied values.
        vRuzizInitializeRegistryKey(&m.Data());
        for (const Expected& e : c.read) {
            bool read = false;
            // Each expected option must be reported as read, not merely equal to its value.
            EXPECT_EQ(ReadOption(e.id, &read), e.value) << kOptions[e.id].name;
            EXPECT_TRUE(read) << kOptions[e.id].name;
        }
        // Leaves the driver's registry key closed before the next case.
        CloseRegistryKey();
    }
}

// Whether a check box shows its mark in a picture of the window it sits in: the mark's lowest
// point, 5 pixels in and 7 below the top of the 13-pixel box centred on the control's height.
bool MarkShown(const picture::RgbImage& image, HWND window, HWND box)
{
    RECT outer{}, control{}, client{};
    GetWindowRect(window, &outer);
    GetWindowRect(box, &control);
    GetClientRect(box, &client);
    // Offsets are measured from the window's outer rectangle.
    const int x = control.left - outer.left + 5;
    // A control 13 pixels high gives 0 + 7, so the check is 7 pixels below its top; a 15-pixel one
    // gives 1 + 7.
    const int y = control.top - outer.top + (client.bottom - 13) / 2 + 7;
    const uint8_t* p = image.At(uint32_t(x), uint32_t(y));
    // Black in all three channels counts as the mark.
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

TEST_F(PageTest, PicturesShowTheBoxesOfNothingStored)
{
    NewRoot();
    const HWND page = OpenPage();
    ASSERT_NE(page, 0u);
    const picture::RgbImage pagePicture = WindowPicture(page);
    ASSERT_GT(pagePicture.width, 0u);
    // With nothing stored, every page box is unmarked.
    for (int id : kPageBoxes)
        EXPECT_FALSE(MarkShown(pagePicture, page, GetDlgItem(page, id))) << id;
    const HWND boot = OpenBootOptions();
    ASSERT_NE(boot, 0u);
    const picture::RgbImage bootPicture = WindowPicture(boot);
    ASSERT_GT(bootPicture.width, 0u);
    // All three Boot Options boxes start marked, because with nothing stored disableIrq is 0 and
    // offScreenBitmaps and disableDelta are 1.
    for (int id : {IDC_INTERRUPT_ENABLE, IDC_OFF_SCREEN_BITMAPS, IDC_DISABLE_DELTA})
        EXPECT_TRUE(MarkShown(bootPicture, boot, GetDlgItem(boot, id))) << id;
    ASSERT_TRUE(UserClickControl(IDC_INTERRUPT_ENABLE));
    EXPECT_FALSE(MarkShown(WindowPicture(boot), boot, GetDlgItem(boot, IDC_INTERRUPT_ENABLE))) << "cleared by a click";
    ASSERT_TRUE(UserClickControl(IDC_BOOT_CANCEL));
    ASSERT_TRUE(CloseSheet(false));
}

TEST_F(PageTest, AScriptPicturesThePageAndBootOptionsFromTheCommandLine)
{
    NewRoot();
    // Writes the installed registry into the root's files, where the command-line run and
    // WorkInExistingRoot find it.
    ASSERT_TRUE(RegistrySaveToRoot());
    const fs::path root = dir_ / ("root" + std::to_string(roots_));
    SetWindowsRoot({});
    const fs::path script = dir_ / "jxt.txt";
    // Clicks 1036 (Boot Options), types 61 into 2002 (DMA Buffer Size) and leaves it with Tab so
    // it rounds to 64. It then clicks 1037 (OK) and closes the sheet with OK, which applies.
    std::ofstream(script) << "wait-window #32770 \"Display Properties\"\ntab \"JXT Control\"\nsnap page\n"
                             "click 1036\ntype 2002 61\nkey Tab\nsnap boot\nclick 1037\nclose ok\n";
    std::ostringstream out, err;
    sim::RunOptions options{root, false, script, std::nullopt, "CONTROL.EXE DESK.CPL"};
    options.snapDir = dir_ / "out";
    EXPECT_EQ(sim::RunInRoot(options, out, err), 0);
    EXPECT_EQ(err.str(), "");
    // Each snap step wrote a readable PNG named after it.
    for (const char* name : {"page.png", "boot.png"})
        EXPECT_TRUE(picture::ReadPng((dir_ / "out" / name).string()).has_value()) << name;

    ASSERT_EQ(sim::WorkInExistingRoot(root,
                                      [] {
                                          EXPECT_EQ(Value(kDisplay, "DMABufferSize"), Binary(64))
                                              << "61 became 64 when the field was left";
                                          // PatchMode, missing in the new root, is written as its
                                          // missing value 1.
                                          EXPECT_EQ(Value(kDirectX, "Direct3DHAL.PatchMode"), Text("1"));
                                          return std::string();
                                      }),
              "");
}

} // namespace
