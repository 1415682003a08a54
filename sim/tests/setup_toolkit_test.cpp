/*
 * Tests the setup toolkit by running each test's body as the main function of a simulated
 * SETUP.EXE process, started from C:\DISK inside a fresh Windows root. SetUp builds the root,
 * loads its registry, sets the clock to virtual mode and installs the dialog library, the setup
 * image, a sample INF and five source files. Each test stores its body in the shared setupBody and
 * starts the process. It then either runs until every program has ended, or first answers windows
 * and dialogs between the start and the run. Bodies capture results by reference into the test's
 * locals, which are checked after the run. TearDown fails the test if a queued message-box answer
 * went unused or a box appeared without one, then resets all the shared simulated state.
 */
#include "platform/win32/setup_toolkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/mscuistf.h"
#include "platform/win32/process.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/shelllink.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/test_folder.h"
#include "sim/restart.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

// The program under test: its body is the test's, run as setup would run in its own process.
std::function<void()> setupBody;
// Initializes the setup frame from the command line and returns 1 without running the body if that
// fails. Otherwise it runs setupBody, ends the frame and returns 0. Because setupBody is a single
// global, only one setup process can run its own body at a time, and it must be assigned before
// the process is created.
int SetupMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    if (!InitializeFrame(commandLine))
        return 1;
    setupBody();
    EndFrame();
    return 0;
}
// Only the image name and the entry point are set here. Registering the image in SetUp lets
// CreateProcess start SetupMain when it opens C:\DISK\SETUP.EXE.
const ModuleImage kSetup = {"SETUP.EXE", nullptr, nullptr, {}, {}, &SetupMain};

// Each section feeds one case. In Driver Files, a comment line sits among lines with extra fields,
// so a list made from it should hold only field 1 of the three entries. The Escaping Files and
// Foldered Files entries have a folder part, which copy lists must refuse.
constexpr const char* kSampleInf = "[Setup]\r\n"
                                   "Title=Sample\r\n"
                                   "[Driver Files]\r\n"
                                   "ARVN32.DLL, 1\r\n"
                                   "; a comment\r\n"
                                   "QLCTL32.DLL\r\n"
                                   "QLBRG32.DLL, 2, shared\r\n"
                                   "[Utility Files]\r\n"
                                   "QLBOOT.EXE\r\n"
                                   "QLTILL.EXE\r\n"
                                   "[Escaping Files]\r\n"
                                   "..\\..\\EVIL.DLL\r\n"
                                   "[Foldered Files]\r\n"
                                   "SUB\\INNER.DLL\r\n";

