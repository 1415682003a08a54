// The boot initialiser as Windows runs it: "C:\QL\QLBOOT.EXE" started in an installed root, and
// judged by the registry, the initialisation file, what the display shows afterwards and the
// record of the programs it started. Expected values come from the board profile, the stored
// settings and the numbers written down here, never from QLBOOT's own helpers.
#include "bootinit/qlboot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/qlctl32_records.h"
#include "control/report.h"
#include "control/settings.h"
#include "control/tests/driver_mode_table.h"
#include "platform/board/display_state.h"
#include "platform/board/profiles.h"
#include "platform/win32/clock.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/outside.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/thunk.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/winroot_command.h"

namespace {

using namespace win32;
namespace fs = std::filesystem;

// Registry paths below HKEY_LOCAL_MACHINE: the product's settings key, which Key extends, and the
// display class node, which Modes extends; kNode is also the prefix of the INFO key a full run
// must fill.
constexpr const char* kProduct = "SOFTWARE\\TORVANE\\Quillon";
constexpr const char* kNode = "System\\CurrentControlSet\\Services\\Class\\Display\\QL";
constexpr const char* kQlboot = "C:\\QL\\QLBOOT.EXE";
// Upper bound on the clock time RunUntil waits for QLBOOT to end; SetUp puts the clock in virtual
// mode, so these are virtual milliseconds.
constexpr uint32_t kRunBoundMs = 60000;

std::string Key(const std::string& below) { return std::string(kProduct) + "\\" + below; }
// Example: Modes("8\\640,480") gives kNode followed by "\MODES\8\640,480", the key whose default
// value holds the refresh-rate list for 8-bit 640x480.
std::string Modes(const std::string& mode) { return std::string(kNode) + "\\MODES\\" + mode; }

bool KeyExists(const std::string& path)
{
    HKEY key{};
    if (RegOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string Value(const std::string& path, const char* name)
{
    return KeyExists(path) ? RegistryValueText(HKEY_LOCAL_MACHINE, path, name).value_or("<none>") : "<no key>";
}

// Every file below C:\ with its bytes (not the stand-ins' own state).
std::map<std::string, std::string> DriveFiles()
{
    std::map<std::string, std::string> files;
    const HostPath drive = MapWindowsPath("C:\\");
    const fs::path state = StateDir();
    // Keys are host paths, so comparing the map before and after a run catches any file written,
    // created or deleted anywhere on the drive.
    for (auto entry = fs::recursive_directory_iterator(drive.path); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path() == state) {
            // Stops the iterator from descending into the state folder, so none of its files are
            // read; only the folder entry itself is seen and passed over.
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file()) {
            std::ifstream in(entry->path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files[entry->path().string()] = bytes.str();
        }
    }
    return files;
}

// A display driver that answers the mode table from the test and everything else as the
// board's own driver does.
struct ModeTableDriver {
    // Read whenever QLBOOT asks, so it can be replaced between cases, as long as Use is called
    // again after each NewRoot, because Forget drops every registered thunk.
    std::vector<QlDriverMode> table;
    void Use()
    {
        // Replaces the DISPLAY module's 16-bit thunk entry: only slot 0 is served, and a request
        // whose first two arguments are 1009 and 0 is answered from the table, with the third
        // argument passed along; every other request goes to the board driver's own handler. The
        // lambda holds this, so the ModeTableDriver must outlive the runs that use it.
        RegisterThunk16Module({"DISPLAY", "thk_ThunkData16",
                               [this](DWORD slot, std::span<const DWORD> a) -> DWORD {
                                   if (slot != 0)
                                       return 0;
                                   return a.size() >= 3 && a[0] == 1009 && a[1] == 0
                                              ? control_testing::AnswerModeTable(table, a[2])
                                              : CallDisplayThunk(a);
                               },
                               false, &DisplayThunkPresent});
    }
};

class QlbootTest : public ::testing::Test {
protected:
    // Each test gets its own folder and a virtual clock started at zero, so runs bounded by
    // kRunBoundMs do not depend on real time.
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlboot");
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
    }
    void TearDown() override
    {
        Forget();
        board::RegisterDisplayStandIn();
        TheClock().Reset(0);
        std::filesystem::remove_all(dir_);
    }

    void Forget()
    {
        // Called before each NewRoot, so no program, thunk or Windows root from an earlier case
        // carries over into the next.
        detail::ResetPrograms();
        detail::ResetThunks();
        SetWindowsRoot({});
    }

    // A fresh root with the product installed, the cursor tool (the recording test program)
    // and the outside power-saving tool in the installation folder, and Windows started.
    void NewRoot(const char* board = "ruzizmx", MachineKind machine = MachineKind::PcAt)
    {
        Forget();
        // Roots are numbered from 1 in the order made: the first NewRoot of a test builds "root1",
        // which the command test names directly.
        const fs::path root = dir_ / ("root" + std::to_string(++roots_));
        sim::NewRootOptions options;
        options.board = board;
        options.machine = machine;
        ASSERT_EQ(sim::CreateRoot(root, options), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        ASSERT_TRUE(InstallTestProgram("C:\\QL\\qlprik.exe"));
        ASSERT_TRUE(InstallOutsidePrograms("C:\\QL"));
        // Windows' display starts only after the product and both tools are in place; the profile
        // is looked up by the same key the root was made with.
        StartWindowsDisplay();
        profile_ = board::FindBoardProfile(board);
        ASSERT_NE(profile_, nullptr);
    }

    // Starts QLBOOT as Windows does and runs until it ends; its exit code.
    DWORD RunQlboot()
    {
        // A writable copy, because CreateProcess takes its command line as a mutable buffer.
        std::string line = kQlboot;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            << LastStartFailure();
        // code stays STILL_ACTIVE when the process reports no end within the bound, which the next
        // check then fails on.
        DWORD code = STILL_ACTIVE;
        RunUntil([&] { return GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE; }, kRunBoundMs);
        EXPECT_NE(code, STILL_ACTIVE) << "QLBOOT did not end";
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    // The programs QLBOOT started: their start lines, from the command line on.
    static std::vector<std::string> Started()
    {
        std::string parent;
        std::vector<std::string> started;
        // The start line naming kQlboot supplies QLBOOT's own "#<n>" marker, and each later start
        // line containing "parent #<n> " is one of its direct children; lines before QLBOOT's own
        // start are never kept, since parent is still empty then.
        for (const std::string& line : ProcessRecord()) {
            const size_t at = line.find(" start \"");
            if (at == std::string::npos)
                continue;
            if (line.find(kQlboot) != std::string::npos)
                parent = "parent " + line.substr(line.rfind('#', at), at - line.rfind('#', at)) + " ";
            else if (!parent.empty() && line.find(parent) != std::string::npos)
                started.push_back(line.substr(at + 8, line.find(" image") - at - 8) + line.substr(line.find(" show")));
        }
        return started;
    }

    static board::DisplayData Shown()
    {
        // When the root holds no display state the test fails but gets default data, so the later
        // checks can still run.
        const std::optional<board::DisplayState> state = board::RootDisplayState();
        EXPECT_TRUE(state.has_value());
        return state ? state->Data() : board::DisplayData{};
    }

    // The expected text of a MODES default value: the profile's refresh rates joined by commas,
    // e.g. 60, 72 and 75 give "60,72,75".
    static std::string Rates(const board::BoardProfile& profile)
    {
        std::string text;
        for (uint32_t rate : board::DisplayState(profile).Rates())
            text += (text.empty() ? "" : ",") + std::to_string(rate);
        return text;
    }

    fs::path dir_;
    int roots_ = 0;
    const board::BoardProfile* profile_ = nullptr;
};

// The tail of each start line Started returns: the closing quote of the program path, then the
// show, inherit and startup fields; inherit 1 and startup 0x00000080 (STARTF_FORCEOFFFEEDBACK)
// match what QlStartCommandLine passes to CreateProcess.
constexpr const char* kTool = "\" show 1 inherit 1 startup 0x00000080";

// ---- giving up ---------------------------------------------------------------------------

TEST_F(QlbootTest, WithoutTheProductsDriverOrTheControlLibraryEndsWithZeroAndTouchesNothing)
{
    // Each case breaks one thing QLBOOT needs; the run must then end with QLBOOT_EXIT_GAVE_UP and
    // leave the registry, every drive file, the display state and the driver's request trace as
    // they were, with no program started.
    struct Case {
        const char* name;
        void (*prepare)();
    } cases[] = {
        {"the standard display driver",
         [] {
             // Points SYSTEM.INI's [boot] display.drv at the standard driver and restarts Windows'
             // display so the change takes effect.
             WritePrivateProfileString("boot", "display.drv", "display.drv", "SYSTEM.INI");
             StartWindowsDisplay();
         }},
        {"a driver without the driver-call channel", [] { ASSERT_EQ(SetDisplaySwitch("channel", "escape"), ""); }},
        {"no QLCTL32.DLL", [] { ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL")); }},
        {"QLCTL32.DLL refuses to load without the restart thunk",
         [] { ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\QLBRG16.DLL")); }},
        {"the thunk connection fails", [] { FailThunkConnect("DISPLAY", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        // Settings a full run would act on.
        QlsPutString(Key("Quill Cursor").c_str(), "Cursor", "64,255,0,0,0,0,255");
        QlsPutString(Key("Quill Cursor").c_str(), "auto.pointer", "on");
        QlsPutString(Key("Quill Monitor").c_str(), "Low Power", "5");
        QlsPutString(Modes("8\\640,480").c_str(), "Position60", "4,4");
        c.prepare();
        const std::optional<std::string> registry = TheRegistry().Export("HKEY_LOCAL_MACHINE");
        const std::map<std::string, std::string> files = DriveFiles();
        const std::optional<board::DisplayState> display = board::RootDisplayState();
        const size_t requests = DisplayTrace().size();

        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_GAVE_UP));
        EXPECT_EQ(TheRegistry().Export("HKEY_LOCAL_MACHINE"), registry);
        EXPECT_EQ(DriveFiles(), files);
        EXPECT_EQ(DisplayTrace().size(), requests) << "the driver was asked nothing";
        const std::optional<board::DisplayState> after = board::RootDisplayState();
        // A root with no display state before must still have none after, and one with state must
        // keep the same data.
        ASSERT_EQ(after.has_value(), display.has_value());
        if (after) {
            EXPECT_EQ(after->Data(), display->Data());
        }
        EXPECT_EQ(Started(), std::vector<std::string>{});
    }
}

// ---- a full run --------------------------------------------------------------------------

TEST_F(QlbootTest, FullRunOnEveryProfileAndMachine)
{
    // Every board profile on both machine kinds; the MMIO and Linear INFO values are written only
    // on PC/AT.
    for (const board::BoardProfile& profile : board::BoardProfiles())
        for (MachineKind machine : {MachineKind::PcAt, MachineKind::Pc98}) {
            const bool pcAt = machine == MachineKind::PcAt;
            SCOPED_TRACE(std::string(profile.key) + (pcAt ? " PC/AT" : " PC-98"));
            NewRoot(profile.key, machine);
            // The position value is named after the refresh rate shown before the run, e.g. 60
            // gives "Position60", so the stored 5,-3 is the one for the current mode.
            const int rate = Shown().mode.refreshRate;
            QlsPutString(Key("Quill Cursor").c_str(), "Cursor", "64,255,0,0,0,0,255");
            QlsPutString(Modes("8\\640,480").c_str(), ("Position" + std::to_string(rate)).c_str(), "5,-3");
            // Removing the 800x600 key checks that QLBOOT fills in only MODES keys that already
            // exist.
            ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, Modes("8\\800,600").c_str()), ERROR_SUCCESS);

            EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));

            const std::string info = std::string(kNode) + "\\INFO";
            EXPECT_EQ(Value(info, "ChipType"), "\"" + std::string(board::ChipOf(profile).name) + "\"");
            EXPECT_EQ(Value(info, "Revision"), "\"\"");
            EXPECT_EQ(Value(info, "DacType"), "\"RGB525\"");
            EXPECT_EQ(Value(info, "VideoMemory"), std::to_string(profile.frameBufferBytes));
            EXPECT_EQ(Value(info, "HWCursor"), "hex:01");
            EXPECT_EQ(Value(info, "MMIO"), pcAt ? "hex:01" : "<none>");
            EXPECT_EQ(Value(info, "Linear"), pcAt ? "hex:01" : "<none>");

            char entry[64];
            GetPrivateProfileString("Quillon", "DriverKeyPath", "<none>", entry, sizeof entry, "torvane.ini");
            // With PropertyIni left as installed, the entry goes to torvane.ini and holds only
            // "QL", the last part of kNode.
            EXPECT_STREQ(entry, "QL");

            EXPECT_EQ(Value(Modes("8\\640,480"), ""), "\"" + Rates(profile) + "\"");
            EXPECT_EQ(Value(Modes("16\\640,480"), ""), "\"" + Rates(profile) + "\"") << "15 and 16 bits count as one";
            EXPECT_FALSE(KeyExists(Modes("8\\800,600"))) << "a missing key is not made";

            const board::DisplayData shown = Shown();
            // The stored "64,255,0,0,0,0,255" reads as size 64, outline 255,0,0 and body 0,0,255.
            EXPECT_EQ(shown.shownCursor.size, 64u);
            EXPECT_EQ(shown.shownCursor.colors, (std::array<uint8_t, 6>{255, 0, 0, 0, 0, 255}))
                << "red outline, blue body";
            EXPECT_EQ(shown.viewX, 5);
            EXPECT_EQ(shown.viewY, -3);
            EXPECT_FALSE(shown.blanked);
            EXPECT_EQ(Started(), std::vector<std::string>{}) << "no tool asked for";
        }
}

TEST_F(QlbootTest, RefreshRateListsFromTheModeList)
{
    using Texts = std::map<std::string, std::string>; // mode key -> default value
    // The expectation when no list is written: each of the three keys exists but has no default
    // value.
    const Texts none = {{"8\\640,480", "<none>"}, {"8\\800,600", "<none>"}, {"16\\640,480", "<none>"}};
    // Each case feeds the driver a mode table and gives the default value expected on three MODES
    // keys. Worked through: 60,60,72,60 at 640x480 gives "60,72,60", since only a rate equal to
    // the one just before it is dropped; the last case's list passes QL_MODE_LIST_MAX, so no list
    // is written at all.
    struct Case {
        const char* name;
        std::vector<QlDriverMode> table;
        std::vector<std::string> deleted; // MODES keys removed before the run
        Texts expected;
    } cases[] = {
        {"three rates and one",
         {{0x08, 640, 480, 60}, {0x08, 640, 480, 72}, {0x08, 640, 480, 75}, {0x08, 800, 600, 75}},
         {},
         {{"8\\640,480", "\"60,72,75\""}, {"8\\800,600", "\"75\""}, {"16\\640,480", "<none>"}}},
        {"a rate repeated at once is left out, later it is not",
         {{0x08, 640, 480, 60}, {0x08, 640, 480, 60}, {0x08, 640, 480, 72}, {0x08, 640, 480, 60}},
         {},
         {{"8\\640,480", "\"60,72,60\""}, {"8\\800,600", "<none>"}, {"16\\640,480", "<none>"}}},
        {"15 bits count as 16", {{0x30, 640, 480, 60}, {0x10, 640, 480, 85}}, {},
         {{"8\\640,480", "<none>"}, {"8\\800,600", "<none>"}, {"16\\640,480", "\"60,85\""}}},
        {"a mode outside the standard table is not listed", {{0x08, 720, 400, 70}}, {}, none},
        {"a missing MODES key is not made",
         {{0x08, 640, 480, 60}, {0x08, 800, 600, 75}},
         {"8\\800,600"},
         {{"8\\640,480", "\"60\""}, {"8\\800,600", "<no key>"}, {"16\\640,480", "<none>"}}},
        {"more than 512 entries leave every list alone",
         std::vector<QlDriverMode>(300, QlDriverMode{0x3A, 640, 480, 60}), // 256 read, four depths each
         {},
         none},
    };
    // One driver for all cases: its table is replaced and Use called again after each NewRoot,
    // since NewRoot's Forget drops the registered thunk.
    ModeTableDriver driver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        driver.table = c.table;
        driver.Use();
        for (const std::string& mode : c.deleted)
            ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, Modes(mode).c_str()), ERROR_SUCCESS);
        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));
        for (const auto& [mode, text] : c.expected)
            EXPECT_EQ(Value(Modes(mode), ""), text) << mode;
    }
}

