// The settings store on a fresh root: the edge cases of the product's layout, the shared formats
// in both directions, and the installed-root fixture the utilities' tests stand on.
#include "control/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/win32/ansi.h"
#include "platform/win32/files.h"
#include "platform/win32/profile.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"

namespace {

using namespace win32;

// Product key every row helper in these tests reads and writes; InstalledRootHasWhatSetupLeaves
// checks that the installed fixture puts the product exactly here.
constexpr const char* kP = "SOFTWARE\\TORVANE\\Quillon";

// Each test starts on a new folder turned into a simulated root with the product installed. The
// registry as it stands after installation is saved into that root, so a test can call
// RegistryLoadFromRoot to bring each sub-case back to the installed state.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-settings");
        // Only the fresh name is kept: the folder is removed so that CreateRoot builds the root at
        // that path itself.
        std::filesystem::remove(dir_);
        // Each setup step returns an error string that is empty on success; ASSERT stops the test
        // before its body runs on any setup failure.
        ASSERT_EQ(sim::CreateRoot(dir_, {}), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        // This saved image is what RegistryLoadFromRoot restores between the cases of the
        // table-driven tests below.
        ASSERT_EQ(RegistrySaveToRoot().error, "");
    }
    void TearDown() override
    {
        // The Windows root set for this test is cleared before its folder is deleted.
        SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }
    // Reads a machine string value. The "(default)" marker lets a check tell a missing or rejected
    // value apart from any value the code under test writes.
    static std::string Get(const char* key, const char* name, const char* defaultValue = "(default)")
    {
        char buffer[QLS_STRING_SIZE];
        QlsGetString(key, name, defaultValue, buffer);
        return buffer;
    }
    // Reads one row of the product key as text, with the row's own default when the value is
    // missing.
    static std::string Row(QlsRow row)
    {
        char buffer[QLS_STRING_SIZE];
        QlsGetRow(kP, row, buffer);
        return buffer;
    }
    // Gives the full subkey path a row is stored under. EXPECT_TRUE is used because gtest's ASSERT
    // macros can only be used in functions returning void.
    static std::string Key(QlsRow row)
    {
        char path[512];
        EXPECT_TRUE(QlsRowKeyPath(kP, row, path, sizeof path));
        return path;
    }
    // Reads the whole file in binary mode, so the CRLF line endings are compared exactly as they
    // were written.
    static std::string HostFile(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path dir_;
};

// A ramp whose every entry differs from the identity: entry i of channel c is 255 - i - c.
BYTE Marked(int channel, int i) { return static_cast<BYTE>(255 - i - channel); }

// One sub-case: arrange changes the registry and check reads it back. The loop at the end reloads
// the installed image before each case, so no case sees another case's writes.
struct EdgeCase {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> check;
};

TEST_F(SettingsTest, EdgeCasesOfTheLayout)
{
    // Lengths on either side of the read buffer: as the check messages state, 254 characters plus
    // the terminator fill it exactly, and 255 overflow it by one.
    const std::string longText(255, 'x'), fitting(254, 'y');
    const EdgeCase cases[] = {
        {"NoCursorKeyGivesTheDefaultCursor", [] {},
         [] {
             // The installed root has no cursor row, so every field comes from the defaults: size
             // 32, black margin, white body, and both cursor switches off.
             QlsCursor cursor;
             QlsGetCursor(kP, &cursor);
             EXPECT_EQ(cursor.size, 32);
             EXPECT_EQ(std::vector<int>(cursor.margin, cursor.margin + 3), std::vector<int>({0, 0, 0})) << "black";
             EXPECT_EQ(std::vector<int>(cursor.body, cursor.body + 3), std::vector<int>({255, 255, 255})) << "white";
             EXPECT_FALSE(QlsGetSwitch(kP, QLS_AUTO_POINTER));
             EXPECT_FALSE(QlsGetSwitch(kP, QLS_DANGAN));
         }},
        {"MissingScrollIsSlowForThePageAndFastForTheTool", [] {},
         [] {
             // With no scroll row, the default passed in decides the result: the page default
             // yields 2 and the tool default yields 0.
             EXPECT_EQ(QlsGetScroll(kP, QLS_SCROLL_PAGE_DEFAULT), 2);
             EXPECT_EQ(QlsGetScroll(kP, QLS_SCROLL_TOOL_DEFAULT), 0);
         }},
        {"ScrollOutsideTheRangeCountsAsFastForBoth", [] { QlsPutRow(kP, QLS_SCROLL, "7"); },
         [] {
             // A stored 7 lies outside the accepted range and reads as 0 whatever default is
             // passed, so it is not replaced by the default.
             EXPECT_EQ(QlsGetScroll(kP, QLS_SCROLL_PAGE_DEFAULT), 0);
             EXPECT_EQ(QlsGetScroll(kP, QLS_SCROLL_TOOL_DEFAULT), 0);
         }},
        {"MissingRampValueLeavesItsBlockTheIdentity",
         [] {
             // Every entry differs from the identity, so any entry that comes back equal to its
             // own index must have come from the missing block.
             BYTE ramp[QLS_RAMP_BYTES];
             for (int c = 0; c < 3; ++c)
                 for (int i = 0; i < 256; ++i)
                     ramp[256 * c + i] = Marked(c, i);
             QlsPutRamp(Key(QLS_RAMP_VALUES).c_str(), ramp);
             HKEY palette{};
             // KEY_ALL_ACCESS is opened because deleting a value needs write access to the key.
             ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, Key(QLS_RAMP_VALUES).c_str(), 0, KEY_ALL_ACCESS, &palette),
                       ERROR_SUCCESS);
             // Deletes a single 32-entry block of the third channel while the other stored blocks
             // stay in place.
             ASSERT_EQ(RegDeleteValue(palette, "palb3"), ERROR_SUCCESS);
             RegCloseKey(palette);
         },
         [] {
             BYTE ramp[QLS_RAMP_BYTES];
             QlsGetRamp(Key(QLS_RAMP_VALUES).c_str(), ramp);
             for (int c = 0; c < 3; ++c)
                 for (int i = 0; i < 256; ++i) {
                     // Block 3 of channel 2 covers entries 3 × 32 = 96 through 127. Only those
                     // entries fall back to the identity, where entry i reads as i; every other
                     // entry keeps its marked value.
                     const bool hole = c == 2 && i >= 96 && i < 128;
                     ASSERT_EQ(ramp[256 * c + i], hole ? i : Marked(c, i)) << "channel " << c << " entry " << i;
                 }
         }},
        {"FirstMatchingSubkeyInEnumerationOrderIsTheProductKey",
         [] {
             // Adds one non-matching subkey and two matching ones beside the installed product
             // key.
             QlsPutString("SOFTWARE\\TORVANE\\Other", "x", "1");
             QlsPutString("SOFTWARE\\TORVANE\\QUILLON second\\Installation", "DestDir", "D:\\B\\");
             QlsPutString("SOFTWARE\\TORVANE\\quill driver first\\Installation", "DestDir", "D:\\A\\");
             HKEY torvane{};
             ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, QLS_TORVANE_KEY, &torvane), ERROR_SUCCESS);
             // The enumeration order is fixed here, so the winner depends only on order. The
             // non-matching subkey comes first and is skipped, and the first matching subkey wins
             // ahead of the installed key.
             ASSERT_EQ(RegistrySetSubkeyOrder(torvane, {"Other", "quill driver first", "QUILLON second", "Quillon"}),
                       ERROR_SUCCESS);
             RegCloseKey(torvane);
         },
         [] {
             char name[QLS_STRING_SIZE], path[QLS_STRING_SIZE];
             ASSERT_TRUE(QlsFindProductKey(name, sizeof name));
             EXPECT_STREQ(name, "quill driver first");
             ASSERT_TRUE(QlsProductKeyPath(path, sizeof path));
             EXPECT_STREQ(path, "SOFTWARE\\TORVANE\\quill driver first");
         }},
        {"ValueLongerThanTheBufferReadsAsTheDefault",
         [&] {
             // The 255-character value does not fit the buffer, so the row reads as if it were
             // missing.
             QlsPutRow(kP, QLS_DEST_DIR, longText.c_str());
             QlsPutRow(kP, QLS_DISPLAY_NODE, fitting.c_str());
             // This value is 256 characters long and reads as 0, even though it starts with a
             // digit: it is rejected for its length before any parsing.
             QlsPutRow(kP, QLS_SCREEN_OFF, ("5" + longText).c_str());
         },
         [&] {
             EXPECT_EQ(Row(QLS_DEST_DIR), "C:\\QL\\") << "255 characters and the terminator do not fit";
             EXPECT_EQ(Row(QLS_DISPLAY_NODE), fitting) << "254 characters and the terminator fit exactly";
             EXPECT_EQ(QlsGetRowNumber(kP, QLS_SCREEN_OFF), 0);
         }},
        {"WriteWhoseKeyCannotBeCreatedIsDropped",
         [&] { QlsPutString((std::string(kP) + "\\" + std::string(256, 'k')).c_str(), "name", "value"); },
         [&] {
             // Exports the product subtree as text; the long name's absence shows the write was
             // dropped with no partial key left behind.
             const auto after = TheRegistry().Export(std::string("HKEY_LOCAL_MACHINE\\") + kP);
             ASSERT_TRUE(after);
             EXPECT_EQ(after->find(std::string(256, 'k')), std::string::npos) << *after;
             EXPECT_EQ(Get((std::string(kP) + "\\" + std::string(256, 'k')).c_str(), "name"), "(default)");
         }},
        {"ValueOfAnotherTypeReadsAsTheDefault",
         [] {
             HKEY key{};
             ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, Key(QLS_CURSOR).c_str(), &key), ERROR_SUCCESS);
             // These bytes would begin a valid cursor row if they were read as text. The default
             // result therefore comes from the value's type being refused, not from a parse
             // failure.
             const BYTE bytes[3] = {'6', '4', ','};
             RegSetValueEx(key, "Cursor", 0, REG_BINARY, bytes, sizeof bytes);
             RegCloseKey(key);
         },
         [] { EXPECT_EQ(Row(QLS_CURSOR), "32,0,0,0,255,255,255"); }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns the registry to the installed image before each case.
        ASSERT_EQ(RegistryLoadFromRoot().error, "");
        c.arrange();
        c.check();
    }
}