class SetupToolkitTest : public ::testing::Test {
protected:
    // The root must exist before SetWindowsRoot maps Windows paths into it, and the registry is
    // loaded from that root before any program runs. The virtual clock at 0 makes the timeouts
    // below count simulated milliseconds rather than real ones.
    void SetUp() override
    {
        dir_ = testing::FreshTestFolder("arvn-toolkit");
        root_ = dir_ / "root";
        ASSERT_EQ(sim::CreateRoot(root_, {}), "");
        SetWindowsRoot(root_);
        ASSERT_TRUE(RegistryLoadFromRoot());
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
        RegisterModuleImage(kSetup, ImageReach::FromFile);
        ASSERT_TRUE(InstallSetupDialogLibrary("C:\\DISK\\MSCUISTF.DLL"));
        ASSERT_TRUE(InstallImageFile(kSetup, "C:\\DISK\\SETUP.EXE"));
        // Write goes through MapWindowsPath, so these files land inside the root that was just
        // set, under its C:\DISK folder.
        Write("C:\\DISK\\SETUP.INF", kSampleInf);
        // Each source file holds "new " followed by its name, for example "new QLCTL32.DLL". A
        // test can then tell a copied file from an older one by its content alone.
        for (const char* name : {"ARVN32.DLL", "QLCTL32.DLL", "QLBRG32.DLL", "QLBOOT.EXE", "QLTILL.EXE"})
            Write(std::string("C:\\DISK\\") + name, std::string("new ") + name);
    }
    // The expectations run first, while the message-box record still exists. The resets that
    // follow clear programs, toolkit state, boxes, the clock, the root mapping, the registry and
    // the machine, so the next test starts from nothing.
    void TearDown() override
    {
        // Any answer still queued means an expected box never appeared.
        EXPECT_TRUE(PendingMessageBoxAnswers().empty());
        for (const MessageBoxShown& box : MessageBoxesShown())
            EXPECT_TRUE(box.expected) << "a message box nobody answered: " << box.text;
        detail::ResetPrograms();
        detail::ResetSetupToolkit();
        ResetMessageBoxes();
        TheClock().Reset(0);
        SetWindowsRoot({});
        TheRegistry().Clear();
        ResetSimulatedMachine();
        fs::remove_all(dir_);
    }
    // Resolves a Windows path to a host path through the root set in SetUp. Write and Read both
    // depend on that mapping.
    static fs::path Host(const std::string& windowsPath) { return MapWindowsPath(windowsPath).path; }
    // Missing parent folders are created first. Binary mode keeps "\r\n" exactly as given.
    static void Write(const std::string& windowsPath, const std::string& text)
    {
        fs::create_directories(Host(windowsPath).parent_path());
        std::ofstream(Host(windowsPath), std::ios::binary) << text;
    }
    // Reads the whole file in binary mode. A file that cannot be opened gives an empty string.
    static std::string Read(const std::string& windowsPath)
    {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Starts SETUP.EXE with /T and returns without waiting. Both handles are closed at once,
    // because tests wait for all programs to end rather than waiting on this process.
    static void Start(std::function<void()> body)
    {
        setupBody = std::move(body);
        // CreateProcess may write into its command-line buffer, so the line lives in a mutable
        // string.
        std::string line = "C:\\DISK\\SETUP.EXE /T";
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    static void RunSetup(std::function<void()> body)
    {
        Start(std::move(body));
        // RunEnd::AllEnded means every program ended within 60000 ms of virtual time.
        ASSERT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
    }
    fs::path dir_, root_;
};

TEST_F(SetupToolkitTest, SymbolsHoldUpTo255BytesAndAnOverflowBringsTheSetupErrorBox)
{
    // Two error boxes are expected, and each is answered with OK before the run so that the run
    // does not block on them.
    AnswerMessageBox("Buffer Overflow", IDOK);
    AnswerMessageBox("Buffer Overflow", IDOK);
    const std::string fits(255, 'a'), tooLong(256, 'b');
    std::string source, got, frameClass;
    BOOL picture = 0, noPicture = 1;
    BOOL setFits = 0, setTooLong = 1, removed = 0, removedAgain = 1;
    int gotLength = 0, cut = -1, missing = -1;
    RunSetup([&] {
        // 256 bytes hold a 255-byte value plus its terminator, so the value in fits is returned
        // whole and gotLength is 255.
        char buffer[256] = "";
        GetSymbolValue("STF_SRCDIR", buffer, sizeof buffer);
        source = buffer;
        setFits = SetSymbolValue("Monitor", fits.c_str());
        setTooLong = SetSymbolValue("Monitor", tooLong.c_str());
        // The name is set as "Monitor" and read as "MONITOR". got equals fits, which shows that
        // symbol names match regardless of case.
        gotLength = GetSymbolValue("MONITOR", buffer, sizeof buffer);
        got = buffer;
        char small[16];
        // The 255-byte value cannot fit in 16 bytes, and the expectation is 0 rather than a
        // cut-down copy.
        cut = GetSymbolValue("Monitor", small, sizeof small);
        removed = RemoveSymbol("Monitor");
        // The second removal finds nothing and returns FALSE.
        removedAgain = RemoveSymbol("Monitor");
        missing = GetSymbolValue("Monitor", buffer, sizeof buffer);
        char name[64] = "";
        GetClassName(FrameWindow(), name, sizeof name);
        frameClass = name;
        picture = SetFrameBitmap("MSCUISTF.DLL", 1);
        noPicture = SetFrameBitmap("MSCUISTF.DLL", 2);
    });
    EXPECT_EQ(source, "C:\\DISK\\");
    EXPECT_EQ(frameClass, "Win32 Setup Shell Class");
    EXPECT_TRUE(picture) << "the dialog library's bitmap 1";
    EXPECT_FALSE(noPicture);
    EXPECT_TRUE(setFits);
    EXPECT_FALSE(setTooLong);
    EXPECT_EQ(gotLength, 255);
    EXPECT_EQ(got, fits) << "the value that did not fit left the old one";
    EXPECT_EQ(cut, 0) << "a value longer than the caller's buffer fails";
    EXPECT_TRUE(removed);
    EXPECT_FALSE(removedAgain);
    EXPECT_EQ(missing, 0);
    // Both boxes are checked through the first one, whose caption and hand icon mark the setup
    // error box.
    ASSERT_EQ(MessageBoxesShown().size(), 2u);
    EXPECT_EQ(MessageBoxesShown()[0].caption, "MS-Setup Error");
    EXPECT_EQ(MessageBoxesShown()[0].icon, MB_ICONHAND);
}

// A list can be made only from an INF that has been read. Its name is matched regardless of case,
// since "Files" is made and "files" is measured. Items are numbered from 1, so with 3 items,
// asking for item 4 returns 0.
TEST_F(SetupToolkitTest, ListsHoldField1OfEachLineOfASection)
{
    BOOL made = 0, noSection = 1, noInf = 1;
    int length = 0, past = -1;
    std::vector<std::string> items;
    RunSetup([&] {
        noInf = MakeListFromSection("Files", "Driver Files");
        ReadInfFile("C:\\DISK\\SETUP.INF");
        made = MakeListFromSection("Files", "Driver Files");
        noSection = MakeListFromSection("Other", "Cursor Files");
        length = GetListLength("files");
        char item[256];
        for (int n = 1; n <= length; ++n) {
            GetListItem("Files", n, item, sizeof item);
            items.push_back(item);
        }
        past = GetListItem("Files", length + 1, item, sizeof item);
    });
    EXPECT_FALSE(noInf) << "no INF read yet";
    EXPECT_TRUE(made);
    EXPECT_FALSE(noSection);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(items, (std::vector<std::string>{"ARVN32.DLL", "QLCTL32.DLL", "QLBRG32.DLL"}));
    EXPECT_EQ(past, 0);
}

// Both sections are refused whole, so the copy list stays empty and copying it succeeds without
// creating C:\QL. The check on the root's parent folder shows that the ..\..\EVIL.DLL entry was
// never written outside the root.
TEST_F(SetupToolkitTest, ACopyListItemWithAFolderPartFailsAndNothingIsAdded)
{
    BOOL escaping = 1, foldered = 1, copied = 0;
    RunSetup([&] {
        ReadInfFile("C:\\DISK\\SETUP.INF");
        escaping = AddSectionFilesToCopyList("Escaping Files", "C:\\DISK", "C:\\QL");
        foldered = AddSectionFilesToCopyList("Foldered Files", "C:\\DISK", "C:\\QL");
        copied = CopyFilesInCopyList();
    });
    EXPECT_FALSE(escaping);
    EXPECT_FALSE(foldered);
    EXPECT_TRUE(copied) << "an empty list copies nothing";
    EXPECT_FALSE(fs::exists(Host("C:\\QL")));
    EXPECT_FALSE(fs::exists(root_.parent_path() / "EVIL.DLL"));
}

// The test starts setup without running it to the end, waits up to 10000 ms for the "Copying
// Files" dialog, presses Cancel, and only then runs until all programs end. ClearCopyList makes
// sure only these two sections are queued.
TEST_F(SetupToolkitTest, CancellingTheProgressWindowFailsTheCopy)
{
    BOOL copied = 1;
    Start([&] {
        ReadInfFile("C:\\DISK\\SETUP.INF");
        ClearCopyList();
        AddSectionFilesToCopyList("Driver Files", "C:\\DISK", "C:\\WINDOWS\\SYSTEM");
        // Here the folders end in a backslash, while the call above leaves them off.
        AddSectionFilesToCopyList("Utility Files", "C:\\DISK\\", "C:\\QL\\");
        copied = CopyFilesInCopyList();
    });
    ASSERT_TRUE(WaitForWindow("#32770", "Copying Files", 10000));
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    ASSERT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
    EXPECT_FALSE(copied);
    // QLTILL.EXE is the last entry in the list, so finding it absent shows that copying stopped at
    // the cancel.
    EXPECT_FALSE(fs::exists(Host("C:\\QL\\QLTILL.EXE"))) << "nothing after the cancel is copied";
}

// Copying over a file in use fails until a restart folder is set. With one set, the new content
// goes to a temporary file there, and WININIT.INI records the rename that puts it in place.
// sim::StartWindowsAgain then carries out the rename once the file is released.
TEST_F(SetupToolkitTest, ATargetInUseIsWrittenAsideAndInPlaceAfterTheNextStart)
{
    Write("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL", "old");
    ASSERT_TRUE(MarkFileInUse("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"));
    BOOL withoutRestartDir = 1, copied = 0;
    RunSetup([&] {
        ReadInfFile("C:\\DISK\\SETUP.INF");
        AddSectionFilesToCopyList("Driver Files", "C:\\DISK", "C:\\WINDOWS\\SYSTEM");
        withoutRestartDir = CopyFilesInCopyList();
        SetRestartDir("C:\\WINDOWS");
        copied = CopyFilesInCopyList();
    });
    EXPECT_FALSE(withoutRestartDir);
    EXPECT_TRUE(copied);
    EXPECT_EQ(Read("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"), "old");
    EXPECT_EQ(Read("C:\\WINDOWS\\SYSTEM\\ARVN32.DLL"), "new ARVN32.DLL");
    // Each [rename] line has the target on the left and the temporary file on the right: here
    // QLCTL32.DLL in SYSTEM is replaced by ~STF0.TMP from C:\WINDOWS.
    EXPECT_EQ(Read("C:\\WINDOWS\\WININIT.INI"), "[rename]\r\nC:\\WINDOWS\\SYSTEM\\QLCTL32.DLL=C:\\WINDOWS\\~STF0.TMP\r\n");

    ASSERT_TRUE(ReleaseFileInUse("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"));
    sim::StartWindowsAgain();
    EXPECT_EQ(Read("C:\\WINDOWS\\SYSTEM\\QLCTL32.DLL"), "new QLCTL32.DLL");
    EXPECT_FALSE(fs::exists(Host("C:\\WINDOWS\\~STF0.TMP")));
}

// Items become .LNK files under Start Menu\Programs\<group>. A quoted path with no spaces resolves
// without its quotes. A path with spaces keeps its quotes and arguments. Recreating Tillard
// without kSetupOverwrite still returns TRUE but leaves the first link in place. A group name with
// a backslash, or an item in a group that does not exist, fails.
TEST_F(SetupToolkitTest, AProgramGroupsItemsAreLinksThatResolveToTheirCommandLines)
{
    BOOL group = 0, shown = 0, item = 0, spaced = 0, badGroup = 1, noGroup = 1, kept = 0;
    RunSetup([&] {
        group = CreateProgramGroup("Quillon", 1);
        shown = ShowProgramGroup("Quillon", 1, 1);
        item = CreateProgramItem("Quillon", "Tillard", "\"C:\\QL\\QLTILL.EXE\"", "\"C:\\QL\\QLTILL.EXE\"",
                                 kSetupOverwrite);
        spaced = CreateProgramItem("Quillon", "Help", "\"C:\\Program Files\\QL\\QLHELP.EXE\" /topic 3", "",
                                   kSetupOverwrite);
        kept = CreateProgramItem("Quillon", "Tillard", "C:\\OTHER.EXE", "", 0);
        badGroup = CreateProgramGroup("A\\B", 1);
        noGroup = CreateProgramItem("Missing", "Tillard", "C:\\QL\\QLTILL.EXE", "", kSetupOverwrite);
    });
    EXPECT_TRUE(group && shown && item && spaced && kept);
    EXPECT_FALSE(badGroup);
    EXPECT_FALSE(noGroup);
    const auto tillard = ReadShellLink(Host("C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\Tillard.LNK"));
    ASSERT_TRUE(tillard);
    EXPECT_EQ(ShellLinkCommandLine(*tillard), "C:\\QL\\QLTILL.EXE") << "an item without the overwrite option stays";
    const auto help = ReadShellLink(Host("C:\\WINDOWS\\Start Menu\\Programs\\Quillon\\Help.LNK"));
    ASSERT_TRUE(help);
    EXPECT_EQ(ShellLinkCommandLine(*help), "\"C:\\Program Files\\QL\\QLHELP.EXE\" /topic 3");
}

// CreateIniKeyValue without kSetupOverwrite returns TRUE but keeps an existing value, while a new
// key is written. SYSTEM.INI is given by its full path and read back by its bare name.
TEST_F(SetupToolkitTest, IniValuesPathsFilesAndTheWaitCursor)
{
    WriteProfileString("windows", "load", "old.exe");
    BOOL kept = 0, replaced = 0;
    struct PathCase {
        const char* path;
        BOOL valid, folder, file;
    };
    const PathCase cases[] = {
        {"C:\\WINDOWS", 1, 1, 0},         {"C:\\DISK\\SETUP.INF", 1, 0, 1}, {"C:\\NEW\\FOLDER", 1, 0, 0},
        {"D:\\SETUP", 0, 0, 0},           {"C:\\..\\..\\ESCAPE", 0, 0, 0},  {"\\\\SERVER\\SHARE", 0, 0, 0},
        {"C:\\BAD|NAME", 0, 0, 0},        {"WINDOWS", 0, 0, 0},
    };
    std::vector<std::array<BOOL, 3>> got;
    std::string during;
    RunSetup([&] {
        kept = CreateIniKeyValue("WIN.INI", "windows", "load", "new.exe", 0);
        CreateIniKeyValue("WIN.INI", "windows", "extra", "first.exe", 0);
        replaced = CreateIniKeyValue("C:\\WINDOWS\\SYSTEM.INI", "boot", "display.drv", "pnpdrvr.drv", kSetupOverwrite);
        for (const PathCase& c : cases)
            got.push_back({IsValidPath(c.path), IsValidFolder(c.path), DoesFileExist(c.path)});
        // ShowWaitCursor returns the cursor it replaced, and RestoreCursor puts that cursor back
        // once its name has been sampled.
        const HCURSOR before = ShowWaitCursor();
        during = CursorName(GetCursor());
        RestoreCursor(before);
    });
    char value[64];
    GetProfileString("windows", "load", "", value, sizeof value);
    EXPECT_STREQ(value, "old.exe") << "without the overwrite option an existing value stays";
    GetProfileString("windows", "extra", "", value, sizeof value);
    EXPECT_STREQ(value, "first.exe");
    GetPrivateProfileString("boot", "display.drv", "", value, sizeof value, "SYSTEM.INI");
    EXPECT_STREQ(value, "pnpdrvr.drv");
    EXPECT_TRUE(kept && replaced);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], (std::array<BOOL, 3>{cases[i].valid, cases[i].folder, cases[i].file})) << cases[i].path;
    EXPECT_EQ(during, "wait");
}

