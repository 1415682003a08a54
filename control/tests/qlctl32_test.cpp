// The card control library as the utilities use it: loaded by name from an installed root, each
// command asked on the driver-call channel, the escape channel and none, and judged by what the
// display driver received (its trace), what it holds now, the caller's record bytes and the
// registry. Expected values come from the board profile and the product's tables as written
// down, never from the library's own helpers.
#include "control/qlctl32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "control/tests/driver_mode_table.h"
#include "platform/board/display_state.h"
#include "platform/board/profiles.h"
#include "platform/win32/display.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/thunk.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"

namespace {

using namespace win32;
using Requests = std::vector<std::string>;

// Expected wherever the library reports the identification string it read: as the board name, as
// the product name and product key on the escape channel, and as the class node name that the
// escape channel uses.
constexpr const char* kId = "Quill Driver JXT"; // the stand-in's identification string
// The mode settings keys below the "QL" class node; a test appends "<bits>\\<width>,<height>", for
// example "8\\640,480" for the mode the root starts in.
constexpr const char* kModes = "System\\CurrentControlSet\\Services\\Class\\Display\\QL\\MODES\\";
// Filled and Untouched both rest on this byte, so any write the library makes into a record shows
// up as a changed byte.
constexpr BYTE kFill = 0xAA; // what a record holds before the call

std::string ReadString(HKEY root, const std::string& path, const char* name)
{
    HKEY key{};
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "<no key>";
    char value[512];
    DWORD type = 0, size = sizeof value;
    const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : "<none>";
}

// A record with every byte kFill, so fields the library leaves alone can be told from fields it
// writes, even ones it sets to zero.
template <typename T> T Filled()
{
    T record;
    std::memset(&record, kFill, sizeof record);
    return record;
}

// Compares byte by byte, padding included, so a record counts as untouched only if no byte at all
// was written.
template <typename T> bool Untouched(const T& record)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != kFill)
            return false;
    return true;
}

// A 32-bit address for a block of the test's, released at the end of the scope.
class Address {
public:
    // RegisterAddressBlock hands out the 32-bit address under which the library resolves this
    // block; the destructor releases it, so an Address that has left its scope yields an address
    // that no longer resolves, as ModeListIntoABadAddressAnswersZeroAndTouchesNothing uses.
    Address(void* block, size_t size) : address_(RegisterAddressBlock(block, size)) {}
    ~Address() { ReleaseAddressBlock(address_); }
    // Copying is deleted so a block is never released twice.
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;
    DWORD value() const { return address_; }

private:
    DWORD address_;
};

// The two buffers of a capture record, filled with kFill, with their addresses.
template <size_t FileSize> struct CaptureBuffers {
    // Members are initialised in declaration order: the two arrays first, then their Address
    // objects, then names from those addresses; reordering them would build names from addresses
    // not yet registered.
    std::array<char, FileSize> file;
    std::array<char, 34> description;
    Address fileAddress{file.data(), FileSize};
    Address descriptionAddress{description.data(), 34};
    QlCaptureNames names{fileAddress.value(), descriptionAddress.value()};
    // The fill runs after all members, Addresses included, are initialised; registration depends
    // only on the buffers' location, not on their contents.
    CaptureBuffers()
    {
        file.fill(char(kFill));
        description.fill(char(kFill));
    }
};

// A 16-bit display driver of the test's own, for driver answers the board's stand-in never
// gives: a mode table of any masks and length, and the view function's answer.
struct FakeDriver {
    // What function 1009 sub-code 0 answers from: copied to the caller's address by
    // AnswerModeTable, with at most 256 entries written and the full size reported.
    std::vector<QlDriverMode> table;
    // Returned by function 1000 sub-code 0; PositionApplyOnlyWhenTheViewFunctionAnswersExactlyOne
    // varies it to see when the library applies a position.
    DWORD viewAnswer = 1;
    // Every call is recorded before it is answered, so requests that get 0 are listed as well.
    Requests requests;

    // a[0] is the function number and a[1] the sub-code, read as a signed 16-bit value; a[2] is
    // the caller's 32-bit address where one is used. Function 4000 sub-code 0 copies kId with its
    // terminator into a 256-byte block and answers 0 when the address does not resolve; function
    // 1007 answers 1 for any sub-code; every other request answers 0.
    DWORD Serve(std::span<const DWORD> a)
    {
        const auto function = static_cast<WORD>(a[0]);
        const auto sub = static_cast<int16_t>(a[1]);
        requests.push_back("thunk " + std::to_string(function) + "/" + std::to_string(sub));
        if (function == 1009 && sub == 0)
            return control_testing::AnswerModeTable(table, a[2]);
        if (function == 1000 && sub == 0)
            return viewAnswer;
        if (function == 4000 && sub == 0) {
            const ResolvedAddress r = ResolveAddress(a[2], 256);
            if (r)
                std::memcpy(r.bytes.data(), kId, std::strlen(kId) + 1);
            return r ? 1 : 0;
        }
        return function == 1007 ? 1 : 0;
    }
};

// Every test starts with the product installed in a fresh root, the display started, and profile_
// set to the profile of the root's board, from which tests take chip name, memory size and refresh
// rate.
class QlctlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlctl32");
        // The fresh folder is removed again so that the root is created at dir_ itself, starting
        // from no folder.
        std::filesystem::remove(dir_);
        ASSERT_EQ(sim::CreateRoot(dir_, {}), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        StartWindowsDisplay();
        profile_ = board::FindBoardProfile(CurrentRootFacts().board);
        ASSERT_NE(profile_, nullptr);
    }
    void TearDown() override
    {
        // FreeLibrary only runs when a test left the library loaded; Unload zeroes module_ so a
        // module is never freed twice.
        if (module_)
            FreeLibrary(module_);
        // Called after every test, including those whose UseFakeDriver registration holds a
        // reference to a FakeDriver local that no longer exists once the test ends.
        board::RegisterDisplayStandIn();
        detail::ResetPrograms();
        // The root is detached before its folder is deleted, as in SetUp's reverse order.
        SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }

    // Loads the library as a utility does, on the channel given ("thunk", "escape", "none").
    void Load(const std::string& channel = "thunk")
    {
        // The channel switch is set before LoadLibrary, so the library finds that channel from its
        // first call.
        ASSERT_EQ(SetDisplaySwitch("channel", channel), "");
        module_ = LoadLibrary("QLCTL32.DLL");
        ASSERT_NE(module_, 0u);
        ql_ = reinterpret_cast<QlControlProc>(GetProcAddress(module_, "QlControl"));
        ASSERT_NE(ql_, nullptr);
        // Requests traced while loading are skipped: Seen reports only what the driver received
        // after this mark.
        mark_ = DisplayTrace().size();
    }
    void Unload()
    {
        FreeLibrary(module_);
        module_ = 0;
    }
    void Switch(const std::string& name, const std::string& value) { ASSERT_EQ(SetDisplaySwitch(name, value), ""); }

    // The sub-code is converted from int, so a negative value such as -2 reaches the library as
    // 0xFFFFFFFE; the last argument is always 0.
    DWORD Ql(DWORD code, int sub, void* data = nullptr) { return ql_(code, static_cast<DWORD>(sub), data, 0); }

    // The requests the driver received since the last look, as "thunk F/S" or "escape 0x4341 C"
    // (a long request as {code,total,direction}).
    Requests Seen(bool withAsks = false)
    {
        // Each trace line is split into its first three words. Thunk requests keep "thunk F/S",
        // product escapes (0x4341) keep their third word, which for a long request is
        // "{code,total,direction}", and other escapes and mode changes are cut before " ->".
        // Escape 8 lines, the library asking whether an escape exists, are dropped unless withAsks
        // is set.
        const std::vector<std::string> trace = DisplayTrace();
        Requests seen;
        for (size_t i = mark_; i < trace.size(); ++i) {
            std::istringstream words(trace[i]);
            std::string kind, a, b;
            words >> kind >> a >> b;
            if (kind == "thunk")
                seen.push_back(kind + " " + a);
            else if (kind == "escape" && a == "0x4341")
                seen.push_back(kind + " " + a + " " + b);
            else if ((kind == "escape" && (withAsks || a != "8")) || kind == "mode")
                seen.push_back(trace[i].substr(0, trace[i].find(" ->")));
        }
        // Moving the mark makes each call report only what came after the previous one, so a test
        // can check several steps one at a time.
        mark_ = trace.size();
        return seen;
    }

    board::DisplayData Driver()
    {
        // EXPECT rather than ASSERT lets the caller go on with empty display data and still report
        // the failure.
        const std::optional<board::DisplayState> state = board::RootDisplayState();
        EXPECT_TRUE(state.has_value());
        return state ? state->Data() : board::DisplayData{};
    }

    // The result is ignored; it removes a key a case wrote, so the next case finds the value
    // missing again.
    static void DeleteKey(const std::string& path) { RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str()); }

    // Registers a 16-bit "DISPLAY" module whose thunk calls go to fake.Serve; fake is captured by
    // reference, so it must outlive every call, and registration comes before Load.
    void UseFakeDriver(FakeDriver& fake)
    {
        RegisterThunk16Module({"DISPLAY", "thk_ThunkData16",
                               [&fake](DWORD, std::span<const DWORD> a) { return fake.Serve(a); }, false, {}});
    }

    std::filesystem::path dir_;
    const board::BoardProfile* profile_ = nullptr;
    HMODULE module_ = 0;
    QlControlProc ql_ = nullptr;
    size_t mark_ = 0;
};

