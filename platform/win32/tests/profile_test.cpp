/*
 * Checks the win32 profile functions against the answers expected from Windows 95, using a fresh
 * temporary folder as the Windows root. Each parameterised case may first write a starting
 * Test.ini. It then runs one string read, integer read or write, and compares the return value,
 * the bytes placed in a '#'-padded buffer and the file's bytes afterwards. Shown makes embedded
 * NULs and stray bytes readable in failure messages. ReadAll reports a missing file as nullopt, so
 * "no file" can be expected. Two fixed tests cover WIN.INI, unreachable paths and InfFile parsing.
 */
#include "platform/win32/profile.h"

#include "platform/win32/ansi.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Escapes each byte outside printable ASCII as \xHH, and the backslash too. For example "a\0"
// becomes "a\x00" and a literal backslash becomes "\x5C", so an escape in the output can never be
// confused with input text.
std::string Shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // Eight bytes hold the five characters of "\xFF" plus snprintf's terminator.
        char hex[8];
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += static_cast<char>(c);
        else
            out += (std::snprintf(hex, sizeof hex, "\\x%02X", c), hex);
    }
    return out;
}

// Reads in binary so CR LF pairs reach the comparison unchanged. It returns nullopt when the file
// cannot be opened, which keeps a missing file distinct from an empty one.
std::optional<std::string> ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One file the cases start from: comments before the first section, blanks, a duplicate key,
// an empty value, a quoted value and a line without "=".
const std::string kFile = "; top\r\n"
                          "[Display]\r\n"
                          "Mode = 800x600 \r\n"
                          "Depth=16\r\n"
                          "depth=32\r\n"
                          "Empty=\r\n"
                          "Quoted=\"  spaced  \"\r\n"
                          "NoEquals\r\n"
                          "\r\n"
                          "[Other]\r\n"
                          "K=V\r\n"
                          "Neg=-3\r\n";

// Replaces only the first occurrence of from in kFile. The text must occur there, because replace
// at npos throws std::out_of_range.
std::string Replaced(const std::string& from, const std::string& to)
{
    std::string out = kFile;
    const size_t at = out.find(from);
    return out.replace(at, from.size(), to);
}

enum class Op { Get, GetInt, Write };
// A typed null, so the aggregate initialisers can pass null for section, key or value.
constexpr const char* kNull = nullptr;

struct ProfileCase {
    const char* name;
    std::optional<std::string> before; // nullopt: no file
    Op op;
    const char* section;
    const char* key;
    const char* arg; // the default (Get) or the value (Write)
    DWORD size;      // buffer size (Get) or the default (GetInt)
    // The expected return value; Write cases compare it as a BOOL.
    DWORD result;
    std::string buffer;                // Get: the bytes expected at the start of the buffer
    std::optional<std::string> after = std::nullopt; // Write: the file afterwards (nullopt: none)
    // The ANSI code page set before the call, which decides which bytes are lead and trail bytes
    // in names.
    CodePage page = CodePage::Western;
};