// One button press on one dialog, with the value DLGEVENT must hold afterwards.
struct DialogCase {
    WORD id;
    const char* procedure;
    const char* event;
    const char* symbol; // what DLGEVENT holds after
    // For example, "CONTINUE" gives 'C'+'O' = 67+79 = 146, "EXIT" gives 69+88 = 157, "CANCEL"
    // gives 132 and "BACK" gives 131.
    int sum;            // of its first two characters, as setup tells events apart
};

TEST_F(SetupToolkitTest, EachDialogsButtonsLeaveTheirEventAndEnglishIsAtTheNextId)
{
    const DialogCase cases[] = {
        {100, "FInfoDlgProc", "continue", "CONTINUE", 146}, {101, "FInfoDlgProc", "exit", "EXIT", 157},
        {201, "FQuitDlgProc", "continue", "CONTINUE", 146}, {201, "FQuitDlgProc", "cancel", "CANCEL", 132},
        {200, "FQuitDlgProc", "exit", "EXIT", 157},         {901, "FHelpDlgProc", "continue", "CONTINUE", 146},
        {301, "FEditDlgProc", "back", "BACK", 131},         {7901, "FEditDlgProc", "exit", "EXIT", 157},
        {401, "FInfo0DlgProc", "continue", "CONTINUE", 146}, {1001, "FInfo0DlgProc", "cancel", "CANCEL", 132},
        {6401, "FInfo0DlgProc", "continue", "CONTINUE", 146}, {8001, "FInfo0DlgProc", "continue", "CONTINUE", 146},
        {701, "FInfo1DlgProc", "continue", "CONTINUE", 146},
    };
    // Each case starts its own setup process. DLGEVENT is preset to "NONE", so a button that
    // leaves no event fails the comparison. AnswerSetupDialog waits up to 10000 ms and returns an
    // empty string when it pressed the button.
    for (const DialogCase& c : cases) {
        std::string event;
        BOOL shown = 0;
        Start([&] {
            SetSymbolValue("DLGEVENT", "NONE");
            shown = StartSetupDialog("MSCUISTF.DLL", c.id, c.procedure);
            char buffer[32] = "";
            GetSymbolValue("DLGEVENT", buffer, sizeof buffer);
            event = buffer;
        });
        EXPECT_EQ(AnswerSetupDialog(c.id, std::nullopt, c.event, 10000), "") << c.id << " " << c.event;
        ASSERT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
        EXPECT_TRUE(shown) << c.id;
        EXPECT_EQ(event, c.symbol) << c.id << " " << c.event;
        ASSERT_GE(event.size(), 2u);
        EXPECT_EQ(event[0] + event[1], c.sum) << c.id;
    }
}