// ---- channels ----------------------------------------------------------------------------

TEST_F(QlctlTest, ProbeAnswersOneOnEitherChannelAndZeroWithout)
{
    // Each case checks the probe with null data and then a full board request, and compares the
    // requests of both calls together. On thunk both requests come from the board request; on
    // escape the ask comes once and is not repeated once the channel is found; on "none" both
    // calls ask again.
    struct Case {
        const char* channel;
        DWORD answer;
        Requests requests;
    } cases[] = {
        {"thunk", 1, {"thunk 4000/3", "thunk 4000/0"}},
        {"escape", 1, {"escape 8 asks 17217", "escape 0x4341 1"}},
        {"none", 0, {"escape 8 asks 17217", "escape 8 asks 17217"}}, // asked again at every call
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Load(c.channel);
        EXPECT_EQ(Ql(QLC_BOARD, QLS_GET), c.answer) << "probe with null data";
        QlBoardId board = Filled<QlBoardId>();
        Ql(QLC_BOARD, QLS_GET, &board);
        EXPECT_EQ(Seen(true), c.requests);
        Unload();
    }
}

// Each of the five calls on "none" answers 0 and asks for the escape anew, and the record stays
// untouched. Once the escape exists, the next call uses it and keeps it: after switching the
// driver to thunk, the mode request still goes out as escape 17217, which the driver reports as
// unsupported, yet the call answers 1.
TEST_F(QlctlTest, ChannelThatAppearsLaterIsFoundAtTheNextCall)
{
    Load("none");
    QlModeInfo info = Filled<QlModeInfo>();
    for (DWORD code : {QLC_BOARD, QLC_MODE, QLC_NOP, QLC_INFO, QLC_RESTART})
        EXPECT_EQ(Ql(code, QLS_GET, &info), 0u) << code;
    EXPECT_TRUE(Untouched(info));
    EXPECT_EQ(Seen(true).size(), 5u) << "each call asks for the escape again";

    Switch("channel", "escape");
    EXPECT_EQ(Ql(QLC_NOP, QLS_GET), 1u);
    Switch("channel", "thunk");
    EXPECT_EQ(Ql(QLC_MODE, QLS_GET, &info), 1u);
    EXPECT_EQ(Seen(true), (Requests{"escape 8 asks 17217", "escape 17217 not supported"}))
        << "the escape channel, once found, is kept";
}

// Every call here must answer 0 and leave all 1024 bytes untouched, with no request at all: an
// unknown code, sub-codes outside each code's set, QLC_PATHS sub-codes 0, 6 and -1, and a code
// whose low 16 bits are QLC_MODE paired with a sub-code whose low 16 bits are 3.
TEST_F(QlctlTest, UnknownCodesAndSubCodesAnswerZeroAndTouchNothing)
{
    Load();
    struct Case {
        DWORD code;
        int sub;
    } cases[] = {{1234, QLS_GET}, {QLC_BOARD, 3},  {QLC_MODE, -2},       {QLC_INFO, 5},   {QLC_GAMMA, 7},
                 {QLC_NOP, 3},    {QLC_PATHS, 0},  {QLC_PATHS, 6},       {QLC_PATHS, -1}, {QLC_POSITION, 0x7FFF},
                 {QLC_MODE + 0x10000, 0x10000 | 3}};
    for (const Case& c : cases) {
        std::array<BYTE, 1024> data;
        data.fill(kFill);
        EXPECT_EQ(Ql(c.code, c.sub, data.data()), 0u) << c.code << "/" << c.sub;
        EXPECT_TRUE(Untouched(data)) << c.code << "/" << c.sub;
    }
    EXPECT_EQ(Seen(), Requests{});
    // Code and sub-code both reduce to their low 16 bits, giving QLC_MODE with sub-code 0, which
    // answers 1 with null data.
    EXPECT_EQ(Ql(QLC_MODE + 0x10000, 0x10000, nullptr), 1u) << "only the low 16 bits count";
}

// ---- QLC_BOARD ---------------------------------------------------------------------------

