/*
 * Tests named memory blocks created through CreateFileMapping on the page file, across simulated
 * processes. detail::MakeProcessCurrent lets one test act as several processes. Handles and views
 * belong to the process that made them, while the block itself is found by name from any process.
 * A block lives while any handle or view holds it, and it starts zero-filled. FailMappingCall
 * makes the next given number of calls of one kind fail, and CountMappings reports blocks, handles
 * and views across all processes.
 */
#include "platform/win32/mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/memory.h"
#include "platform/win32/tests/program_fixture.h"

namespace win32 {
namespace {

using testing::ProgramTest;

class MappingTest : public ProgramTest {};

constexpr const char* kName = "SharedBlockForTests";

HANDLE CreateNamed(DWORD size, const char* name = kName, DWORD protect = PAGE_READWRITE)
{
    // INVALID_HANDLE_VALUE asks for a block backed by the page file. The size's high DWORD is
    // always 0 here.
    return CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

TEST_F(MappingTest, ProcessesShareOneZeroFilledBlockByName)
{
    const HANDLE created = CreateNamed(8);
    ASSERT_NE(created, 0u);
    // A first creation clears the last error, unlike the ERROR_ALREADY_EXISTS answer seen later.
    EXPECT_EQ(GetLastError(), 0u);
    // Size 0 maps the whole 8-byte block.
    auto* first = static_cast<BYTE*>(MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::count(first, first + 8, 0), 8);
    const DWORD window = 0x00012345;
    std::memcpy(first + 4, &window, 4);

    detail::MakeProcessCurrent(7);
    // The same name with a larger size returns a handle to the existing 8-byte block instead of
    // making a new one.
    const HANDLE again = CreateNamed(64);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    const HANDLE opened = OpenFileMapping(FILE_MAP_WRITE, 0, kName);
    ASSERT_NE(opened, 0u);
    auto* second = static_cast<BYTE*>(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 8));
    ASSERT_NE(second, nullptr);
    DWORD seen = 0;
    std::memcpy(&seen, second + 4, 4);
    EXPECT_EQ(seen, window);
    // A view of 9 bytes does not fit the 8-byte block.
    EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 9), nullptr) << "the block keeps its first size";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The handle belongs to process 0, so process 7 can neither map it nor close it.
    EXPECT_EQ(MapViewOfFile(created, FILE_MAP_READ, 0, 0, 0), nullptr) << "another process's handle";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(created));
    EXPECT_EQ(CountMappings().blocks, 1u);
    // Three handles: created, again and opened. There is one block.
    EXPECT_EQ(CountMappings().handles, 3u);
    EXPECT_EQ(CountMappings().views, 2u);
}

TEST_F(MappingTest, TheBlockGoesWithItsLastHandleOrView)
{
    const HANDLE handle = CreateNamed(8);
    void* view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    static_cast<BYTE*>(view)[0] = 0x5A;
    // The first close succeeds. Closing the same handle a second time fails.
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(handle)) << "closed once";
    // The view still holds the block, so the name keeps resolving.
    EXPECT_TRUE(NamedMappingExists(kName)) << "the view still holds it";
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    EXPECT_FALSE(NamedMappingExists(kName));
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, 0, kName), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // The same name now makes a new block, and the 0x5A written earlier is gone.
    const HANDLE fresh = CreateNamed(8);
    const auto* bytes = static_cast<const BYTE*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0) << "a new block starts zero-filled";
}

TEST_F(MappingTest, AnEndingProcessGivesUpItsHandlesAndViews)
{
    detail::MakeProcessCurrent(9);
    const HANDLE handle = CreateNamed(8);
    ASSERT_NE(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
    // Process 0 opens its own handle, so the block outlives process 9.
    detail::MakeProcessCurrent(0);
    const HANDLE kept = OpenFileMapping(FILE_MAP_READ, 0, kName);
    ASSERT_NE(kept, 0u);
    // Ending process 9 drops its handle and its view. Only process 0's handle remains.
    detail::ReleaseProcessMemory(9);
    EXPECT_TRUE(NamedMappingExists(kName));
    EXPECT_EQ(CountMappings().views, 0u);
    EXPECT_TRUE(CloseHandle(kept));
    EXPECT_FALSE(NamedMappingExists(kName));
    EXPECT_EQ(CountMappings().handles, 0u);
}

TEST_F(MappingTest, RefusalsAndInjectedFailuresChangeNothing)
{
    // Only INVALID_HANDLE_VALUE is accepted as the file handle.
    EXPECT_EQ(CreateFileMapping(0x10000001, nullptr, PAGE_READWRITE, 0, 8, kName), 0u) << "only the page file";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateNamed(0), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    const HANDLE readOnly = CreateNamed(8, "ReadOnlyBlock", PAGE_READONLY);
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // An offset of 0x10000 is refused with ERROR_MAPPED_ALIGNMENT.
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0x10000, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MAPPED_ALIGNMENT));
    ASSERT_TRUE(CloseHandle(readOnly));

    FailMappingCall(MappingCall::Create, 1);
    EXPECT_EQ(CreateNamed(8), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // The failed creation made no block.
    EXPECT_FALSE(NamedMappingExists(kName));
    const HANDLE handle = CreateNamed(8);
    ASSERT_NE(handle, 0u) << "one failure only";

    FailMappingCall(MappingCall::Open, 1);
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, 0, kName), 0u);
    FailMappingCall(MappingCall::MapView, 1);
    EXPECT_EQ(MapViewOfFile(handle, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    void* view = MapViewOfFile(handle, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    FailMappingCall(MappingCall::UnmapView, 1);
    EXPECT_FALSE(UnmapViewOfFile(view));
    FailMappingCall(MappingCall::Close, 1);
    EXPECT_FALSE(CloseHandle(handle));
    // The failed unmap and the failed close left the handle and the view in place. Both still
    // succeed afterwards.
    EXPECT_EQ(CountMappings().handles, 1u);
    EXPECT_EQ(CountMappings().views, 1u);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(CountMappings().blocks, 0u);
}

} // namespace
} // namespace win32
