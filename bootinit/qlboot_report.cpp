/*
 * Runs QLBOOT.EXE in a root and then prints what it left behind. RunQlbootInRoot first opens the
 * root to read the installation folder from the settings, then starts QLBOOT.EXE from that folder
 * through the sim runner. PrintRestored reopens the root and prints, in order, the INFO values,
 * the ini's DriverKeyPath, every MODES rate list, the shown display state and the programs that
 * QLBOOT started. Both work inside sim::WorkInExistingRoot, which reports failure as a non-empty
 * string.
 */
#include "bootinit/qlboot_report.h"

#include <optional>
#include <vector>

#include "control/formats.h"
#include "control/report.h"
#include "control/settings.h"
#include "platform/board/display_state.h"
#include "platform/win32/display.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

using namespace win32;

namespace {

constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";

std::string ProductKey()
{
    char path[2 * QLS_STRING_SIZE];
    // Returns empty when the path cannot be built; callers then pass nullptr instead of the key.
    return QlsProductKeyPath(path, sizeof path) ? path : "";
}

// The display class node path, as QLCTL32 finds it for the product's driver.
std::string ClassNode(const std::string& productKey)
{
    char node[QLS_STRING_SIZE];
    QlsGetRow(productKey.empty() ? nullptr : productKey.c_str(), QLS_DISPLAY_NODE, node);
    // Prefixed with "Display\\", so that it can be appended to the class key just as QLBOOT does.
    return std::string("Display\\") + node;
}

std::string Value(const std::string& path, const char* name)
{
    // A value that is missing or unreadable prints as "absent".
    return RegistryValueText(HKEY_LOCAL_MACHINE, path, name).value_or("absent");
}

void PrintInformation(const std::string& node, std::ostream& out)
{
    // The same INFO key that QLBOOT's adapter step writes.
    const std::string info = std::string(kClassKey) + node + "\\INFO";
    out << "INFO:";
    for (QlsRow row : {QLS_INFO_CHIP, QLS_INFO_REVISION, QLS_INFO_DAC, QLS_INFO_MEMORY, QLS_INFO_HW_CURSOR,
                       QLS_INFO_MMIO, QLS_INFO_LINEAR})
        out << " " << QlsValues[row].name << "=" << Value(info, QlsValues[row].name);
    out << "\n";
}

// Every MODES key's refresh-rate list, in the keys' order.
void PrintRateLists(const std::string& node, std::ostream& out)
{
    const std::string modes = std::string(kClassKey) + node + "\\MODES";
    HKEY key{};
    if (RegOpenKey(HKEY_LOCAL_MACHINE, modes.c_str(), &key) != ERROR_SUCCESS) {
        out << "MODES: none\n";
        return;
    }
    char depth[256];
    // Walks each depth subkey and, inside it, each size subkey, printing the size key's default
    // value (the empty name).
    for (DWORD d = 0; RegEnumKey(key, d, depth, sizeof depth) == ERROR_SUCCESS; ++d) {
        HKEY depthKey{};
        if (RegOpenKey(key, depth, &depthKey) != ERROR_SUCCESS)
            continue;
        std::string line;
        char size[256];
        for (DWORD s = 0; RegEnumKey(depthKey, s, size, sizeof size) == ERROR_SUCCESS; ++s)
            line += std::string(" ") + size + "=" + Value(modes + "\\" + depth + "\\" + size, "");
        RegCloseKey(depthKey);
        out << "MODES\\" << depth << ":" << line << "\n";
    }
    RegCloseKey(key);
}

void PrintDisplayShown(std::ostream& out)
{
    const std::optional<board::DisplayState> state = board::RootDisplayState();
    // Without a display state there is no cursor, ramp or position to print.
    if (!state) {
        out << "display: not the product's driver\n";
        return;
    }
    const board::DisplayData& d = state->Data();
    const auto& c = d.shownCursor.colors;
    out << "display: " << DescribeScreenMode(d.mode) << ", position " << d.viewX << "," << d.viewY << "\n";
    // The six colour bytes are read as outline components 0 to 2 and body components 3 to 5.
    out << "cursor: size " << d.shownCursor.size << ", outline " << int(c[0]) << "," << int(c[1]) << "," << int(c[2])
        << ", body " << int(c[3]) << "," << int(c[4]) << "," << int(c[5]) << "\n";
    const board::GammaRamp identity = board::IdentityRamp();
    const char* channels[] = {"red", "green", "blue"};
    out << "ramp:";
    // Counts, for each of the three 256-entry channels, how many entries differ from the identity
    // ramp.
    for (int ch = 0; ch < 3; ++ch) {
        int changed = 0;
        for (int i = 0; i < 256; ++i)
            changed += d.shownRamp[256 * ch + i] != identity[256 * ch + i];
        out << " " << channels[ch] << " " << (changed ? std::to_string(changed) + " entries off identity" : "identity");
    }
    out << "\n";
}

// The programs the last QLBOOT run started, from the record.
void PrintStarted(std::ostream& out)
{
    // The first pass takes the tag from the last '#' before the start marker of QLBOOT.EXE's own
    // start line; a later such line replaces an earlier one. The second pass prints the quoted
    // name of each start line that carries that tag followed by a space.
    const std::vector<std::string>& record = ProcessRecord();
    std::string parent;
    for (const std::string& line : record) {
        const size_t start = line.find(" start \"");
        if (start == std::string::npos)
            continue;
        if (line.find("QLBOOT.EXE", start) != std::string::npos) {
            const size_t hash = line.rfind('#', start);
            parent = "parent " + line.substr(hash, start - hash);
        }
    }
    int started = 0;
    for (const std::string& line : record)
        if (!parent.empty() && line.find(" start \"") != std::string::npos && line.find(parent + " ") != std::string::npos) {
            const size_t from = line.find('"') + 1;
            out << "started: " << line.substr(from, line.find('"', from) - from) << "\n";
            ++started;
        }
    if (!started)
        out << "started: nothing\n";
}

} // namespace