TEST_F(QlctlTest, BoardIdentification)
{
    // board-record sets what function 4000 sub-code 3 answers; "0" leaves the library to match the
    // identification string. A nonzero record ends the thunk path after one request: 0x00150703
    // gives family 3, class 7 and variant 0x15, its low three bytes in that order. On escape the
    // record is not asked for and the string decides. The model is looked up after the prefix, 8
    // characters for "Quillon " and 13 for "Quill Driver ".
    struct Case {
        const char* name;
        const char* channel;
        const char* id;
        const char* boardRecord;
        BYTE family, boardClass, variant;
        Requests requests;
    } cases[] = {
        {"product board at 13", "thunk", kId, "0", 6, 1, 0, {"thunk 4000/3", "thunk 4000/0"}},
        {"driver's own record wins", "thunk", kId, "0x00150703", 3, 7, 0x15, {"thunk 4000/3"}},
        {"escape reads the string", "escape", kId, "0x00150703", 6, 1, 0, {"escape 0x4341 1"}},
        {"match at 8", "escape", "Quillon Lyra", "0", 1, 1, 0x12, {"escape 0x4341 1"}},
        {"match at 0", "thunk", "spica", "0", 5, 1, 0, {"thunk 4000/3", "thunk 4000/0"}},
        {"first matching row wins", "thunk", "Quillon PrimaT64", "0", 1, 255, 0x02, {"thunk 4000/3", "thunk 4000/0"}},
        {"at 13 alone", "thunk", "Quill Driver T64", "0", 1, 1, 0x15, {"thunk 4000/3", "thunk 4000/0"}},
        {"variant 0x30 is class 1", "thunk", "Quillon Deneb", "0", 1, 1, 0x30, {"thunk 4000/3", "thunk 4000/0"}},
        {"family 4 has no class", "thunk", "Quillon Pollux 2", "0", 4, 255, 0, {"thunk 4000/3", "thunk 4000/0"}},
        {"family 7 has no class", "thunk", "Quill Driver Vela", "0", 7, 255, 0, {"thunk 4000/3", "thunk 4000/0"}},
        {"family 3", "thunk", "Quillon Castor", "0", 3, 1, 0x15, {"thunk 4000/3", "thunk 4000/0"}},
        {"unknown model", "thunk", "Quill Driver ZX81", "0", 0, 255, 0, {"thunk 4000/3", "thunk 4000/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch("id", c.id);
        Switch("board-record", c.boardRecord);
        Load(c.channel);
        QlBoardId board = Filled<QlBoardId>();
        EXPECT_EQ(Ql(QLC_BOARD, QLS_GET, &board), 1u);
        EXPECT_EQ(board.size, 8u);
        EXPECT_EQ(board.family, c.family);
        EXPECT_EQ(board.boardClass, c.boardClass);
        EXPECT_EQ(board.variant, c.variant);
        // spare sits after variant in the 8-byte record; the library fills size, family, class and
        // variant but never this byte.
        EXPECT_EQ(board.spare, kFill) << "never written";
        EXPECT_EQ(Seen(), c.requests);
        Unload();
    }
}

// SIZE, SET and QUERY on QLC_BOARD answer 8, 0 and 1 on both channels without asking the driver or
// writing the record.
TEST_F(QlctlTest, BoardSubCodes)
{
    struct Case {
        const char* channel;
        int sub;
        DWORD answer;
    } cases[] = {{"thunk", QLS_SIZE, 8}, {"thunk", QLS_SET, 0}, {"thunk", QLS_QUERY, 1},
                 {"escape", QLS_SIZE, 8}, {"escape", QLS_SET, 0}, {"escape", QLS_QUERY, 1}};
    for (const Case& c : cases) {
        Load(c.channel);
        QlBoardId board = Filled<QlBoardId>();
        EXPECT_EQ(Ql(QLC_BOARD, c.sub, &board), c.answer) << c.channel << " " << c.sub;
        EXPECT_TRUE(Untouched(board));
        EXPECT_EQ(Seen(), Requests{});
        Unload();
    }
}

// Between the short strings, the long identification is read again so the library's buffer holds
// it; a short string must then match by itself and not against the rest of the long one left in
// the buffer. Strings that are only a prefix give family 0 and class 255.
TEST_F(QlctlTest, ShortIdentificationNeverMatchesWhatAnEarlierOneLeft)
{
    Load("escape");
    for (const char* id : {kId, "Quill Driver", "Quillon", "Quill Driver ", "Quillon "}) {
        Switch("id", id);
        QlBoardId board = Filled<QlBoardId>();
        Ql(QLC_BOARD, QLS_GET, &board);
        const bool product = std::string(id) == kId;
        EXPECT_EQ(board.family, product ? 6 : 0) << "\"" << id << "\"";
        EXPECT_EQ(board.boardClass, product ? 1 : 255) << "\"" << id << "\"";
        Switch("id", kId); // the buffer holds the long string again
        Ql(QLC_BOARD, QLS_GET, &board);
    }
}

// ---- QLC_INFO ----------------------------------------------------------------------------

TEST_F(QlctlTest, Information)
{
    // Expected values come from the board profile: chip name and frame buffer size. The thunk path
    // makes four requests and leaves biosVersion untouched, while the escape path makes five and
    // fills it. An unknown model gives an empty ramdac name. boardName takes at most 31
    // characters: the 32-character identification in the last case comes back without its final
    // 'E'.
    const std::string chip = board::ChipOf(*profile_).name;
    struct Case {
        const char* channel;
        const char* id;
        const char* boardName;
        const char* ramdac;
        const char* bios; // nullptr: untouched
        Requests requests;
    } cases[] = {
        {"thunk", kId, kId, "RGB525", nullptr, {"thunk 4000/0", "thunk 4000/1", "thunk 4000/2", "thunk 2800/0"}},
        {"escape",
         kId,
         kId,
         "RGB525",
         "JXT BIOS 1.07",
         {"escape 0x4341 1", "escape 0x4341 108", "escape 0x4341 110", "escape 0x4341 2", "escape 0x4341 109"}},
        {"thunk", "Quillon Orion Pro", "Quillon Orion Pro", "TVP3026", nullptr,
         {"thunk 4000/0", "thunk 4000/1", "thunk 4000/2", "thunk 2800/0"}},
        {"thunk", "Quill Driver ZX81", "Quill Driver ZX81", "", nullptr,
         {"thunk 4000/0", "thunk 4000/1", "thunk 4000/2", "thunk 2800/0"}},
        {"thunk", "Quill Driver JXT 0123456789ABCDE", "Quill Driver JXT 0123456789ABCD", "", nullptr,
         {"thunk 4000/0", "thunk 4000/1", "thunk 4000/2", "thunk 2800/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.id);
        Switch("id", c.id);
        Load(c.channel);
        QlInfo info = Filled<QlInfo>();
        EXPECT_EQ(Ql(QLC_INFO, QLS_GET, &info), 1u);
        EXPECT_EQ(info.size, 200u);
        EXPECT_STREQ(info.boardName, c.boardName);
        EXPECT_STREQ(info.chipName, chip.c_str());
        EXPECT_STREQ(info.ramdacName, c.ramdac);
        EXPECT_EQ(info.memoryBytes, profile_->frameBufferBytes);
        EXPECT_STREQ(info.driverFile, "ARVN.DRV");
        EXPECT_STREQ(info.driverVersion, "4.10.01.0030");
        if (c.bios)
            EXPECT_STREQ(info.biosVersion, c.bios);
        else
            EXPECT_EQ(BYTE(info.biosVersion[0]), kFill);
        EXPECT_EQ(Seen(), c.requests);
        // The sub-code goes through int16_t so a DWORD sub-code keeps its sign; SIZE answers 200,
        // the record's size, sub-code 1 answers 0, the rest answer 1, and none writes the record.
        for (DWORD sub : {DWORD(QLS_SIZE), DWORD(QLS_SET), DWORD(QLS_QUERY)}) {
            QlInfo other = Filled<QlInfo>();
            EXPECT_EQ(Ql(QLC_INFO, int(int16_t(sub)), &other), sub == DWORD(QLS_SIZE) ? 200u : sub == 1 ? 0u : 1u);
            EXPECT_TRUE(Untouched(other));
        }
        EXPECT_EQ(Ql(QLC_INFO, QLS_GET), 1u) << "nothing to fill";
        Unload();
    }
}

TEST_F(QlctlTest, DriverVersionOnlyFromASmallVersionResource)
{
    // Forty long strings make a resource far above 1020 bytes.
    static const std::string kLong(60, 'v');
    // VersionString holds only pointers, so the strings live in function statics and are filled
    // once; keys is filled in full before any c_str is taken, because push_back may move short
    // strings and leave earlier pointers dangling.
    static std::vector<VersionString> many;
    static std::vector<std::string> keys;
    if (many.empty()) {
        for (int i = 0; i < 40; ++i)
            keys.push_back("Key" + std::to_string(i));
        for (const std::string& key : keys)
            many.push_back({key.c_str(), kLong.c_str()});
        many.push_back({"FileVersion", "9.9"});
    }
    static const ImageVersion kBig{0x0409, 0x04E4, many};
    static const ModuleImage kBare = {kProductDisplayDriverFile, nullptr, nullptr, {}, {}, nullptr, {}, {}, nullptr};
    static const ModuleImage kLarge = {kProductDisplayDriverFile, nullptr, nullptr, {}, {}, nullptr, {}, {}, &kBig};
    // The library is loaded before each image is installed, so the empty version shows the driver
    // file is read at the call, not at load time.
    Load();
    for (const ModuleImage* image : {&kBare, &kLarge}) {
        ASSERT_TRUE(InstallImageFile(*image, "C:\\WINDOWS\\SYSTEM\\ARVN.DRV"));
        QlInfo info = Filled<QlInfo>();
        EXPECT_EQ(Ql(QLC_INFO, QLS_GET, &info), 1u);
        EXPECT_STREQ(info.driverVersion, "");
        EXPECT_STREQ(info.driverFile, "ARVN.DRV");
    }
}

// ---- QLC_MODE ----------------------------------------------------------------------------

TEST_F(QlctlTest, CurrentMode)
{
    // The rate comes from the profile because no rate is stored; Position<rate> is written under
    // QL's 8\640,480 key, the mode the root starts in.
    const auto rate = static_cast<int16_t>(profile_->refreshRate); // the monitor's own: none stored
    QlsPutString((kModes + std::string("8\\640,480")).c_str(), ("Position" + std::to_string(rate)).c_str(), "5,-3");
    StartWindowsDisplay();
    // The 24-byte records are compared with memcmp, size field first. On thunk the rate and the
    // stored position 5,-3 come back. On escape the rate is 0 and the position 0,0, since escape
    // reads below the node named by the identification string, where nothing is stored; a Monitor
    // "RefreshRate" below TORVANE\<id> then gives the rate. That value stays written for the rest
    // of the test.
    struct Case {
        const char* channel;
        const char* monitorRate; // HKLM\SOFTWARE\TORVANE\<id>\Monitor "RefreshRate"
        QlModeInfo expected;
        Requests requests;
    } cases[] = {
        {"thunk", nullptr, {24, 8, 640, 480, rate, 640, 480, 0, 0, 5, -3}, {"thunk 1007/0"}},
        {"escape", nullptr, {24, 8, 640, 480, 0, 640, 480, 0, 0, 0, 0}, {"escape 0x4341 1"}},
        {"escape", "72", {24, 8, 640, 480, 72, 640, 480, 0, 0, 0, 0}, {"escape 0x4341 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + (c.monitorRate ? " with a monitor rate" : ""));
        if (c.monitorRate)
            QlsPutString((std::string(QLS_TORVANE_KEY) + "\\" + kId + "\\Monitor").c_str(), "RefreshRate",
                         c.monitorRate);
        Load(c.channel);
        QlModeInfo info = Filled<QlModeInfo>();
        EXPECT_EQ(Ql(QLC_MODE, QLS_GET, &info), 1u);
        EXPECT_EQ(std::memcmp(&info, &c.expected, sizeof info), 0)
            << info.bitsPerPixel << " " << info.desktopCx << "x" << info.desktopCy << " " << info.refreshRate << " view "
            << info.viewX << "," << info.viewY;
        EXPECT_EQ(Seen(), c.requests);
        // SIZE answers 24 and SET and QUERY answer 1; none writes the record or makes a request.
        for (int sub : {QLS_SIZE, QLS_SET, QLS_QUERY}) {
            QlModeInfo other = Filled<QlModeInfo>();
            EXPECT_EQ(Ql(QLC_MODE, sub, &other), sub == QLS_SIZE ? 24u : 1u);
            EXPECT_TRUE(Untouched(other));
        }
        EXPECT_EQ(Seen(), Requests{});
        Unload();
    }
}

// ---- QLC_MODE_LIST -----------------------------------------------------------------------

TEST_F(QlctlTest, ModeListFromTheBoardsDriver)
{
    Load();
    const std::vector<board::ModeTableEntry> table = board::RootDisplayState()->ModeTable();
    std::vector<QlModeEntry> expected;
    // The expected list comes from the driver's own table: each set bit from 1 to 7 of depthMask
    // gives one entry with depths[bit], in bit order, and bit 0 gives nothing.
    for (const board::ModeTableEntry& e : table)
        for (int bit = 1; bit < 8; ++bit)
            if (e.depthMask & (1 << bit)) {
                const int16_t depths[] = {0, 1, 4, 8, 15, 16, 24, 32};
                expected.push_back({depths[bit], int16_t(e.width), int16_t(e.height), int16_t(e.refreshRate)});
            }
    ASSERT_FALSE(expected.empty());
    const auto count = static_cast<DWORD>(expected.size());

    DWORD first = 0;
    // The size is a 14-byte header plus 8 bytes per entry, and the first DWORD holds the entry
    // length low and the count high: with 5 entries the answer is 54 and first is 0x00050008.
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_SIZE, &first), count * 8 + 14);
    EXPECT_EQ(first, count * 65536 + 8) << "entry length low, count high";
    EXPECT_EQ(Seen(), Requests{"thunk 1009/0"});

    // One entry more than the count, so a write past the last entry would change that extra entry.
    std::vector<QlModeEntry> entries(count + 1);
    std::memset(entries.data(), kFill, entries.size() * sizeof(QlModeEntry));
    const Address array(entries.data(), entries.size() * sizeof(QlModeEntry));
    QlModeList list = Filled<QlModeList>();
    list.entries = array.value();
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_GET, &list), 1u);
    EXPECT_EQ(list.headerLength, 14u);
    EXPECT_EQ(list.entryLength, 8u);
    EXPECT_EQ(list.count, count);
    EXPECT_EQ(+list.entries, array.value()) << "a copy: the field is unaligned";
    EXPECT_EQ(std::memcmp(entries.data(), expected.data(), count * sizeof(QlModeEntry)), 0);
    EXPECT_TRUE(Untouched(entries.back())) << "nothing past the entries";
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_QUERY), 1u);
    // QUERY answers 1 when the driver call channel has entries, and SET is refused with 0.
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_SET, &list), 0u);
}

