#include "platform/win32/winroot.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace win32 {

namespace {

std::mutex rootLock;
std::filesystem::path chosenRoot;
std::filesystem::path preparedRoot; // the root whose skeleton is known to exist

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void MakeSkeleton(const std::filesystem::path& root)
{
    std::filesystem::create_directories(root / "Windows" / "System");
    std::filesystem::create_directories(root / "Windows" / "Inf");
    for (const char* ini : {"system.ini", "win.ini"}) {
        const std::filesystem::path file = root / "Windows" / ini;
        if (!std::filesystem::exists(file))
            std::ofstream{file};
    }
}

// The host entry in dir whose name matches ignoring case, or an empty path.
std::filesystem::path FindEntry(const std::filesystem::path& dir, std::string_view name)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (SameName(it->path().filename().string(), name))
            return it->path();
    return {};
}

} // namespace

void SetWindowsRoot(const std::filesystem::path& root)
{
    std::lock_guard guard(rootLock);
    chosenRoot = root;
    preparedRoot.clear();
}

std::filesystem::path WindowsRoot()
{
    std::lock_guard guard(rootLock);
    std::filesystem::path root = chosenRoot;
    if (root.empty()) {
        const char* env = std::getenv("ARVN_WINROOT");
        if (env)
            root = env;
    }
    if (root.empty())
        throw std::runtime_error("no Windows root: call win32::SetWindowsRoot or set ARVN_WINROOT");
    root = std::filesystem::absolute(root);
    if (root != preparedRoot) {
        MakeSkeleton(root);
        preparedRoot = root;
    }
    return root;
}

std::filesystem::path WindowsDir() { return WindowsRoot() / "Windows"; }
std::filesystem::path SystemDir() { return WindowsDir() / "System"; }
std::filesystem::path InfDir() { return WindowsDir() / "Inf"; }
std::filesystem::path SystemIniPath() { return WindowsDir() / "system.ini"; }
std::filesystem::path WinIniPath() { return WindowsDir() / "win.ini"; }
std::filesystem::path RegistryFilePath() { return WindowsDir() / "system.reg"; }

HostPath MapWindowsPath(std::string_view windowsPath)
{
    auto refuse = [&](std::string_view why) {
        return HostPath{{}, "\"" + std::string(windowsPath) + "\": " + std::string(why)};
    };
    std::string_view rest = windowsPath;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (AsciiLower(rest[0]) != 'c')
            return refuse("only drive C: exists");
        rest.remove_prefix(2);
        if (rest.empty() || !IsSeparator(rest.front()))
            return refuse("a path relative to the drive's current folder is not supported");
    } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
        return refuse("network paths are not supported");
    } else if (rest.empty() || !IsSeparator(rest.front())) {
        return refuse("relative paths are not supported");
    }

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        while (!rest.empty() && IsSeparator(rest.front()))
            rest.remove_prefix(1);
        size_t cut = 0;
        while (cut < rest.size() && !IsSeparator(rest[cut]))
            ++cut;
        const std::string_view part = rest.substr(0, cut);
        rest.remove_prefix(cut);
        if (part.empty() || part == ".")
            continue;
        if (part != "..")
            parts.push_back(part);
        else if (parts.empty())
            return refuse("the path leaves the root of drive C:");
        else
            parts.pop_back();
    }

    std::filesystem::path host = WindowsRoot();
    bool onHost = true;
    for (std::string_view part : parts) {
        std::filesystem::path existing = onHost ? FindEntry(host, part) : std::filesystem::path{};
        onHost = !existing.empty();
        host = onHost ? existing : host / part;
    }
    return HostPath{host, {}};
}

FileResult RegistryLoadFromRoot()
{
    const std::filesystem::path file = RegistryFilePath();
    if (!std::filesystem::exists(file)) {
        TheRegistry().Clear();
        return {};
    }
    return TheRegistry().Load(file, LoadMode::Replace);
}

FileResult RegistrySaveToRoot() { return TheRegistry().Save(RegistryFilePath()); }

} // namespace win32
