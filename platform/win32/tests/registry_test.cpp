/*
 * Exercises the emulated Win32 registry: the Reg* calls on keys and values, saving to and loading
 * from REGEDIT4 text files, the depth and name-length limits, and the Windows root folder that
 * holds the registry file. A fixture clears the process-wide registry reached through
 * TheRegistry() before each test and makes a fresh folder. Afterwards it clears the registry
 * again, forgets any chosen root and deletes the folder, so no state passes from one test to the
 * next. Small helpers wrap key creation, value writes and a two-step value read, so tests compare
 * a value's type and bytes as hex text. Parameterised suites drive queries, malformed files and
 * over-limit files from tables of cases.
 */
#include "platform/win32/registry.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {
namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

// Copies every character, embedded zeros included, so a string_view built with the sv suffix keeps
// its terminators: "ab\0"sv gives three bytes.
std::vector<BYTE> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Renders each byte as two lowercase hex digits and a space, so a failed comparison shows which
// byte differs: {0x01, 0xff} becomes "01 ff ".
std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string out;
    // Four chars hold the two digits, the space and the terminator that snprintf writes.
    char buf[4];
    for (BYTE b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        out += buf;
    }
    return out;
}

// Reads the whole file in binary mode so CR and LF reach the comparison unchanged; a missing file
// yields an empty string rather than an error.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which closes the file, so the
// text is complete before the next line reads or loads it.
void WriteText(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

// Creates or opens the key under root and returns the handle as the call left it. A failure is a
// non-fatal expectation naming the path, so the test goes on.
HKEY Create(HKEY root, const char* path, DWORD access = KEY_ALL_ACCESS)
{
    HKEY key{};
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
}

// Stores the bytes exactly as given under the given type. The size passed is the vector's length,
// so callers must include any terminator themselves.
LONG Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    return RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

// Appends one zero byte so the stored REG_SZ carries its terminator: "640x480" goes in as 8 bytes.
// A null name writes the key's default value.
LONG SetString(HKEY key, const char* name, std::string_view s)
{
    return Set(key, name, REG_SZ, Bytes(std::string(s) + '\0'));
}

// Splits v into four bytes, least significant first, whatever the host's byte order: 0x200000
// becomes 00 00 20 00.
LONG SetDword(HKEY key, const char* name, DWORD v)
{
    return Set(key, name, REG_DWORD, {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)});
}

// Outcome of one read: the code of the call that stopped it, plus the type and bytes, which stay
// REG_NONE and empty when the value could not be read.
struct Stored {
    LONG rc;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Opens path with query rights, asks for the size with a null buffer, then fetches into a buffer
// of that size and trims it to the size the second call reports. Tests pass an open key and a null
// path to read from that key directly.
Stored Read(HKEY root, const char* path, const char* name)
{
    HKEY key{};
    Stored s{RegOpenKeyEx(root, path, 0, KEY_QUERY_VALUE, &key), REG_NONE, {}};
    if (s.rc != ERROR_SUCCESS)
        return s;
    DWORD size = 0;
    s.rc = RegQueryValueEx(key, name, nullptr, &s.type, nullptr, &size);
    if (s.rc == ERROR_SUCCESS) {
        // The spare byte keeps data() non-null even for a zero-length value; a null pointer would
        // turn the second call into another size-only query.
        s.data.resize(size + 1);
        s.rc = RegQueryValueEx(key, name, nullptr, &s.type, s.data.data(), &size);
        s.data.resize(size);
    }
    // Reached only after a successful open; an early return has no handle to close.
    RegCloseKey(key);
    return s;
}

// Code, type and bytes are three separate expectations, each labelled with path and name, so one
// mismatch does not hide the others.
void ExpectValue(HKEY root, const char* path, const char* name, DWORD type, const std::vector<BYTE>& data)
{
    const Stored s = Read(root, path, name);
    EXPECT_EQ(s.rc, ERROR_SUCCESS) << path << " \"" << (name ? name : "(default)") << '"';
    EXPECT_EQ(s.type, type) << path << " \"" << (name ? name : "(default)") << '"';
    EXPECT_EQ(Hex(s.data), Hex(data)) << path << " \"" << (name ? name : "(default)") << '"';
}

// The handle is closed even after a failed open; closing the zero handle that a failed open leaves
// only returns an error code, as UnknownAndClosedHandlesAreInvalid shows.
bool KeyExists(HKEY root, const char* path)
{
    HKEY key{};
    const LONG rc = RegOpenKeyEx(root, path, 0, KEY_READ, &key);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Enumerates subkeys by index from 0 until a call fails, expecting that failure to be
// ERROR_NO_MORE_ITEMS; any other code is reported and still ends the list. Names are taken with
// the length the call returns, so the result keeps each key's stored case.
std::vector<std::string> SubkeyNames(HKEY key)
{
    std::vector<std::string> names;
    // 256 chars fit the longest allowed key name, 255 characters, plus its terminator.
    char name[256];
    for (DWORD i = 0;; ++i) {
        // Reset on every pass because each call overwrites size with the length of the name it
        // returned.
        DWORD size = sizeof name;
        const LONG rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS) << "index " << i;
            return names;
        }
        names.emplace_back(name, size);
    }
}

// A fresh registry, a private temporary folder and no chosen Windows root for every test.
class RegistryTest : public ::testing::Test {
protected:
    // Clears the process-wide registry first so the test starts empty whatever ran before, then
    // makes this test's own folder.
    void SetUp() override
    {
        TheRegistry().Clear();
        dir_ = testing::FreshTestFolder("arvn-registry");
    }

    void TearDown() override
    {
        // Undoes all three shared settings: registry contents, the chosen root (an empty path
        // means none) and the folder, so tests that read the environment or expect an empty
        // registry are unaffected.
        TheRegistry().Clear();
        SetWindowsRoot({});
        fs::remove_all(dir_);
    }

    // Folder for every file this test writes; it is removed with its contents at teardown.
    fs::path dir_;
};

// ---- calls ----