// The first Cancel answer is refused and leaves the first dialog open. The following Continue
// therefore closes that same dialog without typing, and EditTextOut keeps EditTextIn. The third
// answer types into the second dialog.
TEST_F(SetupToolkitTest, TheEditDialogStartsWithItsTextAndReturnsWhatWasTyped)
{
    std::string untouched, typed, event;
    Start([&] {
        SetSymbolValue("EditTextIn", "C:\\QL");
        SetSymbolValue("EditFocus", "END");
        char buffer[256] = "";
        StartSetupDialog("MSCUISTF.DLL", 301, "FEditDlgProc");
        GetSymbolValue("EditTextOut", buffer, sizeof buffer);
        untouched = buffer;
        StartSetupDialog("MSCUISTF.DLL", 301, "FEditDlgProc");
        GetSymbolValue("EditTextOut", buffer, sizeof buffer);
        typed = buffer;
        GetSymbolValue("DLGEVENT", buffer, sizeof buffer);
        event = buffer;
    });
    EXPECT_NE(AnswerSetupDialog(301, std::nullopt, "cancel", 10000), "") << "the edit dialog has no Cancel";
    EXPECT_EQ(AnswerSetupDialog(301, std::nullopt, "continue", 10000), "");
    EXPECT_EQ(AnswerSetupDialog(301, "D:\\UTILS", "continue", 10000), "");
    ASSERT_EQ(RunUntilAllEnded(60000), RunEnd::AllEnded);
    EXPECT_EQ(untouched, "C:\\QL") << "the field starts with EditTextIn";
    EXPECT_EQ(typed, "D:\\UTILS") << "focusing the field selects its text, and typing replaces it";
    EXPECT_EQ(event, "CONTINUE");
}