TEST_F(QlbootTest, CursorSentOnlyWhenTheDriverTakesIt)
{
    // The query-5000 and query-5001 switches set what the driver answers; per the cases, a "0" for
    // query-5000 keeps the default colours 0,0,0 and 255,255,255 while the size is still sent, and
    // a "0" for query-5001 keeps the default size 32 while the colours are still sent.
    struct Case {
        const char* name;
        const char* stored; // nullptr: missing
        const char* query5000;
        const char* query5001;
        uint32_t size;
        std::array<uint8_t, 6> colors;
    } cases[] = {
        {"size 64, red outline, blue body", "64,255,0,0,0,0,255", "1", "1", 64, {255, 0, 0, 0, 0, 255}},
        {"missing: the default", nullptr, "1", "1", 32, {0, 0, 0, 255, 255, 255}},
        {"colours not taken", "64,255,0,0,0,0,255", "0", "1", 64, {0, 0, 0, 255, 255, 255}},
        {"size not taken", "64,1,2,3,4,5,6", "1", "0", 32, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        if (c.stored)
            QlsPutString(Key("Quill Cursor").c_str(), "Cursor", c.stored);
        ASSERT_EQ(SetDisplaySwitch("query-5000", c.query5000), "");
        ASSERT_EQ(SetDisplaySwitch("query-5001", c.query5001), "");
        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));
        EXPECT_EQ(Shown().shownCursor.size, c.size);
        EXPECT_EQ(Shown().shownCursor.colors, c.colors);
    }
}