TEST_F(QlctlTest, ModeListExpandsDepthBitsAndCapsTheDriversCount)
{
    // Bit 0x01 alone gives no entry; 0xFF gives seven, from 1 to 32 bits; 0x0A sets bits 1 and 3,
    // so its one row gives depths 1 and 8 after the earlier row's 16. For the 300-entry table only
    // 256 are read, so the size is 256 * 8 + 14 = 2062 and first is 0x01000008.
    struct Case {
        const char* name;
        std::vector<QlDriverMode> table;
        std::vector<QlModeEntry> expected; // empty: count only
        DWORD count;
    } cases[] = {
        {"bit 0x01 is ignored", {{0x01, 640, 480, 60}}, {}, 0},
        {"0xFE gives seven depths in order",
         {{0xFF, 800, 600, 75}},
         {{1, 800, 600, 75}, {4, 800, 600, 75}, {8, 800, 600, 75}, {15, 800, 600, 75}, {16, 800, 600, 75},
          {24, 800, 600, 75}, {32, 800, 600, 75}},
         7},
        {"entries keep the driver's order",
         {{0x20, 1024, 768, 60}, {0x0A, 640, 480, 72}},
         {{16, 1024, 768, 60}, {1, 640, 480, 72}, {8, 640, 480, 72}},
         3},
        {"300 reported, 256 read", std::vector<QlDriverMode>(300, QlDriverMode{0x08, 640, 480, 60}), {}, 256},
    };
    // The FakeDriver is registered before Load and its table is swapped per case, so the library
    // asks the driver again at each call.
    FakeDriver fake;
    UseFakeDriver(fake);
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.table = c.table;
        DWORD first = 0;
        EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_SIZE, &first), c.count * 8 + 14);
        EXPECT_EQ(first, c.count * 65536 + 8);
        std::vector<QlModeEntry> entries(c.count + 1);
        std::memset(entries.data(), kFill, entries.size() * sizeof(QlModeEntry));
        const Address array(entries.data(), entries.size() * sizeof(QlModeEntry));
        QlModeList list = Filled<QlModeList>();
        list.entries = array.value();
        EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_GET, &list), 1u);
        EXPECT_EQ(list.count, c.count);
        if (!c.expected.empty()) {
            EXPECT_EQ(std::memcmp(entries.data(), c.expected.data(), c.count * sizeof(QlModeEntry)), 0);
        }
        EXPECT_TRUE(Untouched(entries.back()));
    }
}