// A procedure name the library does not have, a template id it does not hold, or a library that is
// not there all make StartSetupDialog return FALSE.
TEST_F(SetupToolkitTest, AMissingProcedureOrTemplateShowsNoDialog)
{
    BOOL noProcedure = 1, noTemplate = 1, noLibrary = 1;
    RunSetup([&] {
        noProcedure = StartSetupDialog("MSCUISTF.DLL", 100, "FNoSuchDlgProc");
        noTemplate = StartSetupDialog("MSCUISTF.DLL", 555, "FInfoDlgProc");
        noLibrary = StartSetupDialog("NOSUCH.DLL", 100, "FInfoDlgProc");
    });
    EXPECT_FALSE(noProcedure);
    EXPECT_FALSE(noTemplate);
    EXPECT_FALSE(noLibrary);
}

// setupBody is set directly because RunInRoot starts SETUP.EXE from its command line, not through
// Start. The registry is saved into the root and the mapping is cleared, so the run reads the root
// from disk. The script types C:\DEST into dialog 301 and then exits dialog 101.
TEST_F(SetupToolkitTest, TheRunnersDialogStepAnswersSetupsDialogsById)
{
    std::string folder, first;
    setupBody = [&] {
        StartSetupDialog("MSCUISTF.DLL", 301, "FEditDlgProc");
        char buffer[256] = "";
        GetSymbolValue("EditTextOut", buffer, sizeof buffer);
        folder = buffer;
        StartSetupDialog("MSCUISTF.DLL", 101, "FInfoDlgProc");
        GetSymbolValue("DLGEVENT", buffer, sizeof buffer);
        first = buffer;
    };
    ASSERT_TRUE(RegistrySaveToRoot());
    SetWindowsRoot({});
    const fs::path script = dir_ / "script.txt";
    std::ofstream(script) << "dialog 301 type C:\\DEST continue\ndialog 101 exit\n";
    sim::RunOptions run;
    run.root = root_;
    run.script = script;
    run.commandLine = "C:\\DISK\\SETUP.EXE";
    std::ostringstream out, err;
    EXPECT_EQ(sim::RunInRoot(run, out, err), 0) << err.str();
    EXPECT_EQ(folder, "C:\\DEST");
    EXPECT_EQ(first, "EXIT");

    // Three malformed lines ("type" with no text, control 0 and the unknown button "maybe") yield
    // only one step, marked NotUnderstood.
    const auto steps = sim::ParseScript("dialog 301 type\ndialog 0 continue\ndialog 100 maybe\n");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].verb, sim::ScriptStep::Verb::NotUnderstood);
    // Quoted text keeps its space and lands in the step's title field, and the trailing word names
    // the button.
    const auto good = sim::ParseScript("dialog 300 type \"C:\\My Folder\" back\n");
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].verb, sim::ScriptStep::Verb::Dialog);
    EXPECT_EQ(good[0].control, 300);
    EXPECT_EQ(good[0].title.value_or(""), "C:\\My Folder");
}

} // namespace
} // namespace win32
