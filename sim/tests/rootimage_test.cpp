/*
 * Tests that a new root holds exactly the files and registry text of a stored expected dump, that
 * a dump prints only the keys and ini files asked for, and that the command-line tool answers each
 * misuse with its own exit code and message. The fixture gives each test a fresh folder. TearDown
 * clears the chosen root, the registry, the ANSI code page and the simulated machine, so no test
 * inherits another's process-wide state. Helpers split text into lines and read whole files, and
 * Snapshot joins a tree's paths and bytes so that two snapshots compare equal only if nothing was
 * added, removed or rewritten.
 */
#include "sim/rootimage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/test_folder.h"
#include "sim/tests/winroot_command.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// getline splits on '\n' only, so a trailing newline adds no empty last line and a '\r' stays on
// its line: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Read in binary so bytes compare exactly; if the file cannot be opened nothing is copied and the
// result is an empty string.
std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below dir with its bytes, to show that a command changed nothing.
std::string Snapshot(const fs::path& dir)
{
    std::string all;
    // A directory contributes its path with an empty body, so even an added empty folder changes
    // the snapshot.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        all += entry.path().string() + "\n" + (entry.is_regular_file() ? ReadAll(entry.path()) : "") + "\n";
    return all;
}

using testing::CommandRun;
using testing::Winroot;

class RootImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works only below its own fresh folder, which TearDown removes.
        dir_ = win32::testing::FreshTestFolder("arvn-rootimage");
    }
    void TearDown() override
    {
        win32::SetWindowsRoot({});
        win32::TheRegistry().Clear();
        // The code page goes back to Western after every test, whatever language a case's root
        // used.
        win32::SetAnsiCodePage(win32::CodePage::Western);
        win32::ResetSimulatedMachine();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// The expected-dump file name doubles as the name of the root folder built for that case.
struct NewCase {
    const char* expected;
    NewRootOptions options;
};

TEST_F(RootImageTest, NewRootHoldsExactlyTheExpectedFilesAndKeys)
{
    using win32::Language, win32::MachineKind;
    const NewCase cases[] = {
        {"new-en-at.txt", {"ruzizmx-delta", Language::English, MachineKind::PcAt, "Ann", 96}},
        {"new-ja-pc98.txt", {"ruzizmx", Language::Japanese, MachineKind::Pc98, "ソフト", 120}},
        {"new-ja-at.txt", {"ruziz500tx-delta", Language::Japanese, MachineKind::PcAt, "Ann", 96}},
        {"new-en-pc98.txt", {"ruziz300sx", Language::English, MachineKind::Pc98, "", 96}},
    };
    for (const NewCase& c : cases) {
        const fs::path root = dir_ / c.expected;
        // CreateRoot returns an empty string on success and an error text otherwise, so the text
        // shows in the failure along with the case name.
        ASSERT_EQ(CreateRoot(root, c.options), "") << c.expected;
        // A later program: the registry comes back from the file, HKEY_DYN_DATA from the devices.
        win32::TheRegistry().Clear();
        win32::SetWindowsRoot({});
        std::ostringstream dump;
        // Default DumpOptions print the whole root, which is what the expected files hold.
        ASSERT_EQ(DumpRoot(root, {}, dump), "") << c.expected;
        const auto got = Lines(dump.str());
        const auto want = Lines(ReadAll(fs::path(EXPECTED_DIR) / c.expected));
        // Without this check, an unreadable expected file and an empty dump would pass with zero
        // iterations.
        ASSERT_FALSE(want.empty()) << c.expected;
        // Runs to the longer length and pads the shorter side with "(end)", so an extra or missing
        // line fails at its own index rather than being skipped.
        for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
            const std::string g = i < got.size() ? got[i] : "(end)";
            const std::string w = i < want.size() ? want[i] : "(end)";
            // The registry file's size is left open: its text is checked key by key below it.
            if (w.ends_with("system.reg  *") && g.starts_with(w.substr(0, w.size() - 1)))
                continue;
            ASSERT_EQ(g, w) << c.expected << " line " << i + 1;
        }
        // The condition pairs 0x0411 with Japanese roots and 0x0409 with every other language.
        EXPECT_EQ(win32::GetSystemDefaultLangID(), c.options.language == Language::Japanese ? 0x0411 : 0x0409);
        // Two physical words holding these values mark a PcAt machine; a Pc98 root must not show
        // them.
        const bool at = win32::ReadPhysicalWord(0x480) == 0x1E && win32::ReadPhysicalWord(0x482) == 0x3E;
        EXPECT_EQ(at, c.options.machine == MachineKind::PcAt) << c.expected;
    }
}