// Holds the row text to parse, the fields expected from it, and the row that QlsPutCursor is
// expected to write back.
struct CursorCase {
    const char* text;
    QlsCursor expected;
    const char* written;
};

TEST_F(SettingsTest, CursorRoundTrips)
{
    // A short row keeps the defaults for its missing fields: margin 0 and body 255. An empty row
    // gives the whole default, and a seventh number is ignored. In "32,1,,3" parsing ends at the
    // empty field, so the 3 is dropped and the margin becomes 1,0,0.
    const CursorCase cases[] = {
        {"64,255,0,0,0,0,255", {64, {255, 0, 0}, {0, 0, 255}}, "64,255,0,0,0,0,255"},
        {"64,10", {64, {10, 0, 0}, {255, 255, 255}}, "64,10,0,0,255,255,255"},
        {"", {32, {0, 0, 0}, {255, 255, 255}}, "32,0,0,0,255,255,255"},
        {"48,1,2,3,4,5,6,7", {48, {1, 2, 3}, {4, 5, 6}}, "48,1,2,3,4,5,6"},
        {"32,1,,3", {32, {1, 0, 0}, {255, 255, 255}}, "32,1,0,0,255,255,255"},
    };
    // Flattens the seven numbers into a vector so gtest can compare them and print them on a
    // mismatch.
    auto fields = [](const QlsCursor& c) {
        return std::vector<int>{c.size, c.margin[0], c.margin[1], c.margin[2], c.body[0], c.body[1], c.body[2]};
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.text);
        QlsCursor cursor;
        QlsParseCursor(c.text, &cursor);
        EXPECT_EQ(fields(cursor), fields(c.expected));
        // Round trip: the parsed cursor is written, its row text is checked, and reading it back
        // must give the same fields.
        QlsPutCursor(kP, &cursor);
        EXPECT_EQ(Row(QLS_CURSOR), c.written);
        QlsCursor again;
        QlsGetCursor(kP, &again);
        EXPECT_EQ(fields(again), fields(cursor));
    }
}