TEST_F(QlbootTest, ToolsStartedOnlyAsTheSettingsAsk)
{
    const std::string prik = "C:\\QL\\qlprik.exe" + std::string(kTool);
    const std::string dpms = "C:\\QL\\qldpms.exe" + std::string(kTool);
    // Per the cases: auto.pointer starts qlprik.exe when it reads "on" in any case; any timer
    // other than "0" starts qldpms.exe, while all "0" or all missing start nothing; a tool whose
    // file is gone is not started; with both asked for, the cursor tool starts first.
    struct Case {
        const char* name;
        const char* autoPointer; // nullptr: missing
        std::array<const char*, 3> timers; // Screen Off, Low Power, Power Off; nullptr: missing
        const char* removed;                // a tool's file taken away
        std::vector<std::string> started;
    } cases[] = {
        {"nothing asked for", nullptr, {nullptr, nullptr, nullptr}, nullptr, {}},
        {"auto pointer on", "on", {"0", "0", "0"}, nullptr, {prik}},
        {"auto pointer ON, any case", "ON", {nullptr, nullptr, nullptr}, nullptr, {prik}},
        {"auto pointer off", "off", {nullptr, nullptr, nullptr}, nullptr, {}},
        {"auto pointer on, no file", "on", {nullptr, nullptr, nullptr}, "C:\\QL\\qlprik.exe", {}},
        {"only Low Power", nullptr, {"0", "5", "0"}, nullptr, {dpms}},
        {"only Screen Off", nullptr, {"1", nullptr, nullptr}, nullptr, {dpms}},
        {"only Power Off", nullptr, {nullptr, nullptr, "60"}, nullptr, {dpms}},
        {"timers, no file", nullptr, {"3", "3", "3"}, "C:\\QL\\qldpms.exe", {}},
        {"both, cursor tool first", "on", {"10", "20", "30"}, nullptr, {prik, dpms}},
    };
    const char* timerNames[] = {"Screen Off", "Low Power", "Power Off"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        if (c.autoPointer)
            QlsPutString(Key("Quill Cursor").c_str(), "auto.pointer", c.autoPointer);
        for (size_t i = 0; i < 3; ++i)
            if (c.timers[i])
                QlsPutString(Key("Quill Monitor").c_str(), timerNames[i], c.timers[i]);
        if (c.removed) {
            ASSERT_TRUE(DeleteFile(c.removed));
        }
        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));
        EXPECT_EQ(Started(), c.started);
    }
}

