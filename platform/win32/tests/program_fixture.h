// A fresh Windows root on the virtual clock for tests that start programs; every program,
// process, block and record line goes at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"

namespace win32::testing {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = FreshTestFolder("arvn-programs");
        SetWindowsRoot(dir_);
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
        SetPreemptionCalls(kDefaultPreemptionCalls);
        ASSERT_TRUE(InstallTestProgram());
    }
    void TearDown() override
    {
        detail::ResetPrograms();
        TheClock().Reset(0);
        SetWindowsRoot({});
        std::filesystem::remove_all(dir_);
    }

public:
    // CreateProcess as a program would call it; the error on failure, 0 when started.
    static DWORD Start(const std::string& commandLine, const char* currentFolder = nullptr,
                       PROCESS_INFORMATION* info = nullptr)
    {
        std::string line = commandLine;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION got{};
        SetLastError(0);
        if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, currentFolder, &startup, &got))
            return GetLastError();
        if (info)
            *info = got;
        return 0;
    }

    // Writes a file on drive C: with the given bytes.
    static void WriteWindowsFile(const std::string& windowsPath, const std::string& bytes)
    {
        const HostPath host = MapWindowsPath(windowsPath);
        ASSERT_TRUE(host) << host.error;
        std::filesystem::create_directories(host.path.parent_path());
        std::ofstream(host.path, std::ios::binary) << bytes;
    }

    // The record's lines that contain text.
    static std::vector<std::string> RecordWith(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& line : ProcessRecord())
            if (line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

protected:
    std::filesystem::path dir_;
};

} // namespace win32::testing