TEST_F(QlctlTest, ModeListIntoABadAddressAnswersZeroAndTouchesNothing)
{
    Load();
    // Four entries, fewer than the board's table gives, so this block is too short for the list;
    // it stays registered for the whole loop.
    std::array<QlModeEntry, 4> small;
    const Address tooShort(small.data(), sizeof small);
    DWORD freed = 0;
    {
        const Address gone(small.data(), sizeof small);
        freed = gone.value();
    }
    // For a null address, the too-short block, the released one and one never registered, the call
    // answers 0, leaves every other field of the list at kFill and writes nothing into small.
    for (DWORD address : {DWORD(0), tooShort.value(), freed, DWORD(0x7FFF0000)}) {
        QlModeList list = Filled<QlModeList>();
        list.entries = address;
        std::memset(small.data(), kFill, sizeof small);
        EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_GET, &list), 0u) << std::hex << address;
        list.entries = 0;
        QlModeList expected = Filled<QlModeList>();
        expected.entries = 0;
        EXPECT_EQ(std::memcmp(&list, &expected, sizeof list), 0);
        EXPECT_TRUE(Untouched(small));
    }
}

// On escape the list is empty: SIZE gives the header alone, 14, with first holding entry length 8
// and count 0; GET answers 1 with a zero entries address because nothing is written; QUERY answers
// 0; the driver is not asked.
TEST_F(QlctlTest, ModeListWithoutTheDriverCallChannelIsEmpty)
{
    Load("escape");
    DWORD first = 0;
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_SIZE, &first), 14u);
    EXPECT_EQ(first, 8u);
    QlModeList list = Filled<QlModeList>();
    list.entries = 0;
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_GET, &list), 1u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.headerLength, 14u);
    EXPECT_EQ(Ql(QLC_MODE_LIST, QLS_QUERY), 0u);
    EXPECT_EQ(Seen(), Requests{});
}

// ---- QLC_POSITION ------------------------------------------------------------------------

TEST_F(QlctlTest, PositionRead)
{
    const std::string rate = std::to_string(profile_->refreshRate);
    const std::string classes = "System\\CurrentControlSet\\Services\\Class\\Display\\";
    // The value name is "Position" plus a rate: on thunk the current rate below the QL node, on
    // escape rate 0 below the node named by the identification string. A value without a comma
    // gives y 0; a value under another rate reads as 0,0. A given mode chooses the key and rate,
    // with 15 bits looked up under 16, and the mode address stays in the record. Each case removes
    // its key afterwards.
    struct Case {
        const char* name;
        const char* channel;
        std::string key;   // the mode settings key
        std::string value; // empty: missing
        std::string rate;  // of the value's name
        std::optional<QlDisplayMode> mode;
        int16_t x, y;
    } cases[] = {
        {"two numbers", "thunk", classes + "QL\\MODES\\8\\640,480", "3,-2", rate, std::nullopt, 3, -2},
        {"no comma", "thunk", classes + "QL\\MODES\\8\\640,480", "12", rate, std::nullopt, 12, 0},
        {"missing", "thunk", classes + "QL\\MODES\\8\\640,480", "", rate, std::nullopt, 0, 0},
        {"other rate", "thunk", classes + "QL\\MODES\\8\\640,480", "3,3", "60", std::nullopt, 0, 0},
        {"escape: the string's node, rate 0", "escape", classes + kId + "\\MODES\\8\\640,480", "7,8", "0",
         std::nullopt, 7, 8},
        {"given mode, 15 as 16", "thunk", classes + "QL\\MODES\\16\\800,600", "-4,9", "75",
         QlDisplayMode{15, 800, 600, 75}, -4, 9},
        {"given mode on escape", "escape", classes + kId + "\\MODES\\32\\1024,768", "1,-1", "60",
         QlDisplayMode{32, 1024, 768, 60}, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.value.empty())
            QlsPutString(c.key.c_str(), ("Position" + c.rate).c_str(), c.value.c_str());
        Load(c.channel);
        QlDisplayMode mode = c.mode.value_or(QlDisplayMode{});
        const Address modeAddress(&mode, sizeof mode);
        QlPosition position = Filled<QlPosition>();
        position.mode = c.mode ? modeAddress.value() : 0;
        EXPECT_EQ(Ql(QLC_POSITION, QLS_GET, &position), 1u);
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.y, c.y);
        EXPECT_EQ(position.mode, c.mode ? modeAddress.value() : 0u);
        Unload();
        DeleteKey(c.key);
    }
}

// SET with mode 0 stores "40,-5" under the current mode's key, then reaches the driver with the
// requests listed. The record gets back x 32, the value the driver holds after the apply, and the
// view ends unblanked. A position for another mode is only stored: one request, no apply.
TEST_F(QlctlTest, PositionStoreAndApplyOnTheDriverCallChannel)
{
    const std::string rate = std::to_string(profile_->refreshRate);
    Load();
    QlPosition position{0, 40, -5};
    EXPECT_EQ(Ql(QLC_POSITION, QLS_SET, &position), 1u);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kModes + std::string("8\\640,480"), ("Position" + rate).c_str()), "40,-5");
    EXPECT_EQ(Seen(), (Requests{"thunk 1007/0", "thunk 4000/0", "thunk 1000/0", "thunk 1007/0", "thunk 1007/1",
                                "thunk 1000/1", "thunk 1000/1", "thunk 1007/1"}));
    EXPECT_EQ(position.x, 32) << "the driver's corrected position comes back";
    EXPECT_EQ(position.y, -5);
    const board::DisplayData d = Driver();
    EXPECT_EQ(d.viewX, 32);
    EXPECT_EQ(d.viewY, -5);
    EXPECT_FALSE(d.blanked);

    QlDisplayMode mode{16, 800, 600, 72};
    const Address modeAddress(&mode, sizeof mode);
    QlPosition other{modeAddress.value(), 2, 3};
    EXPECT_EQ(Ql(QLC_POSITION, QLS_SET, &other), 1u);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kModes + std::string("16\\800,600"), "Position72"), "2,3");
    EXPECT_EQ(Seen(), Requests{"thunk 4000/0"}) << "no apply for another mode";
}

// The view function answers 0, 2 and then 1; the apply request 1000/1 shows twice only when it
// answers exactly 1, and SET answers 1 either way.
TEST_F(QlctlTest, PositionApplyOnlyWhenTheViewFunctionAnswersExactlyOne)
{
    FakeDriver fake;
    UseFakeDriver(fake);
    Load();
    for (DWORD answer : {DWORD(0), DWORD(2), DWORD(1)}) {
        fake.viewAnswer = answer;
        fake.requests.clear();
        QlPosition position{0, 1, 1};
        EXPECT_EQ(Ql(QLC_POSITION, QLS_SET, &position), 1u);
        const size_t applies = static_cast<size_t>(std::count(fake.requests.begin(), fake.requests.end(), "thunk 1000/1"));
        EXPECT_EQ(applies, answer == 1 ? 2u : 0u) << answer;
    }
}

// On escape the position is stored under the identification node with rate 0, and a long request
// {105,6,1} follows; the record keeps the caller's values, since no corrected position comes back.
TEST_F(QlctlTest, PositionOnTheEscapeChannelAsksTheDriverToReload)
{
    Load("escape");
    QlPosition position{0, -6, 7};
    EXPECT_EQ(Ql(QLC_POSITION, QLS_SET, &position), 1u);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE,
                         std::string("System\\CurrentControlSet\\Services\\Class\\Display\\") + kId + "\\MODES\\8\\640,480",
                         "Position0"),
              "-6,7");
    EXPECT_EQ(Seen(), (Requests{"escape 0x4341 1", "escape 0x4341 1", "escape 0x4341 {105,6,1}"}));
    EXPECT_EQ(position.x, -6);
    EXPECT_EQ(position.y, 7);
}

// With a mode address that does not resolve, SET and GET answer 0, change no byte of the record
// and make no request; SIZE (8) and QUERY (1) do not read the mode and answer as usual.
TEST_F(QlctlTest, PositionWithABadModeAddressAnswersZeroAndWritesNothing)
{
    Load();
    QlPosition position = Filled<QlPosition>();
    position.mode = 0x7FFF0000;
    const QlPosition before = position;
    EXPECT_EQ(Ql(QLC_POSITION, QLS_SET, &position), 0u);
    EXPECT_EQ(Ql(QLC_POSITION, QLS_GET, &position), 0u);
    EXPECT_EQ(std::memcmp(&position, &before, sizeof position), 0);
    EXPECT_EQ(Seen(), Requests{});
    EXPECT_EQ(Ql(QLC_POSITION, QLS_SIZE, &position), 8u);
    EXPECT_EQ(Ql(QLC_POSITION, QLS_QUERY, &position), 1u);
    EXPECT_EQ(std::memcmp(&position, &before, sizeof position), 0);
}

