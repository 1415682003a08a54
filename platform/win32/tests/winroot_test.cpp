/*
 * Tests the Windows root, the host folder used as drive C:. The tests cover how Windows paths map
 * into the root and back, ANSI text under the root's code page, the folder skeleton, and the facts
 * file that persists a root's language, machine, user and devices. They also cover registry save
 * and load and the hold that allows one run per root. WinRootTest gives each test a fresh folder,
 * points the root at its "root" subfolder, and in TearDown restores every global it touches so
 * tests stay independent.
 */
#include "platform/win32/ansi.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32 {
namespace {

namespace fs = std::filesystem;

class WinRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is global, so it is emptied both before and after each test.
        TheRegistry().Clear();
        dir_ = testing::FreshTestFolder("arvn-winroot");
        root_ = dir_ / "root";
        SetWindowsRoot(root_);
    }

    void TearDown() override
    {
        TheRegistry().Clear();
        SetWindowsRoot({});
        SetAnsiCodePage(CodePage::Western);
        ResetSimulatedMachine();
        fs::remove_all(dir_);
    }

    // Sets only the language and user; every other fact keeps its RootFacts default.
    void UseLanguage(Language language, const std::string& user = "")
    {
        RootFacts facts;
        facts.language = language;
        facts.user = user;
        SetRootFacts(facts);
    }

    fs::path dir_, root_;
};

// ---- paths ----

struct PathCase {
    const char* windowsPath;
    std::optional<const char*> host; // below the root, UTF-8; nullopt: refused
    // Substring expected in the error text of a refused path; it is unused when host is set.
    const char* errorPart;
    // Error code expected on refusal.
    DWORD code = 0;
    Language language = Language::English;
};

// Lets gtest print a failing case as its Windows path instead of raw struct bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.windowsPath << '"'; }

class MapPathTest : public WinRootTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MapPathTest, MapsIntoTheRoot)
{
    const PathCase& c = GetParam();
    UseLanguage(c.language);
    // These host names exist with their own case, so lookups reuse them: "ARVN.DRV" resolves to
    // "Arvn.drv", and on the Japanese root "a.txt" resolves to "A.TXT". Names not on disk, as in
    // NewDir/Sub/FILE.TXT, keep the spelling given.
    std::ofstream(SystemDir() / "Arvn.drv");
    fs::create_directories(root_ / "表示");
    std::ofstream(root_ / "表示" / "A.TXT");
    const HostPath mapped = MapWindowsPath(c.windowsPath);
    if (c.host) {
        ASSERT_TRUE(mapped) << c.windowsPath << ": " << mapped.error;
        // An empty host string means the root itself, as for "C:\".
        EXPECT_EQ(mapped.path, **c.host ? root_ / *c.host : root_) << c.windowsPath;
    } else {
        EXPECT_FALSE(mapped) << c.windowsPath << " -> " << mapped.path;
        EXPECT_NE(mapped.error.find(c.errorPart), std::string::npos) << mapped.error;
        EXPECT_EQ(mapped.code, c.code) << mapped.error;
    }
}

constexpr Language kJa = Language::Japanese;