// Lets gtest print only the case name instead of dumping every field.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {
protected:
    void SetUp() override
    {
        dir_ = testing::FreshTestFolder("arvn-profile");
        SetWindowsRoot(dir_);
        WindowsRoot();
    }
    void TearDown() override
    {
        // A case may switch to the Japanese page, so the page is restored before the next test;
        // the root is cleared before its folder is removed.
        SetAnsiCodePage(CodePage::Western);
        SetWindowsRoot({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_P(ProfileTest, AnswersAsWindows95)
{
    const ProfileCase& c = GetParam();
    // The cases name this file as "TEST.INI", "test.ini" or "C:\\WINDOWS\\Test.ini", and each
    // spelling is expected to reach this one host file.
    const fs::path file = WindowsDir() / "Test.ini";
    SetAnsiCodePage(c.page);
    if (c.before)
        std::ofstream(file, std::ios::binary) << *c.before;
    switch (c.op) {
    case Op::Get: {
        // Eight spare bytes filled with '#' let the test detect any write at or beyond index size.
        std::vector<char> buffer(c.size + 8, '#');
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.arg, buffer.data(), c.size, "TEST.INI"), c.result);
        // Only the first c.buffer.size() bytes are compared, so bytes after the expected
        // terminator are not checked.
        EXPECT_EQ(Shown(std::string(buffer.data(), c.buffer.size())), Shown(c.buffer));
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
        // When no file existed, both sides are nullopt, so a read must not create one.
        EXPECT_EQ(ReadAll(file), c.before) << "a read changes nothing";
        break;
    }
    case Op::GetInt:
        // The size field carries the integer default here.
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, static_cast<INT>(c.size), "test.ini"), c.result);
        break;
    case Op::Write:
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.arg, "C:\\WINDOWS\\Test.ini"), static_cast<BOOL>(c.result));
        const auto after = ReadAll(file);
        // Checks both whether the file exists and, when it does, its exact bytes.
        EXPECT_EQ(after.has_value(), c.after.has_value());
        if (after && c.after) {
            EXPECT_EQ(Shown(*after), Shown(*c.after));
        }
        break;
    }
}

// A key of 5000 characters, used to show that a long line is still read whole.
const std::string kLong(5000, 'x');