// ---- cursor, gamma, power ----------------------------------------------------------------

TEST_F(QlctlTest, CursorSize)
{
    // query-5001 sets the driver's answer to 5001/0, and QUERY answers 1 only when that answer is
    // 1. SET on thunk makes the driver show a 64-pixel cursor; GET and SIZE make no request. On
    // escape SET answers 1 without reaching the driver and QUERY answers 0. The caller's 64 is
    // never rewritten.
    struct Case {
        const char* channel;
        int sub;
        const char* query5001;
        DWORD answer;
        Requests requests;
        uint32_t shown;
    } cases[] = {
        {"thunk", QLS_SET, "1", 1, {"thunk 1011/1", "thunk 5001/1"}, 64},
        {"thunk", QLS_QUERY, "1", 1, {"thunk 5001/0"}, 32},
        {"thunk", QLS_QUERY, "2", 0, {"thunk 5001/0"}, 32},
        {"thunk", QLS_GET, "1", 1, {}, 32},
        {"thunk", QLS_SIZE, "1", 4, {}, 32},
        {"escape", QLS_SET, "1", 1, {}, 32},
        {"escape", QLS_QUERY, "1", 0, {}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.sub));
        Switch("query-5001", c.query5001);
        Load(c.channel);
        DWORD size = 64;
        EXPECT_EQ(Ql(QLC_CURSOR_SIZE, c.sub, &size), c.answer);
        EXPECT_EQ(size, 64u);
        EXPECT_EQ(Seen(), c.requests);
        EXPECT_EQ(Driver().shownCursor.size, c.shown);
        Unload();
        // The display is restarted after each case so the next one starts from the 32-pixel cursor
        // again.
        StartWindowsDisplay();
    }
}

TEST_F(QlctlTest, CursorColors)
{
    const std::array<uint8_t, 6> colors{10, 20, 30, 200, 210, 220};
    const std::array<uint8_t, 6> standard{0, 0, 0, 255, 255, 255};
    // Only SET changes the cursor shown; otherwise it keeps the standard black margin and white
    // body. On escape SET sends two long requests, {6,14,1} and then {103,6,1}.
    struct Case {
        const char* channel;
        int sub;
        DWORD answer;
        Requests requests;
        bool shown;
    } cases[] = {
        {"thunk", QLS_SET, 1, {"thunk 1012/1", "thunk 5000/1"}, true},
        {"thunk", QLS_QUERY, 1, {"thunk 5000/0"}, false},
        {"thunk", QLS_GET, 1, {}, false},
        {"thunk", QLS_SIZE, 6, {}, false},
        {"escape", QLS_SET, 1, {"escape 0x4341 {6,14,1}", "escape 0x4341 {103,6,1}"}, true},
        {"escape", QLS_QUERY, 1, {"escape 0x4341 {103,6,0}"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.sub));
        Load(c.channel);
        QlCursorColors record{{10, 20, 30}, {200, 210, 220}};
        EXPECT_EQ(Ql(QLC_CURSOR_COLOR, c.sub, &record), c.answer);
        EXPECT_EQ(Seen(), c.requests);
        EXPECT_EQ(Driver().shownCursor.colors, c.shown ? colors : standard);
        Unload();
        StartWindowsDisplay();
    }
    // A driver answer of 3 to 5000/0 makes QUERY answer 0, as only an answer of exactly 1 gives 1.
    Switch("query-5000", "3");
    Load();
    EXPECT_EQ(Ql(QLC_CURSOR_COLOR, QLS_QUERY), 0u) << "exactly 1";
}

TEST_F(QlctlTest, GammaRamp)
{
    // The three channels carry different patterns, so swapped or shifted channels would not match
    // the 768 bytes the driver shows.
    QlGammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        ramp.red[i] = BYTE(255 - i);
        ramp.green[i] = BYTE(i / 2);
        ramp.blue[i] = BYTE(i ^ 0x55);
    }
    std::array<uint8_t, 768> bytes;
    std::memcpy(bytes.data(), &ramp, 768);
    // On escape, the set's long request totals 774, six more than the 768-byte ramp, and the get's
    // totals 6.
    struct Case {
        const char* channel;
        Requests setRequests, getRequests;
    } cases[] = {
        {"thunk", {"thunk 3003/1", "thunk 1013/1"}, {"thunk 3003/0"}},
        {"escape",
         {"escape 0x4341 {5,774,1}", "escape 0x4341 {102,6,1}"},
         {"escape 0x4341 {5,6,0}"}},
    };
    // query-1013 is set to 1 once for both cases; GammaQueryPassesTheDriversAnswer varies it.
    Switch("query-1013", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        StartWindowsDisplay();
        Load(c.channel);
        EXPECT_EQ(Ql(QLC_GAMMA, QLS_SET, &ramp), 1u);
        EXPECT_EQ(Seen(), c.setRequests);
        EXPECT_EQ(Driver().shownRamp, bytes);
        // The caller's ramp is exactly 768 bytes; what follows it stays as it was.
        struct {
            QlGammaRamp ramp;
            std::array<BYTE, 256> after;
        } back;
        std::memset(&back, kFill, sizeof back);
        EXPECT_EQ(Ql(QLC_GAMMA, QLS_GET, &back.ramp), 1u);
        EXPECT_EQ(std::memcmp(&back.ramp, &ramp, 768), 0);
        EXPECT_TRUE(Untouched(back.after));
        EXPECT_EQ(Seen(), c.getRequests);
        EXPECT_EQ(Ql(QLC_GAMMA, QLS_SIZE, &back.ramp), 768u);
        Unload();
    }
}

TEST_F(QlctlTest, GammaQueryPassesTheDriversAnswer)
{
    // On thunk QUERY passes on the driver's answer as it is (7 stays 7) and "auto" answers 0; on
    // escape any nonzero answer becomes 1.
    struct Case {
        const char* channel;
        const char* query1013;
        DWORD answer;
    } cases[] = {{"thunk", "7", 7}, {"thunk", "0", 0}, {"thunk", "auto", 0}, {"escape", "7", 1}, {"escape", "0", 0}};
    for (const Case& c : cases) {
        Switch("query-1013", c.query1013);
        Load(c.channel);
        EXPECT_EQ(Ql(QLC_GAMMA, QLS_QUERY), c.answer) << c.channel << " " << c.query1013;
        Unload();
    }
}

TEST_F(QlctlTest, Power)
{
    // On thunk, SET sends the value with 1019/1: the driver takes 2 and refuses 9 (power stays 0,
    // answer 0); SET with null data answers 1 without a request. QUERY answers 1 for a driver
    // answer of 5 and 0 for 0. GET answers 0 and SIZE 4. On escape every sub-code answers 0 with
    // no request. The caller's value is never rewritten.
    struct Case {
        const char* channel;
        int sub;
        const char* query1019;
        std::optional<DWORD> value; // nothing: null data
        DWORD answer;
        Requests requests;
        uint32_t power;
    } cases[] = {
        {"thunk", QLS_SET, "1", 2, 1, {"thunk 1019/1"}, 2},
        {"thunk", QLS_SET, "1", 9, 0, {"thunk 1019/1"}, 0},
        {"thunk", QLS_SET, "1", std::nullopt, 1, {}, 0},
        {"thunk", QLS_QUERY, "5", 0, 1, {"thunk 1019/0"}, 0},
        {"thunk", QLS_QUERY, "0", 0, 0, {"thunk 1019/0"}, 0},
        {"thunk", QLS_GET, "1", 3, 0, {}, 0},
        {"thunk", QLS_SIZE, "1", 3, 4, {}, 0},
        {"escape", QLS_QUERY, "1", 0, 0, {}, 0},
        {"escape", QLS_SET, "1", 2, 0, {}, 0},
        {"escape", QLS_SIZE, "1", 2, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.sub));
        Switch("query-1019", c.query1019);
        Load(c.channel);
        DWORD value = c.value.value_or(0);
        EXPECT_EQ(Ql(QLC_POWER, c.sub, c.value ? &value : nullptr), c.answer);
        EXPECT_EQ(value, c.value.value_or(0));
        EXPECT_EQ(Seen(), c.requests);
        EXPECT_EQ(Driver().power, c.power);
        Unload();
        StartWindowsDisplay();
    }
}