TEST_F(RootImageTest, DumpChoosesWhatItPrints)
{
    // Default options, built straight into dir_, which is empty after SetUp.
    ASSERT_EQ(CreateRoot(dir_, {}), "");
    DumpOptions options;
    options.registryKeys = {"HKEY_CURRENT_CONFIG\\Display\\Settings"};
    options.iniFiles = {"c:\\windows\\win.ini"};
    std::ostringstream out;
    ASSERT_EQ(DumpRoot(dir_, options, out), "");
    // Ini files come before registry keys, and the key asked for under HKEY_CURRENT_CONFIG is
    // printed under its HKEY_LOCAL_MACHINE\Config\0001 path as REGEDIT4 text.
    EXPECT_EQ(out.str(), "### c:\\windows\\win.ini\n[windows]\nload=\nrun=\n"
                         "### HKEY_CURRENT_CONFIG\\Display\\Settings\nREGEDIT4\n\n"
                         "[HKEY_LOCAL_MACHINE\\Config\\0001\\Display\\Settings]\n\"Resolution\"=\"640,480\"\n"
                         "\"BitsPerPixel\"=\"4\"\n\"DPIPhysicalX\"=\"96\"\n\n");
    // Options are reset so only the missing key is asked for; out still holds the earlier text,
    // but only the returned error is checked.
    options = {};
    options.registryKeys = {"HKEY_LOCAL_MACHINE\\Nowhere"};
    EXPECT_NE(DumpRoot(dir_, options, out).find("no such registry key"), std::string::npos);
}

TEST_F(RootImageTest, CommandLineExitCodes)
{
    const fs::path root = dir_ / "root";
    // Built once; every case below must leave this snapshot unchanged.
    ASSERT_EQ(Winroot("new " + root.string() + " --lang ja --user Ann").exitCode, 0);
    const std::string before = Snapshot(root);

    // says is a fragment searched for anywhere in the run's output, not the whole text.
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
    } const cases[] = {
        {"", 64, "new"},
        {"--help", 0, "65"},
        {"new", 64, "DIR"},
        {"new " + root.string() + " --colour red", 64, "--colour"},
        {"new " + root.string() + " --lang fr", 64, "fr"},
        {"dump", 64, "DIR"},
        {"new " + root.string(), 65, "not an empty folder"},
        {"new " + (dir_ / "other").string() + " --board nosuchboard", 65, "nosuchboard"},
        {"dump " + dir_.string() + "/missing", 65, "not a Windows root"},
        {"dump " + root.string() + " --ini C:\\\\NO.INI", 65, "no such file"},
        {"dump " + root.string() + " --tree", 0, "ﾃﾞｽｸﾄｯﾌﾟ"},
    };
    for (const Case& c : cases) {
        const CommandRun run = Winroot(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
    // The case with an unknown board must not leave a half-built folder behind.
    EXPECT_FALSE(fs::exists(dir_ / "other"));

    // Another run holds the root: refused, and nothing in the root changes.
    std::string why;
    // While this hold lives, a dump of the same root must be refused with exit code 65.
    auto hold = win32::RootHold::Take(root, &why);
    ASSERT_TRUE(hold) << why;
    const CommandRun held = Winroot("dump " + root.string());
    EXPECT_EQ(held.exitCode, 65);
    EXPECT_NE(held.output.find("held by another run"), std::string::npos) << held.output;
    // The hold is dropped before comparing, so the final snapshot covers the refused dump as well
    // as every case above.
    hold.reset();
    EXPECT_EQ(Snapshot(root), before);
}

} // namespace
} // namespace sim
