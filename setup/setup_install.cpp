// The install actions of step 14 and the product's initialisation file of step 18. The actions
// run in the order of the table; each later action (registry, INI files, program group,
// registration) takes its place in it.
#include <cstdio>
#include <cstring>

#include "platform/win32/profile.h"
#include "platform/win32/setup_toolkit.h"
#include "setup/setup_disk.h"
#include "setup/setup_flow.h"

using namespace win32;

namespace {

const char* TargetOf(DiskFolder folder)
{
    switch (folder) {
    case DISK_SYSTEM: return g.systemDir;
    case DISK_INF: return g.infDir;
    case DISK_DESTINATION: return g.destDir;
    case DISK_WINDOWS: return g.windowsDir;
    case DISK_CURSORS: return g.cursorsDir;
    case DISK_ONLY: break;
    }
    return nullptr;
}

// The copy list, section by section in the disk's order, copied in one pass.
void CopyFiles()
{
    const HCURSOR previous = ShowWaitCursor();
    ClearCopyList();
    for (int s = 0; s < DiskSectionCount; ++s) {
        const char* target = TargetOf(DiskSections[s].folder);
        if (!target || SetupSectionList("CopySection", DiskSections[s].name) == 0)
            continue;
        if (!AddSectionFilesToCopyList(DiskSections[s].name, g.srcDir, target))
            SetupFatal();
    }
    RestoreCursor(previous);
    if (!SetRestartDir(g.windowsDir) || !CopyFilesInCopyList())
        SetupFatal();
    ClearCopyList();
}

using InstallAction = void (*)();
constexpr InstallAction kInstallActions[] = {&CopyFiles};

// Splits at commas, blanks and tabs.
int SplitFields(const char* text, char fields[][SETUP_TEXT], int count)
{
    int n = 0;
    const char* p = text;
    while (n < count) {
        p += std::strspn(p, ", \t");
        if (!*p)
            break;
        const size_t length = std::strcspn(p, ", \t");
        SetupFormat(fields[n++], SETUP_TEXT, "%.*s", int(length), p);
        p += length;
    }
    return n;
}

} // namespace

void InstallActions()
{
    for (const InstallAction action : kInstallActions)
        action();
}

void WritePropertyIni()
{
    if (!g.driverInf[0])
        return;
    char file[2 * SETUP_TEXT], dir[SETUP_TEXT];
    SetupFormat(file, sizeof file, "%s%s", g.windowsDir, g.propertyIni);
    SetupFormat(dir, sizeof dir, "%.*s", int(std::strlen(g.destDir) - 1), g.destDir);
    if (!CreateIniKeyValue(file, "Quillon", "DIR", dir, kSetupOverwrite) ||
        !CreateIniKeyValue(file, "Quillon", "Group", g.groupName, kSetupOverwrite))
        SetupFatal();
    for (int i = 0;; ++i) {
        char key[32], entry[SETUP_TEXT], fields[3][SETUP_TEXT] = {};
        SetupFormat(key, sizeof key, "PropertyIni%d", i);
        DriverInfString(key, "", entry);
        if (SplitFields(entry, fields, 3) < 2)
            break;
        if (!CreateIniKeyValue(file, fields[2][0] ? fields[2] : "Quillon", fields[0], fields[1], kSetupOverwrite))
            SetupFatal();
    }
}