TEST_F(QlctlTest, NopAnswersOneToEverySubCode)
{
    for (const char* channel : {"thunk", "escape"}) {
        Load(channel);
        for (int sub : {QLS_SIZE, QLS_GET, QLS_SET, QLS_QUERY})
            EXPECT_EQ(Ql(QLC_NOP, sub), 1u) << channel << " " << sub;
        Unload();
    }
}

// ---- QLC_DISPLAY_MODE --------------------------------------------------------------------

TEST_F(QlctlTest, DisplayModeRead)
{
    // GET fills the mode the root starts in from one 1007/0 request, with the profile's refresh
    // rate; SIZE answers 8 with null data.
    Load();
    QlDisplayMode mode = Filled<QlDisplayMode>();
    EXPECT_EQ(Ql(QLC_DISPLAY_MODE, QLS_GET, &mode), 1u);
    EXPECT_EQ(mode.bitsPerPixel, 8);
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 480);
    EXPECT_EQ(mode.refreshRate, int16_t(profile_->refreshRate));
    EXPECT_EQ(Seen(), Requests{"thunk 1007/0"});
    EXPECT_EQ(Ql(QLC_DISPLAY_MODE, QLS_SIZE), 8u);
}

TEST_F(QlctlTest, DisplayModeChange)
{
    // Before each case HKCC holds the start depth and 640,480 with no RefreshRate, and "4,-4" is
    // stored as the position of the mode asked for. A change within the current depth, where 15
    // counts as 16, answers 1: HKCC RefreshRate becomes "-1", the mode key gets the rate, the
    // screen changes and the stored position is applied. A depth change answers 0 and only stores
    // the new depth for the next start (15 as 16); a mode the driver lacks changes nothing.
    struct Case {
        const char* name;
        const char* startDepth;
        QlDisplayMode mode;
        DWORD answer;
        const char* key; // below MODES: where "RefreshRate" goes; nullptr: nothing written
        const char* screen; // the screen afterwards
        const char* storedDepth; // HKCC BitsPerPixel afterwards
    } cases[] = {
        {"size change", "8", {8, 800, 600, 75}, 1, "8\\800,600", "800x600x8 75 Hz", "8"},
        {"depth 15 as 16", "16", {15, 800, 600, 72}, 1, "16\\800,600", "800x600x16 72 Hz", "16"},
        {"rate only", "8", {8, 640, 480, 60}, 1, "8\\640,480", "640x480x8 60 Hz", "8"},
        {"depth change needs a restart", "8", {16, 1024, 768, 75}, 0, nullptr, "640x480x8", "16"},
        {"15 asks for 16 at the restart", "8", {15, 1024, 768, 75}, 0, nullptr, "640x480x8", "16"},
        {"a mode the driver lacks", "8", {8, 1000, 1000, 60}, 0, nullptr, "640x480x8", "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY settings{};
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_CONFIG, "Display\\Settings", &settings), ERROR_SUCCESS);
        RegSetValueEx(settings, "BitsPerPixel", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.startDepth),
                      DWORD(std::strlen(c.startDepth) + 1));
        // Eight bytes: the seven characters of "640,480" and their terminator.
        RegSetValueEx(settings, "Resolution", 0, REG_SZ, reinterpret_cast<const BYTE*>("640,480"), 8);
        RegDeleteValue(settings, "RefreshRate");
        RegCloseKey(settings);
        StartWindowsDisplay();
        const std::string positionKey = kModes + std::string(c.key ? c.key : "8\\640,480");
        QlsPutString(positionKey.c_str(), ("Position" + std::to_string(c.mode.refreshRate)).c_str(), "4,-4");
        Load();
        QlDisplayMode mode = c.mode;
        EXPECT_EQ(Ql(QLC_DISPLAY_MODE, QLS_SET, &mode), c.answer);
        EXPECT_EQ(ReadString(HKEY_CURRENT_CONFIG, "Display\\Settings", "RefreshRate"), c.key ? "-1" : "<none>");
        EXPECT_EQ(ReadString(HKEY_CURRENT_CONFIG, "Display\\Settings", "BitsPerPixel"), c.storedDepth);
        if (c.key) {
            EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kModes + std::string(c.key), "RefreshRate"),
                      std::to_string(c.mode.refreshRate));
            EXPECT_EQ(DescribeScreenMode(CurrentScreenMode()), c.screen);
            EXPECT_EQ(Driver().viewX, 4) << "the stored position is applied";
            EXPECT_EQ(Driver().viewY, -4);
        } else {
            // A first character '<' means the key or value is missing, so no mode key of either
            // depth got a RefreshRate.
            for (const char* depth : {"8", "16"})
                for (const char* size : {"640,480", "800,600", "1024,768", "1000,1000"})
                    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kModes + std::string(depth) + "\\" + size, "RefreshRate")[0],
                              '<')
                        << depth << " " << size;
            // Only the first 9 characters are compared, "640x480x8", since the screen is
            // unchanged.
            EXPECT_EQ(DescribeScreenMode(CurrentScreenMode()).substr(0, 9), c.screen);
            EXPECT_EQ(Driver().viewX, 0) << "no position applied";
        }
        Unload();
        DeleteKey(std::string(kModes) + "8\\640,480");
        for (const char* key : {"8\\800,600", "16\\800,600"})
            DeleteKey(std::string(kModes) + key);
    }
}

TEST_F(QlctlTest, DisplayModeQuery)
{
    // On thunk QUERY answers 1 for any nonzero driver answer to 3000/0 (4 gives 1) and 0 for 0; on
    // escape it passes the answer to {100,6,0}.
    struct Case {
        const char* channel;
        const char* query3000;
        DWORD answer;
        Requests requests;
    } cases[] = {{"thunk", "4", 1, {"thunk 3000/0"}},
                 {"thunk", "0", 0, {"thunk 3000/0"}},
                 {"escape", "1", 1, {"escape 0x4341 {100,6,0}"}},
                 {"escape", "0", 0, {"escape 0x4341 {100,6,0}"}}};
    for (const Case& c : cases) {
        Switch("query-3000", c.query3000);
        Load(c.channel);
        EXPECT_EQ(Ql(QLC_DISPLAY_MODE, QLS_QUERY), c.answer) << c.channel << " " << c.query3000;
        EXPECT_EQ(Seen(), c.requests);
        Unload();
    }
}

// ---- QLC_CAPTURE, QLC_PATHS, QLC_RESTART, WEP ----------------------------------------------