// Drive letter case and forward or back slashes are accepted, and "." segments, doubled
// separators, a trailing separator and a trailing dot are dropped. ".." is resolved within the
// path and refused once it climbs above the root. Other drives, relative forms including the empty
// path, network paths, and names holding characters such as < or | are refused, each with its own
// error code.
INSTANTIATE_TEST_SUITE_P(
    Paths, MapPathTest,
    ::testing::Values(
        PathCase{"C:\\WINDOWS\\SYSTEM\\foo.dll", "Windows/System/foo.dll", ""},
        PathCase{"c:/windows/inf/new.inf", "Windows/Inf/new.inf", ""},
        PathCase{"C:\\Windows\\System\\ARVN.DRV", "Windows/System/Arvn.drv", ""},
        PathCase{"\\WINDOWS\\WIN.INI", "Windows/win.ini", ""},
        PathCase{"C:\\", "", ""},
        PathCase{"C:\\WINDOWS\\SYSTEM\\", "Windows/System", ""}, // trailing backslash
        PathCase{"C:\\WINDOWS\\win.ini.", "Windows/win.ini", ""}, // trailing dot dropped
        PathCase{"C:\\WINDOWS\\..\\CONFIG.SYS", "CONFIG.SYS", ""},
        PathCase{"C:\\WINDOWS\\.\\SYSTEM\\\\x.dll", "Windows/System/x.dll", ""},
        PathCase{"C:\\NewDir\\Sub\\FILE.TXT", "NewDir/Sub/FILE.TXT", ""},
        // 0x95 0x5C is one character on a Japanese root, two names elsewhere
        PathCase{"C:\\\x95\x5C\x8E\xA6\\a.txt", "表示/A.TXT", "", 0, kJa},
        PathCase{"C:\\\x95\x5C\x8E\xA6\\a.txt", "\xE2\x80\xA2/\xC5\xBD\xC2\xA6/a.txt", ""},
        PathCase{"C:\\..\\etc\\passwd", std::nullopt, "leaves the root", ERROR_PATH_NOT_FOUND},
        PathCase{"C:\\WINDOWS\\..\\..\\x", std::nullopt, "leaves the root", ERROR_PATH_NOT_FOUND},
        PathCase{"D:\\SETUP.EXE", std::nullopt, "only drive C:", ERROR_PATH_NOT_FOUND},
        PathCase{"WINDOWS\\SYSTEM", std::nullopt, "relative", ERROR_PATH_NOT_FOUND},
        PathCase{"C:WINDOWS", std::nullopt, "relative to the drive", ERROR_PATH_NOT_FOUND},
        PathCase{"\\\\server\\share\\x", std::nullopt, "network", ERROR_BAD_NETPATH},
        PathCase{"C:\\<stand-ins>\\facts.ini", std::nullopt, "does not allow", ERROR_INVALID_NAME},
        PathCase{"C:\\WINDOWS\\a|b", std::nullopt, "does not allow", ERROR_INVALID_NAME},
        PathCase{"", std::nullopt, "relative", ERROR_PATH_NOT_FOUND}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other byte becomes
        // '_'. The index prefix keeps the two identical Japanese-path cases distinct.
        std::string name = std::to_string(info.index) + "_" + info.param.windowsPath;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(WinRootTest, WindowsPathOfGoesBackToAnsi)
{
    UseLanguage(Language::Japanese);
    // Host names convert back to ANSI under the current code page, and the root itself becomes
    // "C:\". A path outside the root has no Windows form.
    EXPECT_EQ(WindowsPathOf(root_ / "Windows" / "win.ini"), "C:\\Windows\\win.ini");
    EXPECT_EQ(WindowsPathOf(root_ / "表示"), "C:\\\x95\x5C\x8E\xA6");
    EXPECT_EQ(WindowsPathOf(root_), "C:\\");
    EXPECT_EQ(WindowsPathOf(dir_ / "elsewhere"), std::nullopt);
}

// ---- text ----

TEST_F(WinRootTest, CaseFoldingSkipsTrailBytes)
{
    struct Case {
        const char* a;
        const char* b;
        CodePage page;
        bool equal;
    } const cases[] = {
        {"Win.Ini", "WIN.INI", CodePage::Western, true},
        {"\xE9t\xE9", "\xC9T\xC9", CodePage::Western, true},   // accented letters of 1252
        {"\x83\x62", "\x83\x42", CodePage::Japanese, false},     // trail bytes 'b' and 'B' are not letters
        {"\x83\x62x", "\x83\x62X", CodePage::Japanese, true},
        {"\xE9", "\xC9", CodePage::Japanese, false},             // a half-width katakana, not a letter
    };
    for (const Case& c : cases) {
        // Case folding changes only single-byte letters. On the Japanese page a trail byte is
        // skipped even when it equals an ASCII letter, and a byte that is a letter on the Western
        // page is not one there.
        SetAnsiCodePage(c.page);
        EXPECT_EQ(AnsiEqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST_F(WinRootTest, ConversionFollowsTheCodePage)
{
    SetAnsiCodePage(CodePage::Japanese);
    EXPECT_EQ(AnsiToUtf8("\x95\x5C\x8E\xA6"), "表示");
    EXPECT_EQ(Utf8ToAnsi("ﾃﾞｽｸﾄｯﾌﾟ"), "\xC3\xDE\xBD\xB8\xC4\xAF\xCC\xDF");
    // A lead byte with no trail is not valid text, so conversion gives nullopt.
    EXPECT_EQ(AnsiToUtf8("\x95"), std::nullopt); // a lead byte without its trail
    SetAnsiCodePage(CodePage::Western);
    EXPECT_EQ(AnsiToUtf8("caf\xE9"), "café");
    // Text the Western page cannot encode is refused rather than replaced.
    EXPECT_EQ(Utf8ToAnsi("表示"), std::nullopt);
}

// ---- folders and facts ----

TEST_F(WinRootTest, SkeletonHasTheShellFoldersInTheRootsLanguage)
{
    struct Case {
        Language language;
        const char* user;
        std::vector<const char*> folders;
    } const cases[] = {
        {Language::English, "",
         {"Windows/Cursors", "Windows/Temp", "Windows/Inf/Other", "Windows/Desktop",
          "Windows/Start Menu/Programs/StartUp"}},
        {Language::English, "Ann",
         {"Windows/Desktop", "Windows/Profiles/Ann/Desktop", "Windows/Profiles/Ann/Start Menu/Programs/StartUp"}},
        {Language::Japanese, "Ann",
         {"Windows/ﾃﾞｽｸﾄｯﾌﾟ", "Windows/ｽﾀｰﾄ ﾒﾆｭｰ/ﾌﾟﾛｸﾞﾗﾑ/ｽﾀｰﾄｱｯﾌﾟ", "Windows/Profiles/Ann/ﾃﾞｽｸﾄｯﾌﾟ",
          "Windows/Profiles/Ann/ｽﾀｰﾄ ﾒﾆｭｰ/ﾌﾟﾛｸﾞﾗﾑ/ｽﾀｰﾄｱｯﾌﾟ"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own root, so folders made for one language or user cannot satisfy
        // another case.
        SetWindowsRoot(dir_ / (std::string("root-") + (c.language == kJa ? "ja" : "en") + c.user));
        UseLanguage(c.language, c.user);
        for (const char* folder : c.folders)
            EXPECT_TRUE(fs::is_directory(WindowsRoot() / folder)) << folder;
        EXPECT_TRUE(fs::is_regular_file(WindowsDir() / "control.ini"));
        EXPECT_TRUE(fs::is_directory(StateDir()));
    }
}

TEST_F(WinRootTest, FolderQueriesAnswerAsWindowsDoes)
{
    struct Case {
        const char* name;
        // Every query is wrapped to take the buffer first and the size second, since GetTempPath
        // takes its size first.
        std::function<DWORD(char*, DWORD)> call;
        std::string path;
    } const cases[] = {
        {"GetWindowsDirectory", [](char* b, DWORD n) { return GetWindowsDirectory(b, n); }, "C:\\WINDOWS"},
        {"GetSystemDirectory", [](char* b, DWORD n) { return GetSystemDirectory(b, n); }, "C:\\WINDOWS\\SYSTEM"},
        {"GetTempPath", [](char* b, DWORD n) { return GetTempPath(n, b); }, "C:\\WINDOWS\\TEMP\\"},
    };
    for (const Case& c : cases) {
        const DWORD len = static_cast<DWORD>(c.path.size());
        // Three sizes are tried: ample, exactly enough for the text and its terminator, and one
        // byte short. The vector holds one spare byte beyond the size passed.
        for (DWORD size : {DWORD{260}, len + 1, len}) {
            std::vector<char> buffer(size + 1, 'x');
            const DWORD got = c.call(buffer.data(), size);
            // With "C:\WINDOWS" (10 characters), size 11 returns 10 and fills the buffer, while
            // size 10 returns 11, the size needed including the terminator.
            if (size > len) {
                EXPECT_EQ(got, len) << c.name << " size " << size;
                EXPECT_STREQ(buffer.data(), c.path.c_str()) << c.name;
            } else {
                EXPECT_EQ(got, len + 1) << c.name << " one too small: the size it needs";
            }
        }
    }
    // The folders named exist in the root.
    EXPECT_TRUE(fs::is_directory(MapWindowsPath("C:\\WINDOWS\\TEMP\\").path));
}

TEST_F(WinRootTest, FactsOutliveTheProgramAndSetTheMachine)
{
    RootFacts facts;
    facts.language = Language::Japanese;
    facts.machine = MachineKind::Pc98;
    facts.user = "Ann";
    facts.dpi = 120;
    facts.devices = {"PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_00&FUNC_00", "MONITOR\\DEFAULT_MONITOR\\0001"};
    // SetRootFacts persists the facts in the root, so they can be read again after process state
    // is reset.
    SetRootFacts(facts);

    // The machine and code page are reset, then the root is switched away and back. This shows
    // that loading the root alone restores the facts, code page, language ID and machine.
    ResetSimulatedMachine();
    SetAnsiCodePage(CodePage::Western);
    SetWindowsRoot(dir_ / "other");
    SetWindowsRoot(root_); // a later program on the same root
    EXPECT_EQ(CurrentRootFacts(), facts);
    EXPECT_EQ(AnsiCodePage(), CodePage::Japanese);
    // 0x0411 is the Japanese language ID. It becomes 0x0409, US English, once the facts say
    // English.
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
    // On a PC-98, the words at 0x480 and 0x482 must not both hold the values a PC/AT machine shows
    // below.
    EXPECT_NE(ReadPhysicalWord(0x480) == 0x1E && ReadPhysicalWord(0x482) == 0x3E, true) << "a PC-98";

    facts.language = Language::English;
    facts.machine = MachineKind::PcAt;
    // New facts take effect at once, without switching roots.
    SetRootFacts(facts);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    EXPECT_EQ(ReadPhysicalWord(0x400 + 0x80), 0x1E);
    EXPECT_EQ(ReadPhysicalWord(0x400 + 0x82), 0x3E);
}

TEST_F(WinRootTest, DamagedFactsAreRefusedByName)
{
    // Called first so the root and its state folder exist before the facts file is overwritten.
    WindowsRoot();
    std::ofstream(StateDir() / "facts.ini") << "[Root]\r\nLanguage=fr\r\n";
    SetWindowsRoot(dir_ / "other");
    SetWindowsRoot(root_);
    // The damaged language value is found when the root is next used, and that use throws.
    EXPECT_THROW(WindowsRoot(), std::runtime_error);
}

// Reads the HardWareKey string of one entry under HKEY_DYN_DATA, returning a marker for a missing
// key or a missing value.
std::string HardwareKeyOf(const char* entry)
{
    HKEY key{};
    if (RegOpenKey(HKEY_DYN_DATA, entry, &key) != ERROR_SUCCESS)
        return "(no key)";
    char value[260] = {};
    DWORD size = sizeof value;
    const LONG rc = RegQueryValueEx(key, "HardWareKey", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? value : "(no value)";
}

TEST_F(WinRootTest, DynDataComesBackOnEveryLoad)
{
    RootFacts facts;
    facts.devices = {"PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_00&FUNC_00", "MONITOR\\DEFAULT_MONITOR\\0001"};
    SetRootFacts(facts);
    ASSERT_TRUE(RegistrySaveToRoot());
    // Loading twice shows the device entries are rebuilt from the facts on each load. They are
    // numbered from 00000001 in the order of facts.devices, with no entry past the last device.
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(RegistryLoadFromRoot());
        EXPECT_EQ(HardwareKeyOf("Config Manager\\Enum\\00000001"), facts.devices[0]);
        EXPECT_EQ(HardwareKeyOf("Config Manager\\Enum\\00000002"), facts.devices[1]);
        EXPECT_EQ(HardwareKeyOf("Config Manager\\Enum\\00000003"), "(no key)");
    }
    std::ifstream saved(RegistryFilePath());
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The entries are never written to the registry file, so on load they can only come from the
    // facts.
    EXPECT_EQ(text.find("Config Manager"), std::string::npos) << "never in the file";
}

TEST_F(WinRootTest, RegistryNamesWithATrailByte0x5CSurviveTheFile)
{
    UseLanguage(Language::Japanese);
    const std::string user = "\x83\x5C\x83\x74\x83\x67"; // three katakana, the first ending in 0x5C
    HKEY key{};
    // The first character's trail byte is 0x5C, the backslash byte, so splitting the key path byte
    // by byte would cut the name in two.
    ASSERT_EQ(RegCreateKey(HKEY_USERS, (user + "\\Control Panel").c_str(), &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, user.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(user.c_str()),
                            static_cast<DWORD>(user.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(RegistrySaveToRoot());
    // The name must also survive the round trip through the registry file.
    ASSERT_TRUE(RegistryLoadFromRoot());
    char name[16] = {};
    ASSERT_EQ(RegEnumKey(HKEY_USERS, 0, name, sizeof name), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), user) << "one key, not a key \\x83 with a child";
    // Opening the path with a lowercase "control panel" shows that lookup ignores case below the
    // name.
    ASSERT_EQ(RegOpenKey(HKEY_USERS, (user + "\\control panel").c_str(), &key), ERROR_SUCCESS);
    char value[16] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(key, user.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(value), user);
    RegCloseKey(key);
}

TEST_F(WinRootTest, OneRunHoldsARoot)
{
    std::string why;
    // Take reports the reason through why when it fails, and a hold lasts as long as the returned
    // object.
    auto first = RootHold::Take(root_, &why);
    ASSERT_TRUE(first) << why;
    EXPECT_FALSE(RootHold::Take(root_, &why));
    EXPECT_NE(why.find("held by another run"), std::string::npos) << why;
    // Releasing the first hold frees the root for a new Take.
    first.reset();
    EXPECT_TRUE(RootHold::Take(root_, &why)) << why;
}

} // namespace
} // namespace win32