TEST_F(QlbootTest, GammaRampFromThePaletteSettings)
{
    // Builds two 64-digit ramp blocks: red block 0 counts down from "FF" (255) to "E0" (224) in
    // upper case, blue block 7 counts up from "a0" (160) to "bf" (191) in lower case.
    std::string red0, blue7;
    for (int i = 0; i < 32; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", 255 - i);
        red0 += pair;
        std::snprintf(pair, sizeof pair, "%02x", 0xA0 + i);
        blue7 += pair;
    }
    // The ramp expected when it is taken: identity except red 0-31 and blue 224-255; channels lie
    // 256 entries apart, so blue entry 224 sits at 512 + 224.
    board::GammaRamp stored = board::IdentityRamp();
    for (int i = 0; i < 32; ++i) {
        stored[i] = uint8_t(255 - i);
        stored[512 + 224 + i] = uint8_t(0xA0 + i);
    }
    struct Case {
        const char* name;
        const char* query1013;
        bool sent;
    } cases[] = {{"taken", "1", true}, {"not taken", "0", false}, {"not taken at 8 bits", "auto", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        const std::string palette = Key("Quill Palette");
        QlsPutString(palette.c_str(), "palr0", red0.c_str());
        QlsPutString(palette.c_str(), "palb7", blue7.c_str()); // lower case reads the same
        QlsPutString(palette.c_str(), "palg4", "");             // empty: identity
        // No palg5: green 160-191 stay the identity.
        ASSERT_EQ(SetDisplaySwitch("query-1013", c.query1013), "");
        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));
        const board::GammaRamp shown = Shown().shownRamp;
        // Not taken, the shown ramp stays the identity whatever the palette holds.
        EXPECT_EQ(shown, c.sent ? stored : board::IdentityRamp());
        // Green 160-191 have no stored block and must come out as the identity in every case.
        for (int i = 160; i < 192; ++i)
            EXPECT_EQ(shown[256 + i], i) << "green " << i;
    }
}