TEST_F(QlctlTest, CaptureDriverNames)
{
    // The model is matched ignoring case ("QUILLON orion pro") and on both channels. "Quillon
    // Capella" without "VR" has no capture driver: both buffers receive empty strings, yet GET
    // answers 1. Every other sub-code answers 1.
    struct Case {
        const char* channel;
        const char* id;
        const char* file;
        const char* description;
    } cases[] = {
        {"thunk", kId, "qljxth32.dll", "Quill JXT Video Capture Driver"},
        {"escape", "QUILLON orion pro", "orpvth32.dll", "Orion Pro Video Capture Driver"},
        {"thunk", "Quillon Capella VR", "capvth32.dll", "Capella VR Video Capture Driver"},
        {"thunk", "Quillon Capella", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Switch("id", c.id);
        Load(c.channel);
        CaptureBuffers<13> b;
        EXPECT_EQ(Ql(QLC_CAPTURE, QLS_GET, &b.names), 1u);
        EXPECT_STREQ(b.file.data(), c.file);
        EXPECT_STREQ(b.description.data(), c.description);
        for (int sub : {QLS_SIZE, QLS_SET, QLS_QUERY})
            EXPECT_EQ(Ql(QLC_CAPTURE, sub, &b.names), 1u);
        Unload();
    }
}

// A 12-byte file buffer is one short of "qljxth32.dll" with its terminator, so GET answers 0; a
// null description address also answers 0. Neither buffer is written in either call, so each check
// comes before any copy.
TEST_F(QlctlTest, CaptureIntoBuffersTooShortAnswersZero)
{
    Load();
    CaptureBuffers<12> b;
    EXPECT_EQ(Ql(QLC_CAPTURE, QLS_GET, &b.names), 0u) << "a file buffer one too short";
    QlCaptureNames names{b.names.description, 0};
    EXPECT_EQ(Ql(QLC_CAPTURE, QLS_GET, &names), 0u);
    EXPECT_TRUE(Untouched(b.file));
    EXPECT_TRUE(Untouched(b.description));
}

TEST_F(QlctlTest, Paths)
{
    // On thunk the product name is P's name, "Quillon"; on escape it is the identification string,
    // which also names the class node. The mode key is that of the mode the root starts in.
    const std::string classes = "System\\CurrentControlSet\\Services\\Class\\";
    const std::string escapeNode = std::string("Display\\") + kId;
    struct Case {
        const char* channel;
        int sub;
        std::string result;
    } cases[] = {
        {"thunk", QLP_PRODUCT_NAME, "Quillon"},
        {"thunk", QLP_PRODUCT_KEY, "SOFTWARE\\TORVANE\\Quillon"},
        {"thunk", QLP_DEST_DIR, "C:\\QL\\"},
        {"thunk", QLP_CLASS_NODE, "Display\\QL"},
        {"thunk", QLP_MODE_KEY, classes + "Display\\QL\\MODES\\8\\640,480"},
        {"escape", QLP_PRODUCT_NAME, kId},
        {"escape", QLP_PRODUCT_KEY, std::string("SOFTWARE\\TORVANE\\") + kId},
        {"escape", QLP_DEST_DIR, "C:\\QL\\"},
        {"escape", QLP_CLASS_NODE, escapeNode},
        {"escape", QLP_MODE_KEY, classes + escapeNode + "\\MODES\\8\\640,480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + std::to_string(c.sub));
        Load(c.channel);
        std::array<char, 256> path;
        path.fill(char(kFill));
        EXPECT_EQ(Ql(QLC_PATHS, c.sub, path.data()), 1u);
        EXPECT_STREQ(path.data(), c.result.c_str());
        Unload();
    }
}

TEST_F(QlctlTest, PathsFromTheRegistryAndCutToTheCallersBuffer)
{
    const std::string installation = "SOFTWARE\\TORVANE\\Quillon\\Installation";
    // Both values are read from P\Installation. The 250-character node makes "Display\\" plus node
    // 258 characters, cut to 255 so that with its terminator it fills the 256-byte buffer; the 64
    // bytes after it stay untouched.
    QlsPutString(installation.c_str(), "DestDir", "D:\\Tools\\Quill\\");
    const std::string node(250, 'N');
    QlsPutString(installation.c_str(), "DisplayNode", node.c_str());
    Load();
    struct {
        std::array<char, 256> path;
        std::array<BYTE, 64> after;
    } out;
    struct Case {
        int sub;
        std::string result;
    } cases[] = {
        {QLP_DEST_DIR, "D:\\Tools\\Quill\\"},
        {QLP_CLASS_NODE, ("Display\\" + node).substr(0, 255)},
        {QLP_MODE_KEY, ("System\\CurrentControlSet\\Services\\Class\\Display\\" + node).substr(0, 255)},
    };
    for (const Case& c : cases) {
        std::memset(&out, kFill, sizeof out);
        EXPECT_EQ(Ql(QLC_PATHS, c.sub, out.path.data()), 1u);
        EXPECT_EQ(std::string(out.path.data()), c.result) << c.sub;
        EXPECT_TRUE(Untouched(out.after)) << c.sub;
    }
    // With P removed, the product name falls back to the identification string, and the
    // destination folder and class node to their defaults.
    DeleteKey("SOFTWARE\\TORVANE\\Quillon");
    std::memset(&out, kFill, sizeof out);
    EXPECT_EQ(Ql(QLC_PATHS, QLP_PRODUCT_NAME, out.path.data()), 1u);
    EXPECT_STREQ(out.path.data(), kId) << "no product key: the identification string stays";
    EXPECT_EQ(Ql(QLC_PATHS, QLP_DEST_DIR, out.path.data()), 1u);
    EXPECT_STREQ(out.path.data(), "C:\\QL\\");
    EXPECT_EQ(Ql(QLC_PATHS, QLP_CLASS_NODE, out.path.data()), 1u);
    EXPECT_STREQ(out.path.data(), "Display\\QL");
}

TEST_F(QlctlTest, RestartOnEitherChannel)
{
    // Thunk with sub-code 7 sends the driver nothing, and escape sends 0x4341 3; each call answers
    // 1 and adds exactly one restart note to the process record after the count taken before
    // loading.
    struct Case {
        const char* channel;
        int sub;
        Requests requests;
    } cases[] = {{"thunk", 7, {}}, {"escape", QLS_GET, {"escape 0x4341 3"}}};
    for (const Case& c : cases) {
        const size_t before = win32::ProcessRecord().size();
        Load(c.channel);
        EXPECT_EQ(Ql(QLC_RESTART, c.sub), 1u);
        EXPECT_EQ(Seen(), c.requests);
        size_t restarts = 0;
        const std::vector<std::string> record = win32::ProcessRecord();
        for (size_t i = before; i < record.size(); ++i)
            restarts += record[i].find(kQlbrg16RestartNote) != std::string::npos;
        EXPECT_EQ(restarts, 1u) << c.channel;
        Unload();
    }
}

// After WEP a mode request still answers 1 but no longer reaches the driver, and a second WEP also
// answers 1.
TEST_F(QlctlTest, WepDisconnectsTheThunk)
{
    Load();
    const auto wep = reinterpret_cast<WepProc>(GetProcAddress(module_, "WEP"));
    ASSERT_NE(wep, nullptr);
    QlModeInfo info = Filled<QlModeInfo>();
    EXPECT_EQ(Ql(QLC_MODE, QLS_GET, &info), 1u);
    EXPECT_EQ(Seen(), Requests{"thunk 1007/0"});
    EXPECT_EQ(wep(), 1u);
    EXPECT_EQ(Ql(QLC_MODE, QLS_GET, &info), 1u);
    EXPECT_EQ(Seen(), Requests{}) << "the driver is no longer reached";
    EXPECT_EQ(wep(), 1u);
}

// The product is installed without QLBRG16.DLL and any copy of the file is removed; loading the
// library must then fail and leave QLBRG32.DLL not loaded.
TEST_F(QlctlTest, LoadsOnlyWithTheRestartThunk)
{
    detail::ResetPrograms();
    ASSERT_EQ(sim::InstallProduct([] {
                  sim::InstallOptions o;
                  o.qlbrg16 = false;
                  return o;
              }()),
              "");
    const HostPath qlbrg16 = MapWindowsPath("C:\\WINDOWS\\SYSTEM\\QLBRG16.DLL");
    std::filesystem::remove(qlbrg16.path);
    EXPECT_EQ(LoadLibrary("QLCTL32.DLL"), 0u);
    EXPECT_EQ(GetModuleHandle("QLBRG32.DLL"), 0u);
}

} // namespace