TEST_F(SettingsTest, FourNumberArraysKeep128ForMissingNumbers)
{
    // Values outside a byte, such as 256 and -1, are kept as they are. A non-number in the first
    // field ends parsing there, so the 1 that follows it is never read and all four stay 128.
    const struct {
        const char* text;
        int expected[4];
        const char* written;
    } cases[] = {
        {"1,2,3,4", {1, 2, 3, 4}, "1,2,3,4"},
        {"5", {5, 128, 128, 128}, "5,128,128,128"},
        {"", {128, 128, 128, 128}, "128,128,128,128"},
        {"0,256,-1", {0, 256, -1, 128}, "0,256,-1,128"},
        {"x,1", {128, 128, 128, 128}, "128,128,128,128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int values[4];
        QlsParseFour(c.text, values);
        EXPECT_EQ(std::vector<int>(values, values + 4), std::vector<int>(c.expected, c.expected + 4));
        QlsPutFour(kP, QLS_HSB_S, values);
        // The four numbers of QLS_HSB_S are stored as one comma-separated string named "hsbS"
        // under that row's key.
        EXPECT_EQ(Get(Key(QLS_HSB_S).c_str(), "hsbS"), c.written);
        int again[4];
        QlsGetFour(kP, QLS_HSB_S, again);
        EXPECT_EQ(std::vector<int>(again, again + 4), std::vector<int>(values, values + 4));
    }
    int missing[4];
    // This row is never written in this test, so all four numbers read as 128.
    QlsGetFour(kP, QLS_VSB_CB, missing);
    EXPECT_EQ(std::vector<int>(missing, missing + 4), std::vector<int>(4, 128));
}

TEST_F(SettingsTest, RampBlocksDecodeEitherCaseAndStopAtTheValuesEnd)
{
    // Entries after the decoded head continue the identity from first, so entry i reads as first +
    // i.
    const struct {
        const char* name;
        std::string value;
        std::vector<int> head; // the first entries; the rest of the block is the identity
        int first;
    } cases[] = {
        {"LowerCase", "ff00", {0xff, 0x00}, 0},
        {"UpperCase", "FFA0", {0xff, 0xa0}, 64},
        {"MixedCase", "aBcD", {0xab, 0xcd}, 96},
        {"OddLengthStopsBeforeTheLoneDigit", "0A0", {0x0a}, 0},
        {"NotADigitStopsThere", "12zz34", {0x12}, 224},
        {"Empty", "", {}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is followed by bytes that would decode, so reading past it would show.
        std::string buffer = c.value + '\0' + std::string(64, '7');
        BYTE entries[32];
        QlsDecodeRampBlock(buffer.c_str(), entries, c.first);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(entries[i], i < int(c.head.size()) ? c.head[i] : c.first + i) << "entry " << i;
    }
    BYTE identity[32];
    // A null value decodes to the identity starting at first, so with first 0, entry 31 reads 31.
    QlsDecodeRampBlock(nullptr, identity, 0);
    EXPECT_EQ(identity[31], 31);

    BYTE ramp[QLS_RAMP_BYTES];
    for (int i = 0; i < QLS_RAMP_BYTES; ++i)
        ramp[i] = static_cast<BYTE>((i * 73 + 11) & 0xFF);
    QlsPutRamp(Key(QLS_RAMP_VALUES).c_str(), ramp);
    const std::string stored = Get(Key(QLS_RAMP_VALUES).c_str(), "palg1");
    // 32 entries written as two hex digits each make 64 characters.
    EXPECT_EQ(stored.size(), 64u);
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << "written in lower case";
    std::string upper = stored;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Writing the same block back in upper case must decode to identical bytes, which shows that
    // the reader accepts both cases.
    QlsPutString(Key(QLS_RAMP_VALUES).c_str(), "palg1", upper.c_str());
    BYTE back[QLS_RAMP_BYTES];
    QlsGetRamp(Key(QLS_RAMP_VALUES).c_str(), back);
    EXPECT_EQ(std::memcmp(back, ramp, sizeof ramp), 0);
}

TEST_F(SettingsTest, SwitchesPageHandleAndModeKeyPath)
{
    // Only the word "on" in any letter case counts; a longer word, a leading space or "1" do not.
    for (const char* on : {"on", "ON", "On"})
        EXPECT_TRUE(QlsIsOn(on)) << on;
    for (const char* off : {"off", "", "onn", " on", "1"})
        EXPECT_FALSE(QlsIsOn(off)) << off;
    // A missing "Restart BPP" row reads as on, and switching it off stores the text "off".
    EXPECT_TRUE(QlsGetSwitch(kP, QLS_RESTART_BPP)) << "\"Restart BPP\" defaults to on";
    QlsPutSwitch(kP, QLS_RESTART_BPP, false);
    EXPECT_EQ(Row(QLS_RESTART_BPP), "off");
    QlsPutRow(kP, QLS_QUICK_RES, "On");
    EXPECT_TRUE(QlsGetSwitch(kP, QLS_QUICK_RES));

    // HPAGE is stored under QLS_TORVANE_KEY rather than the product key. It is written as
    // lower-case hex with no prefix and is read as -1 when missing.
    EXPECT_EQ(QlsGetHpage(), -1) << "missing";
    QlsPutHpage(0x2a4c);
    EXPECT_EQ(Get(QLS_TORVANE_KEY, "HPAGE"), "2a4c");
    EXPECT_EQ(QlsGetHpage(), 0x2a4c);
    // Parsing accepts upper case and returns -1 for empty input or input that is not hex.
    EXPECT_EQ(QlsParseHpage("2A4C"), 0x2a4c);
    EXPECT_EQ(QlsParseHpage("zz"), -1);
    EXPECT_EQ(QlsParseHpage(""), -1);

    // The path has the form MODES\<depth>\<width>,<height> under the display node, and a depth of
    // 15 is filed under the 16 folder.
    const struct {
        int depth;
        const char* path;
    } modes[] = {
        {15, "System\\CurrentControlSet\\Services\\Class\\Display\\0000\\MODES\\16\\640,480"},
        {16, "System\\CurrentControlSet\\Services\\Class\\Display\\0000\\MODES\\16\\640,480"},
        {32, "System\\CurrentControlSet\\Services\\Class\\Display\\0000\\MODES\\32\\640,480"},
    };
    for (const auto& m : modes) {
        char path[QLS_STRING_SIZE];
        ASSERT_TRUE(QlsModeKeyPath("Display\\0000", m.depth, 640, 480, path, sizeof path));
        EXPECT_STREQ(path, m.path);
    }
    char small[20];
    // 20 bytes cannot hold the composed path, so the call returns false instead of giving a
    // truncated path.
    EXPECT_FALSE(QlsModeKeyPath("Display\\0000", 8, 640, 480, small, sizeof small));
}

TEST_F(SettingsTest, UserStringsComeFromTheCurrentUser)
{
    HKEY cursors{};
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Control Panel\\Cursors", &cursors), ERROR_SUCCESS);
    const char arrow[] = "C:\\WINDOWS\\CURSORS\\ARROW_L.CUR";
    ASSERT_EQ(RegSetValueEx(cursors, "Arrow", 0, REG_SZ, reinterpret_cast<const BYTE*>(arrow), sizeof arrow),
              ERROR_SUCCESS);
    RegCloseKey(cursors);
    char buffer[QLS_STRING_SIZE];
    // The return value is the length without the terminator, which is why it equals sizeof arrow -
    // 1.
    EXPECT_EQ(QlsGetUserString("Control Panel\\Cursors", "Arrow", "", buffer), sizeof arrow - 1);
    EXPECT_STREQ(buffer, arrow);
    // A missing value copies the default and returns its length, 4 for "none".
    EXPECT_EQ(QlsGetUserString("Control Panel\\Cursors", "Wait", "none", buffer), 4u);
    EXPECT_STREQ(buffer, "none");
    EXPECT_EQ(Get("Control Panel\\Cursors", "Arrow"), "(default)") << "not a machine value";
}

TEST_F(SettingsTest, PropertyIniTakesOnlyAPlainFileName)
{
    // A missing row falls back to "torvane.ini". So does any stored name with a folder part,
    // drive, parent reference, wildcard, device name or only dots, and so does an empty one.
    const struct {
        const char* stored; // nullptr: missing
        const char* used;
    } cases[] = {
        {nullptr, "torvane.ini"},
        {"QLSET.INI", "QLSET.INI"},
        {"my settings.ini", "my settings.ini"},
        {"..\\win.ini", "torvane.ini"},
        {"C:\\AUTOEXEC.BAT", "torvane.ini"},
        {"SYSTEM\\x.ini", "torvane.ini"},
        {"../x.ini", "torvane.ini"},
        {"C:x.ini", "torvane.ini"},
        {"..", "torvane.ini"},
        {". .", "torvane.ini"},
        {"", "torvane.ini"},
        {"*.ini", "torvane.ini"},
        {"NUL", "torvane.ini"},
        {"con.ini", "torvane.ini"},
        {"\\\\server\\share\\x.ini", "torvane.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // The reload keeps one case's stored name from leaking into the next case.
        ASSERT_EQ(RegistryLoadFromRoot().error, "");
        if (c.stored)
            QlsPutRow(kP, QLS_PROPERTY_INI, c.stored);
        char name[QLS_STRING_SIZE];
        QlsGetPropertyIni(kP, name);
        EXPECT_STREQ(name, c.used);
    }
    // The same bytes are judged by the current ANSI code page. Under the Japanese page they form a
    // single character and the name passes; under the Western page the second byte counts as a
    // separator, and the name is refused.
    SetAnsiCodePage(CodePage::Japanese);
    EXPECT_TRUE(QlsIsPlainFileName("\x83\x5C.ini")) << "a trail byte is no folder separator";
    EXPECT_FALSE(QlsIsPlainFileName("\x83\x5C\\x.ini"));
    SetAnsiCodePage(CodePage::Western);
    EXPECT_FALSE(QlsIsPlainFileName("\x83\x5C.ini"));
}

TEST_F(SettingsTest, DriverKeyPathGoesIntoTheWindowsFolder)
{
    // The file is written in the Windows folder, and it stores only the last part of the node
    // path.
    ASSERT_TRUE(QlsPutDriverKeyPath("torvane.ini", "Display\\0000"));
    EXPECT_EQ(HostFile(WindowsDir() / "torvane.ini"), "[Quillon]\r\nDriverKeyPath=0000\r\n");
    char node[QLS_STRING_SIZE];
    // A file name in a different letter case still finds the same file, and the call returns the
    // value's length, 4.
    EXPECT_EQ(QlsGetDriverKeyPath("TORVANE.INI", node), 4u);
    EXPECT_STREQ(node, "0000");
    // A name with a folder part is refused, and no file appears beside the Windows folder.
    EXPECT_FALSE(QlsPutDriverKeyPath("..\\torvane.ini", "Display\\0000"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "torvane.ini"));
}

TEST_F(SettingsTest, LegacyPaletteSectionsMoveIntoTheRegistry)
{
    // Two legacy palette sections are surrounded by unrelated content: an unlisted key (cmdNoCalc)
    // and another section that must survive untouched.
    std::ofstream(WindowsDir() / "TORVANE.INI", std::ios::binary)
        << "[Other]\r\nkeep=1\r\n"
           "[QuillPalette]\r\nselPlane=2\r\nvsbGamma=1,2,3,4\r\npalb7=00ff\r\ncmdNoCalc=1\r\n"
           "[QuillPalette3]\r\nselMode=3\r\n";
    // Known values from the plain palette section move into the palette key, and a numbered
    // section moves into the matching Prs subkey.
    QlsMigrateLegacyPalette(kP);
    const std::string palette = Key(QLS_SEL_PLANE);
    EXPECT_EQ(Get(palette.c_str(), "selPlane"), "2");
    EXPECT_EQ(Get(palette.c_str(), "vsbGamma"), "1,2,3,4");
    EXPECT_EQ(Get(palette.c_str(), "palb7"), "00ff");
    EXPECT_EQ(Get(palette.c_str(), "cmdNoCalc"), "(default)") << "not one of the values moved";
    EXPECT_EQ(Get(palette.c_str(), "selMode"), "(default)");
    // Only sections present in the file create subkeys, so Prs3 exists and Prs1 does not.
    EXPECT_EQ(Get((palette + "\\Prs3").c_str(), "selMode"), "3");
    HKEY none{};
    EXPECT_NE(RegOpenKey(HKEY_LOCAL_MACHINE, (palette + "\\Prs1").c_str(), &none), ERROR_SUCCESS);
    // Both palette sections are removed from the file, cmdNoCalc included, while the other section
    // is kept byte for byte.
    EXPECT_EQ(HostFile(WindowsDir() / "TORVANE.INI"), "[Other]\r\nkeep=1\r\n");
}

// Checks what the installed fixture leaves in place: the product rows, the boot display driver,
// the display node and its PCI link, the removed standard node, mode keys, system files, and
// property-page handlers.
TEST_F(SettingsTest, InstalledRootHasWhatSetupLeaves)
{
    char path[QLS_STRING_SIZE];
    ASSERT_TRUE(QlsProductKeyPath(path, sizeof path));
    EXPECT_STREQ(path, kP);
    EXPECT_EQ(Row(QLS_DEST_DIR), "C:\\QL\\");
    EXPECT_EQ(Row(QLS_DISPLAY_NODE), "QL");
    EXPECT_EQ(Row(QLS_PROPERTY_INI), "torvane.ini");

    char driver[64];
    GetPrivateProfileString("boot", "display.drv", "", driver, sizeof driver, "SYSTEM.INI");
    EXPECT_STREQ(driver, "pnpdrvr.drv");
    const std::string node = "System\\CurrentControlSet\\Services\\Class\\Display\\QL";
    EXPECT_EQ(Get(node.c_str(), "drv"), sim::kProductDriverFile);
    EXPECT_EQ(Get("Enum\\PCI\\VEN_5333&DEV_5631\\BUS_00&DEV_01&FUNC_00", "Driver"), "Display\\QL");
    HKEY key{};
    // Installation replaces the standard driver's node with the product's own node, so this key
    // must no longer exist.
    EXPECT_NE(RegOpenKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Class\\Display\\0000", &key),
              ERROR_SUCCESS)
        << "the standard driver's node goes";
    // The product's node already has at least the 8-bit 640x480 mode key.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, (node + "\\MODES\\8\\640,480").c_str(), &key), ERROR_SUCCESS);
    RegCloseKey(key);

    for (const char* file : {"ARVN.DRV", "QLBRG32.DLL", "QLBRG16.DLL", "ARVN32.DLL"})
        EXPECT_TRUE(std::filesystem::is_regular_file(SystemDir() / file)) << file;
    const std::string handler = std::string(sim::kHandlersKey) + "\\Quillon";
    // The product's handler entry and the CLSID's in-process server path must agree, and the other
    // handler stays registered next to it.
    EXPECT_EQ(Get(handler.c_str(), ""), sim::kPropsHandlerClsid);
    EXPECT_EQ(Get((std::string("SOFTWARE\\Classes\\CLSID\\") + sim::kPropsHandlerClsid + "\\InprocServer32").c_str(),
                  ""),
              "C:\\WINDOWS\\SYSTEM\\QLPROPS.DLL");
    EXPECT_EQ(Get((std::string(sim::kHandlersKey) + "\\3Rozed").c_str(), ""), sim::kPages3dHandlerClsid);
}

} // namespace