// Worked numbers: "800x600" has 7 characters and needs size 8. At size 7 it is cut to "800x60" and
// 6 is returned. The key list "Mode\0Depth\0Empty\0Quoted\0NoEquals\0" is 5+6+6+7+9 = 33 bytes
// with the lowercase duplicate left out, so it needs 34 bytes with the final NUL; at 33 it returns
// 31. The section list is 8+6 = 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTest,
    ::testing::Values(
        // reading
        ProfileCase{"MissingFileGivesDefault", std::nullopt, Op::Get, "Display", "Mode", "dflt", 16, 4, "dflt\0"s},
        ProfileCase{"MissingSectionGivesDefault", kFile, Op::Get, "Nope", "Mode", "d", 16, 1, "d\0"s},
        ProfileCase{"MissingKeyGivesDefault", kFile, Op::Get, "Display", "Nope", "d", 16, 1, "d\0"s},
        ProfileCase{"NullDefaultIsEmpty", kFile, Op::Get, "Display", "Nope", kNull, 16, 0, "\0"s},
        ProfileCase{"DefaultLosesTrailingBlanks", kFile, Op::Get, "Display", "Nope", "abc  ", 16, 3, "abc\0"s},
        ProfileCase{"BlanksAroundValueTrimmed", kFile, Op::Get, "Display", "Mode", "", 16, 7, "800x600\0"s},
        ProfileCase{"NamesIgnoreCase", kFile, Op::Get, "DISPLAY", "mode", "", 16, 7, "800x600\0"s},
        ProfileCase{"FirstDuplicateKeyWins", kFile, Op::Get, "Display", "DEPTH", "", 16, 2, "16\0"s},
        ProfileCase{"EmptyValueIsNotTheDefault", kFile, Op::Get, "Display", "Empty", "d", 16, 0, "\0"s},
        ProfileCase{"QuotesRemovedBlanksInsideKept", kFile, Op::Get, "Display", "Quoted", "", 16, 10, "  spaced  \0"s},
        ProfileCase{"LineWithoutEqualsHasNoValue", kFile, Op::Get, "Display", "NoEquals", "d", 16, 1, "d\0"s},
        ProfileCase{"ExactFit", kFile, Op::Get, "Display", "Mode", "", 8, 7, "800x600\0"s},
        ProfileCase{"OneTooSmallCutsAndReturnsSizeMinusOne", kFile, Op::Get, "Display", "Mode", "", 7, 6, "800x60\0"s},
        ProfileCase{"DefaultCutToo", kFile, Op::Get, "Display", "Nope", "default", 4, 3, "def\0"s},
        ProfileCase{"SizeOneHoldsOnlyTheTerminator", kFile, Op::Get, "Display", "Mode", "", 1, 0, "\0"s},
        ProfileCase{"KeyList", kFile, Op::Get, "Display", kNull, "", 100, 33,
                    "Mode\0Depth\0Empty\0Quoted\0NoEquals\0\0"s},
        ProfileCase{"KeyListExactFit", kFile, Op::Get, "Display", kNull, "", 34, 33,
                    "Mode\0Depth\0Empty\0Quoted\0NoEquals\0\0"s},
        ProfileCase{"KeyListOneTooSmallReturnsSizeMinusTwo", kFile, Op::Get, "Display", kNull, "", 33, 31,
                    "Mode\0Depth\0Empty\0Quoted\0NoEqual\0\0"s},
        ProfileCase{"KeyListOfMissingSectionIsEmpty", kFile, Op::Get, "Nope", kNull, "", 10, 0, "\0\0"s},
        ProfileCase{"SectionList", kFile, Op::Get, kNull, kNull, "", 100, 14, "Display\0Other\0\0"s},
        ProfileCase{"OverLongLineReadWhole", "[S]\r\n" + kLong + "=v\r\nK=\x01\x7F\xFF\r\n", Op::Get, "S",
                    kLong.c_str(), "", 8, 1, "v\0"s},
        ProfileCase{"StrayBytesKept", "[S]\r\n" + kLong + "=v\r\nK=\x01\x7F\xFF\r\n", Op::Get, "S", "K", "", 8, 3,
                    "\x01\x7F\xFF\0"s},
        // 0x835D is one character on a Japanese root: its trail byte is not the closing bracket
        ProfileCase{"TrailByte5DInASectionName", "[\x83\x5D]\r\nK=V\r\n", Op::Get, "\x83\x5D", "K", "", 8, 1, "V\0"s,
                    std::nullopt, CodePage::Japanese},
        ProfileCase{"UnclosedSectionNameRunsToLineEnd", "[S\nK=V", Op::Get, "S", "K", "", 8, 1, "V\0"s},
        ProfileCase{"IntLeadingDigits", kFile, Op::GetInt, "Display", "Mode", kNull, 5, 800, ""},
        ProfileCase{"IntFirstDuplicate", kFile, Op::GetInt, "Display", "Depth", kNull, 5, 16, ""},
        ProfileCase{"IntMissingGivesDefault", kFile, Op::GetInt, "Display", "Nope", kNull, 5, 5, ""},
        ProfileCase{"IntEmptyIsZero", kFile, Op::GetInt, "Display", "Empty", kNull, 5, 0, ""},
        ProfileCase{"IntNegativeIsZero", kFile, Op::GetInt, "Other", "Neg", kNull, 5, 0, ""},
        // writing
        ProfileCase{"ChangeOnlyThatLine", kFile, Op::Write, "Display", "Depth", "24", 0, 1, "",
                    Replaced("Depth=16", "Depth=24")},
        ProfileCase{"ChangeKeepsTheFilesKeySpelling", kFile, Op::Write, "display", "MODE", "1024x768", 0, 1, "",
                    Replaced("Mode = 800x600 ", "Mode=1024x768")},
        ProfileCase{"NewKeyAfterTheSectionsLastLine", kFile, Op::Write, "Display", "New", "1", 0, 1, "",
                    Replaced("NoEquals\r\n", "NoEquals\r\nNew=1\r\n")},
        ProfileCase{"NewSectionAppended", kFile, Op::Write, "Fresh", "A", "b", 0, 1, "",
                    kFile + "\r\n[Fresh]\r\nA=b\r\n"},
        ProfileCase{"NullValueDeletesTheFirstKey", kFile, Op::Write, "Display", "depth", kNull, 0, 1, "",
                    Replaced("Depth=16\r\n", "")},
        ProfileCase{"NullKeyDeletesTheSection", kFile, Op::Write, "DISPLAY", kNull, kNull, 0, 1, "",
                    Replaced("[Display]\r\nMode = 800x600 \r\nDepth=16\r\ndepth=32\r\nEmpty=\r\n"
                             "Quoted=\"  spaced  \"\r\nNoEquals\r\n\r\n",
                             "")},
        ProfileCase{"DeletingMissingKeyChangesNothing", kFile, Op::Write, "Display", "Nope", kNull, 0, 1, "", kFile},
        ProfileCase{"FirstWriteCreatesTheFile", std::nullopt, Op::Write, "S", "K", "V", 0, 1, "", "[S]\r\nK=V\r\n"},
        ProfileCase{"DeleteOnMissingFileCreatesNothing", std::nullopt, Op::Write, "S", kNull, kNull, 0, 1, "",
                    std::nullopt},
        ProfileCase{"LastLineWithoutLineBreak", "[S]\r\nA=1", Op::Write, "S", "B", "2", 0, 1, "",
                    "[S]\r\nA=1\r\nB=2\r\n"},
        ProfileCase{"NullSectionWithValueRefused", kFile, Op::Write, kNull, "K", "V", 0, 0, "", kFile}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes through WIN.INI, reads it back with other letter case and checks the file's bytes. It
// then checks that writes to an absent folder or another drive fail.
TEST_F(ProfileTest, WinIniAndFoldersOfTheRoot)
{
    EXPECT_TRUE(WriteProfileString("windows", "load", "C:\\QL\\QLBOOT.EXE"));
    char value[64];
    // 16 is the length of "C:\QL\QLBOOT.EXE": 2 + 1 + 2 + 1 + 10.
    EXPECT_EQ(GetProfileString("Windows", "LOAD", "", value, sizeof value), 16u);
    EXPECT_STREQ(value, "C:\\QL\\QLBOOT.EXE");
    EXPECT_EQ(ReadAll(WinIniPath()), "[windows]\r\nload=C:\\QL\\QLBOOT.EXE\r\n");
    EXPECT_EQ(GetProfileInt("windows", "none", 7), 7u);

    // Cleared first, so the error checked next can only come from the failing write.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "V", "C:\\NODIR\\X.INI"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A failed write must not create the missing folder on the host.
    EXPECT_FALSE(fs::exists(dir_ / "NODIR"));
    // A drive other than C: is expected to fail with the same error.
    EXPECT_FALSE(WritePrivateProfileString("S", "K", "V", "D:\\X.INI"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(ProfileTest, InfSectionsAsValuesAndAsFields)
{
    // The INF file is placed directly in the test folder and loaded by host path, not through a
    // Windows path.
    const fs::path file = dir_ / "ql.inf";
    std::ofstream(file, std::ios::binary) << "[Version]\r\nClass = Display\r\n"
                                             "[Strings]\r\nMfg=\"TORVANE Inc.\"\r\nVenderID=PCI\\VEN_5333&DEV_5631\r\n"
                                             "[Driver Files]\r\nQLBOOT.EXE\r\n; a comment\r\n"
                                             " arvn32.dll , 1, \"a,b\" ; trailing comment\r\n";
    // Expected: Value trims the blanks around "=", strips surrounding quotes and ignores the case
    // of section and key names.
    const auto inf = InfFile::Load(file);
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->Value("version", "CLASS"), "Display");
    EXPECT_EQ(inf->Value("Strings", "Mfg"), "TORVANE Inc.");
    EXPECT_EQ(inf->Value("Strings", "VenderID"), "PCI\\VEN_5333&DEV_5631");
    EXPECT_TRUE(inf->HasSection("DRIVER FILES"));
    EXPECT_FALSE(inf->HasSection("Cursor Files"));
    // Expected: the comment line is dropped, fields are split at commas and trimmed, the quoted
    // "a,b" stays one field and the trailing comment is removed.
    const std::vector<std::vector<std::string>> lines{{"QLBOOT.EXE"}, {"arvn32.dll", "1", "a,b"}};
    EXPECT_EQ(inf->Lines("Driver Files"), lines);
    // Loading a file that does not exist yields an empty result rather than a throw.
    EXPECT_FALSE(InfFile::Load(dir_ / "missing.inf"));
}

} // namespace
} // namespace win32