TEST_F(QlbootTest, DriverKeyPathInTheProductsInitialisationFile)
{
    // Where the DriverKeyPath entry must land for each PropertyIni setting: missing gives
    // torvane.ini, a plain name is used as it is, and a name with a folder falls back to
    // torvane.ini.
    struct Case {
        const char* propertyIni; // nullptr: missing
        const char* file;        // where the entry goes
    } cases[] = {{nullptr, "torvane.ini"}, {"quill.ini", "quill.ini"}, {"..\\SYSTEM.INI", "torvane.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.propertyIni ? c.propertyIni : "missing");
        NewRoot();
        const std::string installation = Key("Installation");
        HKEY key{};
        ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, installation.c_str(), &key), ERROR_SUCCESS);
        if (c.propertyIni)
            RegSetValueEx(key, "PropertyIni", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.propertyIni),
                          DWORD(std::strlen(c.propertyIni) + 1));
        else
            RegDeleteValue(key, "PropertyIni");
        RegCloseKey(key);
        EXPECT_EQ(RunQlboot(), DWORD(QLBOOT_EXIT_DONE));
        char entry[64];
        GetPrivateProfileString("Quillon", "DriverKeyPath", "<none>", entry, sizeof entry, c.file);
        EXPECT_STREQ(entry, "QL");
        GetPrivateProfileString("Quillon", "DriverKeyPath", "<none>", entry, sizeof entry, "SYSTEM.INI");
        EXPECT_STREQ(entry, "<none>") << "a name with a folder is not followed";
    }
}

