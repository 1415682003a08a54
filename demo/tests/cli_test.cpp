// The demo's command line, driven as a user runs it: help, the list of profiles, usage errors
// (exit 64, one line naming the bad value), and a played run with its pictures, register trace
// and contact sheet.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture/png.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string output; // stdout and stderr together
};

Outcome Demo(const std::string& arguments)
{
    Outcome run;
    FILE* pipe = popen((std::string(ARVN_DEMO) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string Read(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// This test program's own scratch folder (CTest runs each test as a process of its own).
fs::path Root() { return fs::temp_directory_path() / ("arvn_demo_cli_test_" + std::to_string(getpid())); }

fs::path Scratch(const char* name)
{
    const fs::path dir = Root() / name;
    fs::remove_all(dir);
    return dir;
}

bool Hex(const std::string& text, size_t digits)
{
    return text.size() == 2 + digits && text.rfind("0x", 0) == 0 &&
           text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// "RenderCommand            0x00000040", or "tag 0x035                0x00000000" for a tag
// the register table has no name for.
bool IsWriteLine(const std::string& line)
{
    const size_t valueAt = line.rfind(' ') + 1, nameEnd = line.find_last_not_of(' ', valueAt - 1) + 1;
    if (valueAt == 0 || nameEnd == 0 || !Hex(line.substr(valueAt), 8))
        return false;
    const std::string name = line.substr(0, nameEnd);
    if (name.rfind("tag ", 0) == 0)
        return Hex(name.substr(4), 3);
    return std::isupper(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

const char* const kProfileKeys[] = {"ruziz300sx", "ruziz300sx-delta", "ruziz500tx", "ruziz500tx-delta", "ruzizmx",
                                    "ruzizmx-delta", "vovezozi", "vovezozi2-pci", "vovezozi2-agp", "vovezozi-delta"};

TEST(DemoCommandLineTest, HelpListsTheOptions)
{
    Outcome run = Demo("--help");
    EXPECT_EQ(run.code, 0) << run.output;
    for (const char* option : {"PROFILE", "--out", "--verbose", "--trace", "--list", "--help"})
        EXPECT_NE(run.output.find(option), std::string::npos) << option << " missing from\n" << run.output;
}

TEST(DemoCommandLineTest, ListNamesEveryProfile)
{
    Outcome run = Demo("--list");
    EXPECT_EQ(run.code, 0) << run.output;
    std::istringstream lines(run.output);
    std::set<std::string> keys;
    for (std::string line; std::getline(lines, line);)
        keys.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(keys, std::set<std::string>(std::begin(kProfileKeys), std::end(kProfileKeys))) << run.output;
}

TEST(DemoCommandLineTest, UsageErrorsNameTheBadValue)
{
    const fs::path dir = Scratch("usage");
    fs::create_directories(dir);
    std::ofstream(dir / "a-file") << "not a folder";
    struct Case {
        const char* name;
        std::string arguments;
        std::string named; // the bad value the message must name
    } cases[] = {
        {"unknown profile", "ruzizmx nosuchboard --out " + Quoted(dir / "never"), "nosuchboard"},
        {"unknown option", "--bogus", "--bogus"},
        {"option without its value", "ruzizmx --out", "--out"},
        {"output folder is a file", "ruzizmx --out " + Quoted(dir / "a-file"), (dir / "a-file").string()},
        {"output folder under a file", "ruzizmx --out " + Quoted(dir / "a-file/sub"), (dir / "a-file/sub").string()},
        // /proc takes no new files, not even from the superuser.
        {"read-only output folder", "ruzizmx --out /proc", "/proc"},
        {"trace file in a missing folder", "ruzizmx --out " + Quoted(dir / "out") + " --trace " +
                                               Quoted(dir / "missing/trace.txt"),
         (dir / "missing/trace.txt").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome run = Demo(c.arguments);
        EXPECT_EQ(run.code, 64) << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << "one line:\n" << run.output;
    }
    EXPECT_FALSE(fs::exists(dir / "never")) << "nothing made before the arguments are checked";
    if (geteuid() != 0) {
        // A folder without write permission (the superuser would write into it regardless).
        fs::create_directories(dir / "read-only");
        fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        Outcome run = Demo("ruzizmx --out " + Quoted(dir / "read-only"));
        EXPECT_EQ(run.code, 64) << run.output;
        EXPECT_NE(run.output.find((dir / "read-only").string()), std::string::npos) << run.output;
        fs::permissions(dir / "read-only", fs::perms::owner_all);
    }
    fs::remove_all(Root());
}

// A picture that cannot be written (a folder with something in it stands in its place) fails
// its profile; the next profile still plays, and the run exits 1.
TEST(DemoCommandLineTest, AFailedProfileDoesNotStopTheOthers)
{
    const fs::path dir = Scratch("failing");
    fs::create_directories(dir / "ruzizmx.png");
    std::ofstream(dir / "ruzizmx.png" / "in-the-way") << "x";
    Outcome run = Demo("ruzizmx vovezozi --out " + Quoted(dir));
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find("COULD NOT WRITE"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_regular_file(dir / "vovezozi.png")) << run.output;
    const std::string page = Read(dir / "index.html");
    EXPECT_NE(page.find("src=\"vovezozi.png\""), std::string::npos) << page;
    EXPECT_EQ(page.find("src=\"ruzizmx.png\""), std::string::npos) << "no picture for the failed profile\n" << page;
    EXPECT_NE(page.find("<b>RUZIZ MX</b>"), std::string::npos) << "but its summary\n" << page;
    fs::remove_all(Root());
}

// Two profiles played into a folder that does not exist yet, with a trace.
class DemoRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new fs::path(Scratch("run") / "missing" / "out");
        trace_ = new fs::path(Scratch("trace.txt"));
        run_ = new Outcome(Demo("ruzizmx vovezozi --out " + Quoted(*folder_) + " --trace " + Quoted(*trace_)));
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(Root());
        delete run_;
        delete trace_;
        delete folder_;
    }

    // The summary line printed for a profile, without the profile's name.
    static std::string Summary(const char* name)
    {
        std::istringstream lines(run_->output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(std::string(name) + " ", 0) == 0)
                return line.substr(line.find_first_not_of(' ', std::string(name).size()));
        return {};
    }

    static inline fs::path* folder_ = nullptr;
    static inline fs::path* trace_ = nullptr;
    static inline Outcome* run_ = nullptr;
};

TEST_F(DemoRunTest, PlaysIntoAFolderItMakes)
{
    EXPECT_EQ(run_->code, 0) << run_->output;
    EXPECT_TRUE(fs::is_directory(*folder_));
    EXPECT_FALSE(Summary("RUZIZ MX").empty()) << run_->output;
    EXPECT_FALSE(Summary("VOVEZOZI").empty()) << run_->output;
}

TEST_F(DemoRunTest, DesktopActRunsTheBootInitialiser)
{
    for (const char* line : {"QLBOOT after a change to 16 bits ended with 1 and restored:\n",
                             "display: 800x600x16 85 Hz, position 8,-4\n",
                             "cursor: size 64, outline 255,0,0, body 0,0,255\n",
                             "ramp: red 31 entries off identity green identity blue identity\n",
                             "started: C:\\QL\\qldpms.exe\n"})
        EXPECT_NE(run_->output.find(line), std::string::npos) << line << "\nin:\n" << run_->output;
}

TEST_F(DemoRunTest, PicturesAreSmallAndReadBack)
{
    for (const char* key : {"ruzizmx", "vovezozi"}) {
        const fs::path picture = *folder_ / (std::string(key) + ".png");
        ASSERT_TRUE(fs::exists(picture)) << picture;
        EXPECT_LT(fs::file_size(picture), 100u * 1024) << picture;
        std::optional<picture::RgbImage> image = picture::ReadPng(picture.string());
        ASSERT_TRUE(image) << picture;
        EXPECT_EQ(image->width, 800u);
        EXPECT_EQ(image->height, 600u);
    }
}

// The desktop act's test window: its swatches in pure colours, and the screen around it.
TEST_F(DemoRunTest, DesktopActPicturesATestWindowAndTheScreen)
{
    const auto window = picture::ReadPng((*folder_ / "desktop" / "primitives.png").string());
    ASSERT_TRUE(window) << run_->output;
    EXPECT_EQ(window->width, 320u);
    EXPECT_EQ(window->height, 240u);
    const uint8_t* red = window->At(20, 60);
    EXPECT_EQ(std::vector<int>(red, red + 3), (std::vector<int>{255, 0, 0}));
    const auto screen = picture::ReadPng((*folder_ / "desktop" / "screen.png").string());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 640u);
    const uint8_t* same = screen->At(40 + 20, 30 + 60);
    EXPECT_EQ(std::vector<int>(same, same + 3), (std::vector<int>{255, 0, 0})) << "the window at (40,30)";
}

// The tray scene: the mode menu 8 pixels in from the corner picture's top left, its first item
// checked (the tick's lower corner 6 right and 10 down of the item's top left, inside the
// 3-pixel frame) and a separator after two items of 18 pixels (grey on its row 4).
TEST_F(DemoRunTest, DesktopActPicturesTheTrayMenu)
{
    const auto corner = picture::ReadPng((*folder_ / "desktop" / "tray-menu.png").string());
    ASSERT_TRUE(corner) << run_->output;
    const uint8_t* tick = corner->At(8 + 3 + 6, 8 + 3 + 10);
    EXPECT_EQ(std::vector<int>(tick, tick + 3), (std::vector<int>{0, 0, 0}));
    const uint8_t* line = corner->At(8 + 30, 8 + 3 + 36 + 4);
    EXPECT_EQ(std::vector<int>(line, line + 3), (std::vector<int>{128, 128, 128}));
}

// The 3D options scene: the page and its Boot Options, as pictures of their windows.
TEST_F(DemoRunTest, DesktopActPicturesTheJxtControlPageAndBootOptions)
{
    for (const char* name : {"jxt-control.png", "boot-options.png"}) {
        const auto picture = picture::ReadPng((*folder_ / "desktop" / name).string());
        ASSERT_TRUE(picture) << name << "\n" << run_->output;
        EXPECT_GT(picture->width, 200u) << name;
    }
}

// One line a register write, as many as the summary line counts, under a line per profile. A
// tag the register table has no name for prints as its number.
TEST_F(DemoRunTest, TraceNamesTheRegistersWritten)
{
    std::istringstream lines(Read(*trace_));
    std::vector<std::string> profiles;
    std::vector<size_t> writes;
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("; ", 0) == 0 && line.back() == ')') {
            profiles.push_back(line.substr(2));
            writes.push_back(0);
        } else if (line.rfind("; ", 0) != 0) {
            ASSERT_TRUE(IsWriteLine(line)) << line;
            ASSERT_FALSE(writes.empty()) << "a write before any profile";
            ++writes.back();
            names.insert(line.substr(0, line.find(' ')));
        }
    }
    EXPECT_EQ(profiles, (std::vector<std::string>{"RUZIZ MX (ruzizmx)", "VOVEZOZI (vovezozi)"}));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(Summary("RUZIZ MX").find(", " + std::to_string(writes[0]) + " register writes"), std::string::npos)
        << writes[0] << " in the trace; " << Summary("RUZIZ MX");
    EXPECT_NE(Summary("VOVEZOZI").find(", " + std::to_string(writes[1]) + " register writes"), std::string::npos)
        << writes[1] << " in the trace; " << Summary("VOVEZOZI");
    for (const char* name : {"SyncMarker", "RenderCommand", "BlockFillColour", "HostPixelData"})
        EXPECT_TRUE(names.count(name)) << name;
}

// The contact sheet shows every picture written, by a path relative to itself, with the
// profile's name and summary line.
TEST_F(DemoRunTest, ContactSheetShowsEveryPicture)
{
    const std::string page = Read(*folder_ / "index.html");
    std::set<std::string> shown;
    for (size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at)) {
        at += 5;
        const std::string path = page.substr(at, page.find('"', at) - at);
        EXPECT_TRUE(fs::path(path).is_relative()) << path;
        EXPECT_TRUE(fs::exists(*folder_ / path)) << path;
        shown.insert(path);
    }
    std::set<std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(*folder_))
        if (e.path().extension() == ".png")
            written.insert(e.path().filename().string());
    EXPECT_EQ(shown, written);
    EXPECT_EQ(written, (std::set<std::string>{"ruzizmx.png", "vovezozi.png", "ruzizmx-triangles.png",
                                              "vovezozi-triangles.png", "vovezozi-textured.png"}));
    for (const char* name : {"RUZIZ MX", "VOVEZOZI"}) {
        EXPECT_NE(page.find(std::string("<b>") + name + "</b>"), std::string::npos) << name;
        EXPECT_NE(page.find(Summary(name)), std::string::npos) << Summary(name);
    }
}

} // namespace
