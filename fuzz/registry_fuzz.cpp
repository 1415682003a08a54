// Registry files as a user or a setup script may hand them to us: any accepted file saves and
// reloads to the same tree; a refused one leaves the registry as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/registry.h"

namespace {

// Makes one temporary folder on the first call and keeps it in a static, so every input in the
// process reuses the same two files. The run aborts if mkdtemp fails.
std::filesystem::path WorkFolder()
{
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/registry_fuzz.XXXXXX";
        if (!::mkdtemp(name)) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(name);
    }();
    return folder;
}

[[noreturn]] void Fault(const std::string& what)
{
    std::fprintf(stderr, "registry_fuzz: %s\n", what.c_str());
    std::abort();
}

// Exports of both roots joined into one string serve as the tree's fingerprint. A root that fails
// to export counts as empty.
std::string Tree(const win32::Registry& r)
{
    return r.Export("HKEY_LOCAL_MACHINE").value_or("") + r.Export("HKEY_USERS").value_or("");
}

} // namespace

// Writes the input to a file and merge-loads it into a fresh registry. A refused file must leave
// the tree unchanged. An accepted one must save, and loading that save into a second registry in
// Replace mode must give an identical tree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path input = WorkFolder() / "input.reg", saved = WorkFolder() / "saved.reg";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    win32::Registry registry;
    win32::HKEY key{};
    // The key means a refused merge has existing content it could disturb.
    registry.CreateKey(win32::HKEY_LOCAL_MACHINE, "SOFTWARE\\Before", win32::KEY_ALL_ACCESS, &key, nullptr);
    registry.CloseKey(key);
    const std::string before = Tree(registry);
    if (!registry.Load(input, win32::LoadMode::Merge)) {
        if (Tree(registry) != before)
            Fault("a refused file changed the registry");
        return 0;
    }
    if (win32::FileResult r = registry.Save(saved); !r)
        Fault("save failed: " + r.error);
    win32::Registry again;
    if (win32::FileResult r = again.Load(saved, win32::LoadMode::Replace); !r)
        Fault("a saved registry does not load: " + r.error);
    if (Tree(again) != Tree(registry))
        Fault("save and reload changed the tree");
    return 0;
}