// ---- the qlboot command ------------------------------------------------------------------

sim::testing::CommandRun Qlboot(const std::string& arguments) { return sim::testing::RunCommand(QLBOOT_EXE, arguments); }

TEST_F(QlbootTest, CommandRunsQlbootOnceAndPrintsWhatItRestored)
{
    NewRoot();
    // Cursor size 64 and Low Power 5 with no auto.pointer, so the run should start only
    // qldpms.exe, plus a position stored for the current refresh rate.
    QlsPutString(Key("Quill Cursor").c_str(), "Cursor", "64,255,0,0,0,0,255");
    QlsPutString(Key("Quill Monitor").c_str(), "Low Power", "5");
    QlsPutString(Modes("8\\640,480").c_str(), ("Position" + std::to_string(Shown().mode.refreshRate)).c_str(), "2,1");
    // Saves the registry into the root, then Forget drops the in-process root, so the command,
    // which opens the root itself, sees these settings.
    ASSERT_EQ(RegistrySaveToRoot().error, "");
    const fs::path root = dir_ / "root1";
    Forget();

    const sim::testing::CommandRun run = Qlboot("--root " + root.string());
    EXPECT_EQ(run.exitCode, QLBOOT_EXIT_DONE) << run.output;
    // Each piece is looked for separately; the MODES line is split so that the rate list, which
    // comes from the profile, and the ", position 2,1" following it on the same line are each
    // checked.
    for (const std::string& line : {
             std::string("QLBOOT.EXE ended with 1\n"),
             "INFO: ChipType=\"" + std::string(board::ChipOf(*profile_).name) + "\" Revision=\"\" DacType=\"RGB525\" VideoMemory=" +
                 std::to_string(profile_->frameBufferBytes) + " HWCursor=hex:01 MMIO=hex:01 Linear=hex:01\n",
             std::string("torvane.ini [Quillon] DriverKeyPath=\"QL\"\n"),
             "MODES\\8: 640,480=\"" + Rates(*profile_) + "\"",
             std::string(", position 2,1\n"),
             std::string("cursor: size 64, outline 255,0,0, body 0,0,255\n"),
             std::string("ramp: red identity green identity blue identity\n"),
             std::string("started: C:\\QL\\qldpms.exe\n"),
         })
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\nin:\n" << run.output;
}

TEST_F(QlbootTest, CommandExitCodes)
{
    const sim::testing::CommandRun help = Qlboot("--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code : {"1 QLBOOT made a full run", "0 QLBOOT gave up", "64 bad command line", "65 the root",
                             "66 QLBOOT.EXE could not start"})
        EXPECT_NE(help.output.find(code), std::string::npos) << code << "\nin:\n" << help.output;

    const fs::path bare = dir_ / "bare";
    // A root without the product: the command finds the root but cannot start QLBOOT.EXE in it.
    ASSERT_EQ(sim::CreateRoot(bare, {}), "");
    Forget();
    struct Case {
        const char* name;
        std::string arguments;
        int code;
    } cases[] = {
        {"no root given", "", sim::kExitUsage},
        {"not a root", "--root " + (dir_ / "nothing").string(), sim::kExitRoot},
        {"no product installed", "--root " + bare.string(), sim::kExitNotStarted},
    };
    for (const Case& c : cases) {
        const sim::testing::CommandRun run = Qlboot(c.arguments);
        EXPECT_EQ(run.exitCode, c.code) << c.name << "\n" << run.output;
    }
}

} // namespace