class SeededRegistryTest : public RegistryTest {
protected:
    // Seeds one key with a default string, a string, a dword, three binary bytes and an empty
    // string, the values the query cases read. A failed write is fatal in SetUp, so the test body
    // does not run.
    void SetUp() override
    {
        RegistryTest::SetUp();
        HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Arvn\\Display");
        ASSERT_EQ(SetString(key, nullptr, "Board"), ERROR_SUCCESS);
        ASSERT_EQ(SetString(key, "Mode", "640x480"), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(key, "Depth", 8), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, "Blob", REG_BINARY, {0x01, 0x02, 0x03}), ERROR_SUCCESS);
        ASSERT_EQ(SetString(key, "Empty", ""), ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

// One row of the query table: the key path and value name to read, the buffer size offered, and
// the expected code, type, reported size and bytes.
struct QueryCase {
    const char* label;
    const char* path;
    const char* name;
    std::optional<DWORD> buffer; // nullopt: null data pointer, asking only for the size
    LONG rc;
    DWORD type;
    // The size the call must report: the full value length, on success and on ERROR_MORE_DATA
    // alike.
    DWORD size;
    std::string_view data; // checked on success with a buffer
};

// Makes gtest print a case by its label instead of dumping its fields.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

class QueryTest : public SeededRegistryTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTest, OpensAndQueries)
{
    const QueryCase& c = GetParam();
    HKEY key{};
    // When the open fails, its code is the case's expected code and the output handle must stay
    // zero; the query is then not tried.
    const LONG openRc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.path, 0, KEY_READ, &key);
    if (openRc != ERROR_SUCCESS) {
        EXPECT_EQ(openRc, c.rc) << c.path;
        EXPECT_EQ(key, HKEY{});
        return;
    }
    // The number of bytes offered; in the size-only case it is 0 and a null pointer is passed
    // instead.
    const DWORD room = c.buffer.value_or(0);
    // One guard byte past the offered room, filled with 0xcc, catches any write beyond the size
    // the caller gave.
    std::vector<BYTE> buffer(room + 1, 0xcc);
    // A sentinel type, so a call that never sets the type fails the type check.
    DWORD type = 0xdead;
    DWORD size = room;
    const LONG rc = RegQueryValueEx(key, c.name, nullptr, &type, c.buffer ? buffer.data() : nullptr, &size);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // For a missing value only the code is compared; type and size are left unchecked.
    if (c.rc == ERROR_FILE_NOT_FOUND)
        return;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(buffer[room], 0xcc) << "wrote past the buffer";
    // Bytes are compared only when a buffer was offered and the call succeeded; after
    // ERROR_MORE_DATA the buffer contents are not checked.
    if (rc == ERROR_SUCCESS && c.buffer) {
        EXPECT_EQ(Hex({buffer.begin(), buffer.begin() + size}), Hex(Bytes(c.data)));
    }
}

constexpr const char* kDisplay = "Software\\Arvn\\Display";