int RunQlbootInRoot(const std::filesystem::path& root, std::ostream& err)
{
    std::string destDir;
    const std::string failed = sim::WorkInExistingRoot(root, [&] {
        const std::string product = ProductKey();
        char dir[QLS_STRING_SIZE];
        QlsGetRow(product.empty() ? nullptr : product.c_str(), QLS_DEST_DIR, dir);
        destDir = dir;
        return std::string();
    });
    if (!failed.empty()) {
        err << "qlboot: " << failed << "\n";
        return sim::kExitRoot;
    }
    // A trailing backslash is added, so the file name can be appended directly; an empty folder
    // leaves a bare file name.
    if (!destDir.empty() && destDir.back() != '\\')
        destDir += '\\';
    sim::RunOptions options;
    options.root = root;
    // The whole path is quoted when the folder holds a space, so the command line stays one token.
    options.commandLine = (destDir.find(' ') != std::string::npos ? "\"" + destDir + "QLBOOT.EXE\"" : destDir + "QLBOOT.EXE");
    return sim::RunInRoot(options, err);
}

std::string PrintRestored(const std::filesystem::path& root, std::ostream& out)
{
    return sim::WorkInExistingRoot(root, [&] {
        // The runner's images are registered before the reads below.
        sim::RegisterRunnerImages();
        const std::string product = ProductKey();
        const std::string node = ClassNode(product);
        PrintInformation(node, out);
        char ini[QLS_STRING_SIZE], entry[QLS_STRING_SIZE];
        QlsGetPropertyIni(product.empty() ? nullptr : product.c_str(), ini);
        QlsGetDriverKeyPath(ini, entry);
        out << ini << " [Quillon] DriverKeyPath=\"" << entry << "\"\n";
        PrintRateLists(node, out);
        PrintDisplayShown(out);
        PrintStarted(out);
        return std::string();
    });
}
