#include "platform/win32/testprog.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/image.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"

namespace win32 {

namespace {

uint32_t Number(const std::string& text) { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)); }

int TestProgramMain(HINSTANCE, HINSTANCE, char* commandLine, int)
{
    RecordProcessEvent(std::string("started ") + commandLine);
    std::istringstream steps(commandLine);
    for (std::string step; steps >> step;) {
        const size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "note") {
            RecordProcessEvent(value);
        } else if (verb == "sleep") {
            Sleep(Number(value));
        } else if (verb == "atom") {
            GlobalAddAtom(value.c_str());
        } else if (verb == "poll") {
            while (!GlobalFindAtom(value.c_str())) {
            }
        } else if (verb == "ticks") {
            const uint32_t start = GetTickCount();
            while (GetTickCount() - start < Number(value)) {
            }
        } else if (verb == "spin") {
            for (;;)
                GetTickCount();
        } else if (verb == "wait") {
            WaitUntil(nullptr, std::nullopt);
        } else if (verb == "load") {
            const HMODULE module = LoadLibrary(value.c_str());
            char path[MAX_PATH] = "";
            if (module)
                GetModuleFileName(module, path, sizeof path);
            RecordProcessEvent(module ? "loaded " + std::string(path) : "load failed " + std::to_string(GetLastError()));
        } else if (verb == "exit") {
            return static_cast<int>(Number(value));
        } else {
            RecordProcessEvent("unknown step " + step);
        }
    }
    return 0;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "3Rozed"},
    {"FileDescription", "Recording test program"},
    {"FileVersion", "1.00"},
};
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

const ModuleImage kImage = {"TESTPROG.EXE", nullptr, nullptr, {}, {}, &TestProgramMain, {}, {}, &kVersion};

} // namespace

const ModuleImage& TestProgramImage() { return kImage; }

bool InstallTestProgram(std::string_view windowsPath)
{
    RegisterModuleImage(kImage, ImageReach::FromFile);
    return InstallImageFile(kImage, windowsPath);
}

} // namespace win32