// The cases pin down the sizing rules. A string's size counts its terminator (Mode is 7 characters
// plus one, 8). A buffer one byte short gives ERROR_MORE_DATA with the full size. A null name and
// an empty name both reach the default value. Key and value names ignore case, a trailing
// backslash is accepted, and a doubled backslash is an invalid parameter.
INSTANTIATE_TEST_SUITE_P(
    Calls, QueryTest,
    ::testing::Values(
        QueryCase{"StringExactFit", kDisplay, "Mode", 8, ERROR_SUCCESS, REG_SZ, 8, "640x480\0"sv},
        QueryCase{"StringSizeOnly", kDisplay, "Mode", std::nullopt, ERROR_SUCCESS, REG_SZ, 8, ""},
        QueryCase{"StringOneByteShort", kDisplay, "Mode", 7, ERROR_MORE_DATA, REG_SZ, 8, ""},
        QueryCase{"EmptyString", kDisplay, "Empty", 1, ERROR_SUCCESS, REG_SZ, 1, "\0"sv},
        QueryCase{"DwordReportsItsType", kDisplay, "Depth", 64, ERROR_SUCCESS, REG_DWORD, 4, "\x08\0\0\0"sv},
        QueryCase{"Binary", kDisplay, "Blob", 3, ERROR_SUCCESS, REG_BINARY, 3, "\x01\x02\x03"sv},
        QueryCase{"BinaryNoRoom", kDisplay, "Blob", 0, ERROR_MORE_DATA, REG_BINARY, 3, ""},
        QueryCase{"DefaultByNullName", kDisplay, nullptr, 6, ERROR_SUCCESS, REG_SZ, 6, "Board\0"sv},
        QueryCase{"DefaultByEmptyName", kDisplay, "", 6, ERROR_SUCCESS, REG_SZ, 6, "Board\0"sv},
        QueryCase{"NamesIgnoreCase", "SOFTWARE\\arvn\\DISPLAY", "mODE", 8, ERROR_SUCCESS, REG_SZ, 8, "640x480\0"sv},
        QueryCase{"TrailingBackslash", "Software\\Arvn\\Display\\", "Depth", 4, ERROR_SUCCESS, REG_DWORD, 4,
                  "\x08\0\0\0"sv},
        QueryCase{"MissingValue", kDisplay, "Nope", 64, ERROR_FILE_NOT_FOUND, 0, 0, ""},
        QueryCase{"MissingKey", "Software\\Arvn\\Nope", "Mode", 64, ERROR_FILE_NOT_FOUND, 0, 0, ""},
        QueryCase{"MissingIntermediateKey", "Software\\Nope\\Display", "Mode", 64, ERROR_FILE_NOT_FOUND, 0, 0, ""},
        QueryCase{"EmptyPathPart", "Software\\\\Arvn", "Mode", 64, ERROR_INVALID_PARAMETER, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, StringSizesAlwaysCountOneTerminator)
{
    struct Case {
        const char* label;
        std::string_view given;
        std::string_view stored;
    };
    // A REG_SZ keeps the given bytes up to and including the first zero and adds one zero when
    // none is given: "abc" is stored as 4 bytes, "ab\0cd\0" as 3, and an empty input as a lone
    // terminator.
    const Case cases[] = {
        {"terminated", "abc\0"sv, "abc\0"sv},
        {"unterminated", "abc"sv, "abc\0"sv},
        {"cut at first zero", "ab\0cd\0"sv, "ab\0"sv},
        {"zero length", ""sv, "\0"sv},
    };
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Strings");
    for (const Case& c : cases) {
        ASSERT_EQ(Set(key, "s", REG_SZ, Bytes(c.given)), ERROR_SUCCESS) << c.label;
        // Reads through the open key with a null path after each write, so every case overwrites
        // the same value.
        ExpectValue(key, nullptr, "s", REG_SZ, Bytes(c.stored));
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, CreateMakesTheWholePathAndKeepsItsCase)
{
    HKEY key{};
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Arvn\\MixedCase", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The first create reports it made the key; the same path in other case then only opens it.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);

    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\ARVN\\MIXEDCASE", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    HKEY parent{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "software\\arvn", &parent), ERROR_SUCCESS);
    // Enumeration returns the spelling the key was created with, not the spelling of later
    // lookups.
    EXPECT_EQ(SubkeyNames(parent), std::vector<std::string>{"MixedCase"});
    HKEY child{};
    // The short form, given the parent's handle, creates the child under that parent.
    ASSERT_EQ(RegCreateKey(parent, "Child", &child), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvn\\Child"));
    RegCloseKey(child);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, SetOverwritesInPlaceAndDeleteRemovesValues)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Values");
    ASSERT_EQ(SetString(key, "First", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Second", "2"), ERROR_SUCCESS);
    // A set under a name that differs only in case replaces the existing value, type included,
    // rather than adding a third value.
    ASSERT_EQ(SetDword(key, "FIRST", 7), ERROR_SUCCESS);
    ExpectValue(key, nullptr, "first", REG_DWORD, {7, 0, 0, 0});

    char name[16];
    DWORD nameSize = sizeof name;
    // Index 0 is where First was added, so the name found there shows where the overwritten value
    // now sits.
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, nameSize), "First") << "overwrite keeps position and the original name";

    // Deletion matches names case-insensitively; a second delete of the same value reports
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteValue(key, "second"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, nullptr, "Second").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "Second"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessMaskGivenAtOpenIsEnforced)
{
    // Guarded gets one subkey so that enumeration at index 0 finds something when enumeration is
    // allowed.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Guarded\\Existing"));
    struct Op {
        const char* label;
        DWORD right;
        // Each operation takes the opened handle and returns its code; only whether that code is
        // ERROR_ACCESS_DENIED matters.
        LONG (*call)(HKEY);
    };
    const Op ops[] = {
        {"query", KEY_QUERY_VALUE,
         [](HKEY k) {
             DWORD size = 0;
             return RegQueryValueEx(k, "none", nullptr, nullptr, nullptr, &size);
         }},
        {"set", KEY_SET_VALUE, [](HKEY k) { return SetDword(k, "v", 1); }},
        {"enum", KEY_ENUMERATE_SUB_KEYS,
         [](HKEY k) {
             char name[32];
             DWORD size = sizeof name;
             return RegEnumKeyEx(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
         }},
        {"create new", KEY_CREATE_SUB_KEY,
         [](HKEY k) {
             HKEY sub{};
             const LONG rc = RegCreateKey(k, "New", &sub);
             RegCloseKey(sub);
             // Removing New again means the next run of this operation creates it afresh; if it
             // existed, the call would only open it, which needs no create right.
             RegDeleteKey(k, "New");
             return rc;
         }},
    };
    // Every operation runs under KEY_READ and under KEY_WRITE. It must be refused exactly when the
    // mask lacks its right, and any other code counts as allowed.
    for (DWORD access : {KEY_READ, KEY_WRITE}) {
        for (const Op& op : ops) {
            HKEY key{};
            ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Guarded", 0, access, &key), ERROR_SUCCESS);
            const LONG rc = op.call(key);
            if (access & op.right)
                EXPECT_NE(rc, ERROR_ACCESS_DENIED) << op.label << " with access 0x" << std::hex << access;
            else
                EXPECT_EQ(rc, ERROR_ACCESS_DENIED) << op.label << " with access 0x" << std::hex << access;
            RegCloseKey(key);
        }
    }
    HKEY existing{};
    HKEY readOnly{};
    // "existing" in lowercase names the key made at the start, so this create call only opens it.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Guarded", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKey(readOnly, "existing", &existing), ERROR_SUCCESS) << "opening needs no create right";
    RegCloseKey(existing);
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, UnknownAndClosedHandlesAreInvalid)
{
    HKEY closed = Create(HKEY_LOCAL_MACHINE, "Software\\Handles");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // Zero, two numbers that no open returned, and a handle already closed: open, query and close
    // must each reject all four with ERROR_INVALID_HANDLE.
    for (HKEY bad : {HKEY{}, HKEY{0x12345}, HKEY{0x80000004}, closed}) {
        HKEY out{};
        DWORD size = 0;
        EXPECT_EQ(RegOpenKeyEx(bad, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE) << std::hex << uint32_t(bad);
        EXPECT_EQ(RegQueryValueEx(bad, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE)
            << std::hex << uint32_t(bad);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE) << std::hex << uint32_t(bad);
    }
    // Closing a predefined root, by contrast, is accepted.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteKeyIsRecursiveAndLeavesStaleHandles)
{
    HKEY top = Create(HKEY_LOCAL_MACHINE, "Software\\Doomed");
    HKEY deep = Create(HKEY_LOCAL_MACHINE, "Software\\Doomed\\Middle\\Deep");
    ASSERT_EQ(SetString(deep, "v", "x"), ERROR_SUCCESS);

    // Deleting through a differently cased path removes the key and everything under it, even
    // while both handles inside it are still open.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\doomed"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Doomed"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Doomed\\Middle\\Deep"));
    // Recreating the name checks that stale handles stay bound to the deleted key rather than to
    // whatever now sits at its path.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Doomed")); // a new key by the old name

    for (HKEY stale : {top, deep}) {
        HKEY out{};
        DWORD size = 0;
        char name[16];
        DWORD nameSize = sizeof name;
        // Every use of a deleted key's handle reports ERROR_BADKEY, yet closing it succeeds.
        EXPECT_EQ(RegQueryValueEx(stale, "v", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
        EXPECT_EQ(SetDword(stale, "v", 1), ERROR_BADKEY);
        EXPECT_EQ(RegCreateKey(stale, "Again", &out), ERROR_BADKEY);
        EXPECT_EQ(RegEnumKeyEx(stale, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_BADKEY);
        EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty path is refused as an invalid parameter rather than deleting the key it is relative
    // to.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SubkeysEnumerateInCreationOrderUnlessOrderIsSet)
{
    HKEY parent = Create(HKEY_LOCAL_MACHINE, "Software\\Class\\Display");
    for (const char* name : {"0002", "0000", "Mid"})
        RegCloseKey(Create(parent, name));
    using Names = std::vector<std::string>;
    // Without an order set, subkeys come back in creation order, not sorted.
    EXPECT_EQ(SubkeyNames(parent), (Names{"0002", "0000", "Mid"}));

    // Names match case-insensitively. The listed keys come first in the given order, and the rest
    // follow in their previous order.
    EXPECT_EQ(RegistrySetSubkeyOrder(parent, {"mid", "0000"}), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(parent), (Names{"Mid", "0000", "0002"}));
    // An unknown name or a duplicate refuses the whole order.
    EXPECT_EQ(RegistrySetSubkeyOrder(parent, {"0002", "Nope"}), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistrySetSubkeyOrder(parent, {"0002", "0002"}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SubkeyNames(parent), (Names{"Mid", "0000", "0002"})) << "a refused order changes nothing";
    // A key created after an order was set goes to the end.
    RegCloseKey(Create(parent, "0001"));
    EXPECT_EQ(SubkeyNames(parent), (Names{"Mid", "0000", "0002", "0001"}));

    char name[8];
    // The size argument is a buffer length in characters with room for the terminator.
    EXPECT_EQ(RegEnumKey(parent, 0, name, 3), ERROR_MORE_DATA) << "\"Mid\" needs 4 characters";
    EXPECT_EQ(RegEnumKey(parent, 0, name, 4), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Mid");
    // Index 4 is one past the last of the four subkeys.
    EXPECT_EQ(RegEnumKey(parent, 4, name, sizeof name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, ValuesEnumerateWithDataAndInfoCountsThem)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Info");
    ASSERT_EQ(SetString(key, "Name", "Arvn Board"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Memory", 0x200000), ERROR_SUCCESS);
    RegCloseKey(Create(key, "ab"));
    // Subkey names of 2 and 5 characters make the longest 5.
    RegCloseKey(Create(key, "abcde"));

    const std::pair<std::string, std::vector<BYTE>> expected[] = {
        {"Name", Bytes("Arvn Board\0"sv)},
        {"Memory", {0x00, 0x00, 0x20, 0x00}},
    };
    for (DWORD i = 0; i < 2; ++i) {
        char name[16];
        DWORD nameSize = sizeof name;
        BYTE data[16];
        // Two bytes are too small for either value, so the first call reports ERROR_MORE_DATA and
        // sets dataSize to the full length, which the second call then offers: 11 for "Arvn Board"
        // with its terminator, 4 for the dword.
        DWORD dataSize = 2;
        DWORD type = 0;
        EXPECT_EQ(RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
        EXPECT_EQ(dataSize, expected[i].second.size()) << expected[i].first;
        // Reset because the first call may have overwritten it with the name's length.
        nameSize = sizeof name;
        ASSERT_EQ(RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
        EXPECT_EQ(std::string(name, nameSize), expected[i].first);
        EXPECT_EQ(Hex({data, data + dataSize}), Hex(expected[i].second)) << expected[i].first;
    }
    char name[16];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(RegEnumValue(key, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // The info reports the longest subkey name and value name in characters without terminator (5
    // for "abcde", 6 for "Memory") and the longest value data in bytes (11).
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxNameLen = 0, maxValueLen = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKeyLen, nullptr, &values, &maxNameLen,
                              &maxValueLen, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(maxSubKeyLen, 5u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxNameLen, 6u);
    EXPECT_EQ(maxValueLen, 11u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AliasRootsReachTheirWindows95Keys)
{
    struct Case {
        HKEY alias;
        HKEY root;
        const char* path;
    };
    // Each alias root and the path under a real root where its keys are stored;
    // HKEY_CURRENT_CONFIG lands under Config\0001.
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Probe"},
        {HKEY_CURRENT_USER, HKEY_USERS, ".DEFAULT\\Probe"},
        {HKEY_CURRENT_CONFIG, HKEY_LOCAL_MACHINE, "Config\\0001\\Probe"},
    };
    for (const Case& c : cases) {
        // Written through the alias and read through the real root, so both names must reach the
        // same key.
        HKEY key = Create(c.alias, "Probe");
        ASSERT_EQ(SetDword(key, "Seen", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        ExpectValue(c.root, c.path, "Seen", REG_DWORD, {1, 0, 0, 0});
    }
}

// ---- REGEDIT4 files ----

TEST_F(RegistryTest, SaveWritesRegedit4Text)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Arvn");
    ASSERT_EQ(SetString(key, nullptr, "Board"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Path", "C:\\WINDOWS\\SYSTEM\\arvn.drv"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Quote", "say \"hi\""), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Empty", ""), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Count", 10), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, "Bytes", REG_BINARY, {0x01, 0x02, 0xff}), ERROR_SUCCESS);
    // Type 2 is saved as hex(2) bytes, not as quoted text.
    ASSERT_EQ(Set(key, "Expand", 2, {'a', 0}), ERROR_SUCCESS);
    RegCloseKey(Create(key, "Empty Key"));
    RegCloseKey(key);
    key = Create(HKEY_CURRENT_USER, "Control Panel");
    ASSERT_EQ(SetString(key, "x", "y"), ERROR_SUCCESS);
    RegCloseKey(key);
    // HKEY_DYN_DATA's value is absent from the expected text: that root is not saved.
    key = Create(HKEY_DYN_DATA, "Config Manager");
    ASSERT_EQ(SetDword(key, "Gone", 1), ERROR_SUCCESS);
    RegCloseKey(key);

    const fs::path file = dir_ / "system.reg";
    const FileResult saved = TheRegistry().Save(file);
    ASSERT_TRUE(saved) << saved.error;
    // Each parent key gets its own section even without values, and parents come before children.
    // Values keep their insertion order and backslashes and quotes in strings are escaped. A dword
    // prints as eight lowercase hex digits, and HKEY_CURRENT_USER appears as HKEY_USERS\.DEFAULT.
    EXPECT_EQ(ReadText(file), "REGEDIT4\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\Software]\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Arvn]\n"
                              "@=\"Board\"\n"
                              "\"Path\"=\"C:\\\\WINDOWS\\\\SYSTEM\\\\arvn.drv\"\n"
                              "\"Quote\"=\"say \\\"hi\\\"\"\n"
                              "\"Empty\"=\"\"\n"
                              "\"Count\"=dword:0000000a\n"
                              "\"Bytes\"=hex:01,02,ff\n"
                              "\"Expand\"=hex(2):61,00\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Arvn\\Empty Key]\n"
                              "\n"
                              "[HKEY_USERS\\.DEFAULT]\n"
                              "\n"
                              "[HKEY_USERS\\.DEFAULT\\Control Panel]\n"
                              "\"x\"=\"y\"\n"
                              "\n");
}

TEST_F(RegistryTest, SaveAndLoadRoundTrip)
{
    // 37 is odd, so the 200 bytes are all different and a dropped or shifted byte shows; 200 bytes
    // also force the binary line to fold.
    std::vector<BYTE> longBlob(200);
    for (size_t i = 0; i < longBlob.size(); ++i)
        longBlob[i] = static_cast<BYTE>(i * 37 + 5);
    struct Spec {
        const char* path;
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // Names and data with backslashes and quotes, CR LF, a trailing backslash, empty binary data,
    // a two-byte dword and type 7 data with embedded zeros must all come back unchanged from the
    // text form.
    const std::vector<Spec> specs = {
        {"Software\\Arvn", nullptr, REG_SZ, Bytes("Default \\ value\0"sv)},
        {"Software\\Arvn", "Back\\slash \"name\"", REG_SZ, Bytes("C:\\\\x\\\"\0"sv)},
        {"Software\\Arvn", "Empty", REG_SZ, Bytes("\0"sv)},
        {"Software\\Arvn", "Dir", REG_SZ, Bytes("C:\\WINDOWS\\\0"sv)},
        {"Software\\Arvn", "Lines", REG_SZ, Bytes("two\r\nlines\0"sv)},
        {"Software\\Arvn", "Max", REG_DWORD, {0xff, 0xff, 0xff, 0xff}},
        {"Software\\Arvn", "Long", REG_BINARY, longBlob},
        {"Software\\Arvn", "NoBytes", REG_BINARY, {}},
        {"Software\\Arvn", "Short dword", REG_DWORD, {1, 2}},
        {"Software\\Arvn\\Sub Key", "Multi", 7, Bytes("a\0b\0\0"sv)},
    };
    for (const Spec& s : specs) {
        HKEY key = Create(HKEY_LOCAL_MACHINE, s.path);
        ASSERT_EQ(Set(key, s.name, s.type, s.data), ERROR_SUCCESS) << s.name;
        RegCloseKey(key);
    }
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Arvn\\Empty Key"));
    // Class subkeys are created 0001 first, then ordered with 0000 first, so the load must restore
    // the set order and not the creation order.
    HKEY classKey = Create(HKEY_LOCAL_MACHINE, "System\\Class\\Display");
    RegCloseKey(Create(classKey, "0001"));
    RegCloseKey(Create(classKey, "0000"));
    ASSERT_EQ(RegistrySetSubkeyOrder(classKey, {"0000"}), ERROR_SUCCESS);
    RegCloseKey(classKey);

    const fs::path first = dir_ / "first.reg";
    const fs::path second = dir_ / "second.reg";
    ASSERT_TRUE(TheRegistry().Save(first));
    // The long binary starts on its own value line and continues after a backslash, a newline and
    // a two-space indent.
    for (std::string_view line : {"\"Long\"=hex:"sv, "\\\n  "sv})
        EXPECT_NE(ReadText(first).find(line), std::string::npos) << "folded binary missing: " << line;
    std::istringstream lines(ReadText(first));
    // Folding must keep every saved line within 80 characters.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;

    TheRegistry().Clear();
    const FileResult loaded = TheRegistry().Load(first);
    ASSERT_TRUE(loaded) << loaded.error;
    for (const Spec& s : specs)
        ExpectValue(HKEY_LOCAL_MACHINE, s.path, s.name, s.type, s.data);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Arvn\\Empty Key"));
    HKEY key{};
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "System\\Class\\Display", &key), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(key), (std::vector<std::string>{"0000", "0001"}));
    RegCloseKey(key);

    // Saving the loaded registry again must reproduce the first file byte for byte, so load and
    // save agree on order and formatting.
    ASSERT_TRUE(TheRegistry().Save(second));
    EXPECT_EQ(ReadText(second), ReadText(first));
}

TEST_F(RegistryTest, LoadMergesAndAppliesDeletions)
{
    HKEY keep = Create(HKEY_LOCAL_MACHINE, "Software\\Keep");
    ASSERT_EQ(SetString(keep, "a", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(keep, "b", "2"), ERROR_SUCCESS);
    // oldSub stays open across the load to show that a deletion read from a file also leaves stale
    // handles.
    HKEY oldSub = Create(HKEY_LOCAL_MACHINE, "Software\\Old\\Sub");
    const fs::path file = dir_ / "changes.reg";
    // The file uses CRLF line ends and a comment line. It deletes a key named in other case and
    // deletes a value with =-. It sets a dword written in unpadded uppercase hex and a default
    // binary value folded over three lines, and it writes a key under an alias root.
    WriteText(file, "REGEDIT4\r\n"
                    "\r\n"
                    "; comments and CRLF line ends are fine\r\n"
                    "[-HKEY_LOCAL_MACHINE\\Software\\OLD]\r\n"
                    "\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Keep]\r\n"
                    "\"A\"=-\r\n"
                    "\"c\"=dword:1F\r\n"
                    "@=hex:DE,ad,\\\r\n"
                    "   be,\\\r\n"
                    "  EF\r\n"
                    "\r\n"
                    "[HKEY_CURRENT_CONFIG\\Display\\Settings]\r\n"
                    "\"Resolution\"=\"640,480\"\r\n");
    const FileResult loaded = TheRegistry().Load(file);
    ASSERT_TRUE(loaded) << loaded.error;

    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Old"));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(oldSub, "x", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
    // "A" in the file removed "a"; value names match without case.
    EXPECT_EQ(Read(keep, nullptr, "a").rc, ERROR_FILE_NOT_FOUND);
    ExpectValue(keep, nullptr, "b", REG_SZ, Bytes("2\0"sv));
    ExpectValue(keep, nullptr, "c", REG_DWORD, {0x1f, 0, 0, 0});
    ExpectValue(keep, nullptr, nullptr, REG_BINARY, {0xde, 0xad, 0xbe, 0xef});
    // HKEY_CURRENT_CONFIG in a file lands under Config\0001, as it does through the API.
    ExpectValue(HKEY_LOCAL_MACHINE, "Config\\0001\\Display\\Settings", "Resolution", REG_SZ, Bytes("640,480\0"sv));
    RegCloseKey(keep);
    RegCloseKey(oldSub);
}

// A bad file and the exact error Load must return, with the file name and line number.
struct MalformedCase {
    const char* label;
    std::string text;
    const char* error;
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.label; }

class MalformedFileTest : public RegistryTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFileTest, IsRefusedWholeAndNamesTheLine)
{
    // Keep holds a value that the good opening lines would delete, so its survival shows nothing
    // from a refused file was applied.
    HKEY keep = Create(HKEY_LOCAL_MACHINE, "Software\\Keep");
    ASSERT_EQ(SetString(keep, "v", "old"), ERROR_SUCCESS);
    const fs::path file = dir_ / "system.reg";
    WriteText(file, GetParam().text);

    // The error carries the file name alone, not the folder it sits in.
    EXPECT_EQ(TheRegistry().Load(file).error, GetParam().error);
    ExpectValue(keep, nullptr, "v", REG_SZ, Bytes("old\0"sv));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Keep"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\New"));
    RegCloseKey(keep);
}

// Lines 1-5 are good and would delete Keep and make New; line 6 is the bad one.
const std::string kGoodStart = "REGEDIT4\n"
                               "\n"
                               "[-HKEY_LOCAL_MACHINE\\Software\\Keep]\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
                               "\"v\"=\"new\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFileTest,
    ::testing::Values(
        MalformedCase{"Garbage", kGoodStart + "oops\n", "system.reg: line 6: expected \"name\"=value"},
        MalformedCase{"NoEquals", kGoodStart + "\"v\" \"x\"\n", "system.reg: line 6: expected \"name\"=value"},
        MalformedCase{"UnknownRoot", kGoodStart + "[HKEY_NOWHERE\\x]\n",
                      "system.reg: line 6: unknown root key \"HKEY_NOWHERE\""},
        MalformedCase{"MissingBracket", kGoodStart + "[HKEY_LOCAL_MACHINE\\x\n",
                      "system.reg: line 6: expected ']' at the end of the key line"},
        MalformedCase{"EmptyKeyName", kGoodStart + "[HKEY_LOCAL_MACHINE\\a\\\\b]\n",
                      "system.reg: line 6: empty key name in path"},
        MalformedCase{"DeleteRoot", kGoodStart + "[-HKEY_LOCAL_MACHINE]\n",
                      "system.reg: line 6: a root key cannot be deleted"},
        MalformedCase{"UnterminatedString", kGoodStart + "\"v\"=\"abc\n", "system.reg: line 6: bad string value"},
        MalformedCase{"UnknownEscape", kGoodStart + "\"v\"=\"a\\qb\"\n", "system.reg: line 6: bad string value"},
        MalformedCase{"TextAfterString", kGoodStart + "\"v\"=\"a\" x\n",
                      "system.reg: line 6: unexpected text after the string"},
        MalformedCase{"LongDword", kGoodStart + "\"v\"=dword:123456789\n", "system.reg: line 6: bad dword value"},
        MalformedCase{"BadHexByte", kGoodStart + "\"v\"=hex:01,\\\n  zz\n", "system.reg: line 6: bad hex data"},
        MalformedCase{"FoldPastEnd", kGoodStart + "\"v\"=hex:01,\\",
                      "system.reg: line 6: hex data continues past the end of the file"},
        MalformedCase{"UnknownData", kGoodStart + "\"v\"=qword:1\n", "system.reg: line 6: unknown kind of value data"},
        MalformedCase{"ValueAfterDeletion", kGoodStart + "[-HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"1\"\n",
                      "system.reg: line 7: values cannot follow a key deletion"},
        MalformedCase{"ValueBeforeKey", "REGEDIT4\n\"v\"=\"1\"\n", "system.reg: line 2: value outside a key section"},
        MalformedCase{"WrongHeader", "\nREGEDIT5\n", "system.reg: line 2: expected REGEDIT4 header"},
        MalformedCase{"EmptyFile", "", "system.reg: line 1: expected REGEDIT4 header"}),
    [](const auto& info) { return std::string(info.param.label); });

// A missing file fails, and its name appears in the error.
TEST_F(RegistryTest, LoadOfMissingFileFailsNamingIt)
{
    const FileResult result = TheRegistry().Load(dir_ / "absent.reg");
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("absent.reg"), std::string::npos) << result.error;
}

TEST_F(RegistryTest, SaveReplacesTheFileAtomically)
{
    const fs::path file = dir_ / "system.reg";
    // The old contents must be replaced completely, not kept in front of or behind the new text.
    WriteText(file, "old contents\n");
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Saved"));

    const FileResult saved = TheRegistry().Save(file);
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(ReadText(file),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n\n[HKEY_LOCAL_MACHINE\\Software\\Saved]\n\n");
    // After the save the folder must hold only the target file: whatever the save wrote on the way
    // is gone.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir_))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"system.reg"}) << "temporary file left behind";

    // Saving into a folder that does not exist fails, names the full path in the error and must
    // not create the folder.
    const fs::path nowhere = dir_ / "missing" / "system.reg";
    const FileResult failed = TheRegistry().Save(nowhere);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.error.find(nowhere.string()), std::string::npos) << failed.error;
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// ---- Windows 95's limits ----

// "a\a\...\a": depth names of nameLength characters.
std::string Chain(size_t depth, size_t nameLength = 1)
{
    // Chain(3) gives a\a\a and Chain(2, 3) gives aaa\aaa.
    std::string path;
    for (size_t i = 0; i < depth; ++i)
        path += (i ? "\\" : "") + std::string(nameLength, 'a');
    return path;
}

// One key line for the limit file and the error expected for it.
struct LimitCase {
    const char* label;
    std::string key; // as written between the brackets
    std::string error; // empty: accepted
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class LimitFileTest : public RegistryTest, public ::testing::WithParamInterface<LimitCase> {};

// Line 3 would delete Keep; line 4 is the key under test.
TEST_P(LimitFileTest, KeysBeyondTheLimitsRefuseTheWholeFile)
{
    HKEY keep = Create(HKEY_LOCAL_MACHINE, "Software\\Keep");
    ASSERT_EQ(SetString(keep, "v", "old"), ERROR_SUCCESS);
    RegCloseKey(keep);
    // Snapshot of the whole HKEY_LOCAL_MACHINE export before the load, to prove a refused load
    // changed nothing.
    const std::optional<std::string> before = TheRegistry().Export("HKEY_LOCAL_MACHINE");
    const fs::path file = dir_ / "system.reg";
    WriteText(file, "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\Keep]\n[" + GetParam().key + "]\n\"v\"=\"new\"\n");

    const FileResult loaded = TheRegistry().Load(file);
    if (GetParam().error.empty()) {
        ASSERT_TRUE(loaded) << loaded.error;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Keep"));
        // An accepted key is found by exporting it under the same full path that the file's key
        // line used.
        const std::optional<std::string> text = TheRegistry().Export(GetParam().key);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("\"v\"=\"new\""), std::string::npos);
    } else {
        EXPECT_EQ(loaded.error, GetParam().error);
        EXPECT_TRUE(TheRegistry().Export("HKEY_LOCAL_MACHINE") == before) << "the registry changed";
    }
}

// Depth counts from the real root: HKEY_CLASSES_ROOT stands for SOFTWARE\Classes under
// HKEY_LOCAL_MACHINE, so 511 levels below it are 513. An overlong name is quoted cut to its first
// 32 characters plus "...". Deletion lines are held to the same limits.
INSTANTIATE_TEST_SUITE_P(
    Files, LimitFileTest,
    ::testing::Values(
        LimitCase{"Depth512", "HKEY_LOCAL_MACHINE\\" + Chain(512), ""},
        LimitCase{"Depth513", "HKEY_LOCAL_MACHINE\\" + Chain(513),
                  "system.reg: line 4: key \"a\" lies 513 levels deep, more than 512"},
        LimitCase{"Depth100000", "HKEY_LOCAL_MACHINE\\" + Chain(100000),
                  "system.reg: line 4: key \"a\" lies 100000 levels deep, more than 512"},
        LimitCase{"AliasCountsFromItsRealRoot", "HKEY_CLASSES_ROOT\\" + Chain(511),
                  "system.reg: line 4: key \"a\" lies 513 levels deep, more than 512"},
        LimitCase{"DeletionBeyondTheLimit", "-HKEY_LOCAL_MACHINE\\" + Chain(513),
                  "system.reg: line 4: key \"a\" lies 513 levels deep, more than 512"},
        LimitCase{"Name255", "HKEY_LOCAL_MACHINE\\Software\\" + std::string(255, 'n'), ""},
        LimitCase{"Name256", "HKEY_LOCAL_MACHINE\\Software\\" + std::string(256, 'n'),
                  "system.reg: line 4: key name \"" + std::string(32, 'n') +
                      "...\" is 256 characters long, more than 255"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, CreateBeyondTheLimitsIsRefusedAndCreatesNothing)
{
    // deep sits 500 levels down, so 12 more levels reach exactly 512 and 13 go one past.
    HKEY deep = Create(HKEY_LOCAL_MACHINE, Chain(500).c_str());
    RegCloseKey(Create(HKEY_CLASSES_ROOT, "")); // the alias's own keys, made when first reached
    // The snapshot is taken after HKEY_CLASSES_ROOT's own keys exist, so a refused create through
    // the alias is judged only on what it would add below them.
    const std::optional<std::string> before = TheRegistry().Export("HKEY_LOCAL_MACHINE");
    const struct {
        HKEY base;
        std::string path;
        LONG rc;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, Chain(513), ERROR_INVALID_PARAMETER},
        {deep, Chain(13), ERROR_INVALID_PARAMETER},
        {HKEY_CLASSES_ROOT, Chain(511), ERROR_INVALID_PARAMETER},
        {HKEY_LOCAL_MACHINE, "Software\\" + std::string(256, 'n'), ERROR_INVALID_PARAMETER},
        {deep, Chain(12), ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, "Software\\" + std::string(255, 'n'), ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        HKEY key{};
        EXPECT_EQ(RegCreateKeyEx(c.base, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), c.rc)
            << c.path.size() << " characters";
        // A refused create must leave the handle zero and change nothing, not even the
        // intermediate keys it would pass through.
        if (c.rc != ERROR_SUCCESS) {
            EXPECT_EQ(key, HKEY{});
            EXPECT_TRUE(TheRegistry().Export("HKEY_LOCAL_MACHINE") == before) << c.path.size() << " characters";
        }
        // Keys from successful creates are closed here; the zero handle of a refused create only
        // draws an error code.
        RegCloseKey(key);
    }
    RegCloseKey(deep);
}

// A deepest key held open outlives its deletion and the clearing of the registry.
TEST_F(RegistryTest, DeepestTreesDeleteAndClearWithHandlesOpen)
{
    HKEY deepest = Create(HKEY_LOCAL_MACHINE, Chain(512).c_str());
    HKEY middle = Create(HKEY_LOCAL_MACHINE, Chain(256).c_str());
    ASSERT_EQ(SetString(deepest, "v", "x"), ERROR_SUCCESS);
    // Deleting the top "a" removes all 512 levels while two handles inside the tree are open.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "a"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(deepest, "v", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
    // Rebuilding the same chain and then clearing must work while the stale handles still exist.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, Chain(512).c_str()));
    TheRegistry().Clear();
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "a"));
    // The stale handles are closed only after Clear, so closing must still work for keys no longer
    // in the tree.
    RegCloseKey(middle);
    RegCloseKey(deepest);
}

// The deepest tree the limits allow saves and loads back the same. Every key is written with
// its full path, so a file grows with depth times keys; the limits bound each key's line.
TEST_F(RegistryTest, DeepestTreeRoundTrips)
{
    // 512 names of 8 characters: the deepest key's path is 512 × 8 + 511 backslashes = 4607
    // characters.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, Chain(512, 8).c_str()));
    const std::optional<std::string> before = TheRegistry().Export("HKEY_LOCAL_MACHINE");
    const fs::path file = dir_ / "system.reg";
    const FileResult saved = TheRegistry().Save(file);
    ASSERT_TRUE(saved) << saved.error;
    // The file size goes into the test's recorded properties for inspection; it is not checked.
    RecordProperty("saved_bytes", std::to_string(fs::file_size(file)));
    // Loaded with LoadMode::Replace, the tree's export must equal the snapshot taken before
    // saving.
    const FileResult loaded = TheRegistry().Load(file, LoadMode::Replace);
    // The error is cut to 200 characters, since a message quoting a deep key could be very long.
    ASSERT_TRUE(loaded) << loaded.error.substr(0, 200);
    EXPECT_TRUE(TheRegistry().Export("HKEY_LOCAL_MACHINE") == before) << "the tree changed on its way through the file";
}

// Temporary files of saves killed before their rename go at the next save or load of the
// same file; those of a live process and every other file stay.
TEST_F(RegistryTest, StaleTemporaryFilesGoAtTheNextSaveOrLoad)
{
    const fs::path file = dir_ / "system.reg";
    // These must survive: another target's temporary, the target and its backup, a temporary whose
    // process id, 1, belongs to a running process, and a name not of the form
    // tmp<number>-<number>. The list is in sorted order for the comparison below.
    const std::vector<std::string> kept = {"other.reg.tmp2147483647-0", "system.reg", "system.reg.bak",
                                           "system.reg.tmp1-0", "system.reg.tmpx"};
    // The same files are written before a save and again before a load, and each must leave
    // exactly the kept set.
    for (bool save : {true, false}) {
        // No process id reaches 2147483647: those saves died.
        for (const char* stale : {"system.reg.tmp2147483647-0", "system.reg.tmp2147483647-17"})
            WriteText(dir_ / stale, "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Half");
        for (const std::string& name : kept)
            WriteText(dir_ / name, "REGEDIT4\n");
        // The target holds only the header, so the load succeeds with nothing to add.
        const FileResult result = save ? TheRegistry().Save(file) : TheRegistry().Load(file);
        ASSERT_TRUE(result) << result.error;
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(dir_))
            entries.push_back(entry.path().filename().string());
        // Sorted because directory iteration order is unspecified.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, kept) << (save ? "save" : "load");
    }
}

// ---- the Windows root ----

TEST_F(RegistryTest, WindowsRootGetsItsSkeleton)
{
    const fs::path root = dir_ / "root";
    // Setting a root creates the folders and both ini files at once, and every derived path hangs
    // off root/Windows.
    SetWindowsRoot(root);
    EXPECT_EQ(WindowsRoot(), root);
    for (const char* folder : {"Windows", "Windows/System", "Windows/Inf"})
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    for (const char* file : {"Windows/system.ini", "Windows/win.ini"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    EXPECT_EQ(SystemDir(), root / "Windows" / "System");
    EXPECT_EQ(InfDir(), root / "Windows" / "Inf");
    EXPECT_EQ(SystemIniPath(), root / "Windows" / "system.ini");
    EXPECT_EQ(WinIniPath(), root / "Windows" / "win.ini");
    EXPECT_EQ(RegistryFilePath(), root / "Windows" / "system.reg");
}

TEST_F(RegistryTest, WindowsRootComesFromTheEnvironmentWhenNotSet)
{
    // Any value already in the environment is kept so the test can put it back at the end.
    const char* saved = std::getenv("ARVN_WINROOT");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    const fs::path root = dir_ / "from-env";
    ::setenv("ARVN_WINROOT", root.c_str(), 1);
    // With no root set, since teardown cleared it, WindowsRoot falls back to ARVN_WINROOT and
    // builds the skeleton there too.
    EXPECT_EQ(WindowsRoot(), root);
    EXPECT_TRUE(fs::is_directory(root / "Windows" / "System"));
    ::unsetenv("ARVN_WINROOT");
    // With neither a chosen root nor the variable, WindowsRoot throws.
    EXPECT_THROW(WindowsRoot(), std::runtime_error);
    if (previous)
        ::setenv("ARVN_WINROOT", previous->c_str(), 1);
}

TEST_F(RegistryTest, RegistryFileInTheRootReplacesTheRegistryOnLoad)
{
    SetWindowsRoot(dir_ / "root");
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Arvn");
    ASSERT_EQ(SetDword(key, "Saved", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    // The file goes to root/Windows/system.reg.
    ASSERT_TRUE(RegistrySaveToRoot());
    EXPECT_TRUE(fs::is_regular_file(dir_ / "root" / "Windows" / "system.reg"));

    // Stray is made after the save, so its disappearance shows the load replaced the registry
    // instead of merging into it.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Stray"));
    const FileResult loaded = RegistryLoadFromRoot();
    ASSERT_TRUE(loaded) << loaded.error;
    ExpectValue(HKEY_LOCAL_MACHINE, "Software\\Arvn", "Saved", REG_DWORD, {1, 0, 0, 0});
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Stray"));

    // With the file gone, loading from the root still succeeds and leaves the registry empty.
    fs::remove(RegistryFilePath());
    ASSERT_TRUE(RegistryLoadFromRoot());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software"));
}

} // namespace
} // namespace win32
