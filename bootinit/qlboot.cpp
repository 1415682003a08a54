/*
 * Runs the boot initialiser as a module image whose entry is QlbootMain, with all state in the one
 * Globals copy g. QlbootMain attaches the display thunk, loads QLCTL32 and then runs the numbered
 * steps in a fixed order. Step 3 fills the product key, installation folder, class node and ini
 * name, and every later step reads them, so it must come first. The later steps copy adapter facts
 * and refresh-rate lists into the registry, restore cursor, gamma ramp and position from the saved
 * settings, and start the tools. The library is freed and the thunk detached both when loading
 * fails and at the end.
 */
#include "bootinit/qlboot.h"

#include <cstdio>
#include <cstring>

#include "control/client.h"
#include "control/formats.h"
#include "control/qlctl32.h"
#include "control/settings.h"
#include "libs/thunk/qlbrg32.h"
#include "platform/win32/files.h"
#include "platform/win32/memory.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/thunk.h"

using namespace win32;

namespace {

// Registry prefix under HKEY_LOCAL_MACHINE; the class node read in step 3 is appended to it.
constexpr const char* kClassKey = "System\\CurrentControlSet\\Services\\Class\\";
constexpr const char* kCursorTool = "qlprik.exe";
constexpr const char* kPowerTool = "qldpms.exe";

// The modes Windows shows refresh rates for, in the order they are written.
constexpr int kStandardDepths[] = {8, 16, 24, 32};
struct StandardResolution {
    int width, height;
};
// Each of these sizes is paired with each depth, so 32 combinations are tried, but only those
// whose MODES key already exists get a value.
constexpr StandardResolution kStandardResolutions[] = {{640, 480},   {800, 600},   {1024, 768}, {1152, 864},
                                                       {1280, 1024}, {1600, 1200}, {1024, 680}, {1152, 870}};

// A PC/AT keeps its keyboard buffer's start and end at 0x40:0x80 and 0x40:0x82.
constexpr uint32_t kBiosKeyboardStart = 0x400 + 0x80;
constexpr uint32_t kBiosKeyboardEnd = 0x400 + 0x82;
constexpr WORD kPcAtKeyboardStart = 0x1E;
constexpr WORD kPcAtKeyboardEnd = 0x3E;

// Ties the two limits together, so that the array sized by one can hold a list bounded by the
// other.
static_assert(QLBOOT_MAX_MODES == QL_MODE_LIST_MAX, "the mode list is read into g.modes");

// "60,72,75": at most this many entries, each at most "-32768" and a comma.
constexpr size_t kRatesText = QLBOOT_MAX_MODES * 7 + 1;

// The program's globals, one copy a process.
struct Globals {
    HINSTANCE instance;
    ThunkData32 thunkData;
    HMODULE library;
    QlControlProc control;
    // These four strings are filled by ReadWorkingValues and are only read after that.
    char productKey[QL_PATH_SIZE];
    char destDir[QL_PATH_SIZE];
    char classNode[QL_PATH_SIZE];
    char iniName[QLS_STRING_SIZE];
    // Scratch space for RefreshRateLists; rates is overwritten for each depth and size pair before
    // it is written out.
    QlModeEntry modes[QLBOOT_MAX_MODES];
    char rates[kRatesText];
};
// Starting values, including the thunk data's preset fields; g is set back to this at the start of
// each run and by the image's reset lambda, so a second run in the same process starts from the
// same state.
constexpr Globals kGlobalsAtStart = {
    0, {{'L', 'S', '0', '1'}, {'L', 'B', '0', '1'}, 0x514C4254, 1, {0}}, 0, nullptr, {}, {}, {}, {}, {}, {}};
Globals g = kGlobalsAtStart;

// Passes sub widened to DWORD and a zero last argument; g.control is only valid after
// LoadControlLibrary has succeeded.
DWORD Ql(WORD code, int sub, void* data = nullptr) { return g.control(code, static_cast<DWORD>(sub), data, 0); }

BOOL ConnectDisplay(DWORD reason)
{
    // Called with DLL_PROCESS_ATTACH before anything else and with DLL_PROCESS_DETACH on every
    // exit after a successful attach.
    return ThunkConnect32(&g.thunkData, "thk_ThunkData16", "DISPLAY", "QLBOOT.EXE", g.instance, reason);
}

// ---- steps 1 and 2 -----------------------------------------------------------------------

bool LoadControlLibrary() { return QlLoadControlLibrary(&g.library, &g.control); }

// Also called after a failed load, to release whatever that load left in g.library and g.control.
void FreeControlLibrary() { QlFreeControlLibrary(&g.library, &g.control); }

// ---- step 3 ------------------------------------------------------------------------------

void ReadWorkingValues()
{
    // The results are not checked; each string lands in its fixed-size buffer in g.
    Ql(QLC_PATHS, QLP_PRODUCT_KEY, g.productKey);
    Ql(QLC_PATHS, QLP_DEST_DIR, g.destDir);
    Ql(QLC_PATHS, QLP_CLASS_NODE, g.classNode);
    // The settings store resolves the file in the Windows folder, and only a plain file name.
    QlsGetPropertyIni(g.productKey, g.iniName);
}

// ---- step 4 ------------------------------------------------------------------------------

bool PcAtMachine()
{
    // Both words must match for the machine to count as a PC/AT; a match on only one of them
    // fails.
    return ReadPhysicalWord(kBiosKeyboardStart) == kPcAtKeyboardStart &&
           ReadPhysicalWord(kBiosKeyboardEnd) == kPcAtKeyboardEnd;
}

// Copies at most room - 1 characters and always terminates them, then stores length + 1 bytes so
// the terminator is included; for example, "" with room 1 writes a single zero byte.
void SetText(HKEY key, QlsRow row, const char* text, size_t room)
{
    const size_t length = strnlen(text, room - 1);
    char value[QL_NAME_SIZE];
    std::memcpy(value, text, length);
    value[length] = '\0';
    RegSetValueEx(key, QlsValues[row].name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(length + 1));
}

// A REG_BINARY value one byte long, holding 1.
void SetOneByte(HKEY key, QlsRow row)
{
    const BYTE one = 1;
    RegSetValueEx(key, QlsValues[row].name, 0, REG_BINARY, &one, 1);
}

// Opens the class node, creates or opens its INFO subkey and closes the node at once, since only
// the subkey is written; if either registry call fails, the step returns without writing anything.
void RefreshAdapterInformation()
{
    char path[2 * QL_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s%s", kClassKey, g.classNode);
    HKEY node{}, info{};
    if (RegOpenKey(HKEY_LOCAL_MACHINE, path, &node) != ERROR_SUCCESS)
        return;
    const bool created = RegCreateKey(node, QlsValues[QLS_INFO_CHIP].key, &info) == ERROR_SUCCESS;
    RegCloseKey(node);
    if (!created)
        return;
    QlInfo record{};
    // The size field is set before the query, as the record's header.
    record.size = sizeof record;
    Ql(QLC_INFO, QLS_GET, &record);
    SetText(info, QLS_INFO_CHIP, record.chipName, sizeof record.chipName);
    // The revision is always written as an empty string.
    SetText(info, QLS_INFO_REVISION, "", 1);
    SetText(info, QLS_INFO_DAC, record.ramdacName, sizeof record.ramdacName);
    RegSetValueEx(info, QlsValues[QLS_INFO_MEMORY].name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&record.memoryBytes),
                  sizeof record.memoryBytes);
    SetOneByte(info, QLS_INFO_HW_CURSOR);
    // The MMIO and linear flags are written only when the BIOS keyboard check passes; the hardware
    // cursor flag is written in every case.
    if (PcAtMachine()) {
        SetOneByte(info, QLS_INFO_MMIO);
        SetOneByte(info, QLS_INFO_LINEAR);
    }
    RegCloseKey(info);
}

// Stores the class node in the product's ini; PrintRestored reads it back as DriverKeyPath.
void WriteDriverKeyPath() { QlsPutDriverKeyPath(g.iniName, g.classNode); }

// The rates of one mode in list order, each left out when it repeats the one just before.
void CollectRates(const QlModeEntry* entries, int count, int depth, const StandardResolution& r, char* text)
{
    // Depth 15 counts as 16, and only a rate equal to the one just written is skipped. For
    // example, 800x600 entries at 16 bpp 60 Hz, 15 bpp 60 Hz and 16 bpp 75 Hz give "60,75", while
    // 60, 75, 60 keeps all three.
    size_t at = 0;
    int last = 0;
    bool any = false;
    text[0] = '\0';
    for (int i = 0; i < count; ++i) {
        const QlModeEntry& e = entries[i];
        const int entryDepth = e.bitsPerPixel == 15 ? 16 : e.bitsPerPixel;
        if (entryDepth != depth || e.width != r.width || e.height != r.height || (any && e.refreshRate == last))
            continue;
        at += size_t(std::snprintf(text + at, kRatesText - at, any ? ",%d" : "%d", e.refreshRate));
        last = e.refreshRate;
        any = true;
    }
}

// Only into MODES keys that exist already: Windows lists the modes it knows by them.
void WriteRates(int depth, const StandardResolution& r, const char* text)
{
    char path[2 * QL_PATH_SIZE];
    HKEY key{};
    // An empty list, a failure to build the path, or a MODES key that does not exist leaves the
    // registry as it was.
    if (!text[0] || !QlsModeKeyPath(g.classNode, depth, r.width, r.height, path, sizeof path) ||
        RegOpenKey(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS)
        return;
    // The stored length includes the terminator.
    RegSetValueEx(key, QlsValues[QLS_MODE_RATES].name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  DWORD(std::strlen(text) + 1));
    RegCloseKey(key);
}

void RefreshRateLists()
{
    int listed = 0;
    // If the list cannot be read, for example because it holds more than QLBOOT_MAX_MODES entries,
    // no rate list is written.
    if (!QlReadModeList(g.control, g.modes, &listed))
        return;
    // Depth is the outer loop and size the inner one; g.rates is rebuilt before each write.
    for (int depth : kStandardDepths)
        for (const StandardResolution& r : kStandardResolutions) {
            CollectRates(g.modes, listed, depth, r, g.rates);
            WriteRates(depth, r, g.rates);
        }
}

// ---- steps 5 to 7 ------------------------------------------------------------------------

void RestoreCursor()
{
    // The saved cursor comes from the settings under the product key; colours and size are each
    // sent only when their query returns non-zero.
    QlsCursor cursor;
    QlsGetCursor(g.productKey, &cursor);
    if (Ql(QLC_CURSOR_COLOR, QLS_QUERY)) {
        QlCursorColors colors;
        std::memcpy(colors.margin, cursor.margin, sizeof colors.margin);
        std::memcpy(colors.body, cursor.body, sizeof colors.body);
        Ql(QLC_CURSOR_COLOR, QLS_SET, &colors);
    }
    if (Ql(QLC_CURSOR_SIZE, QLS_QUERY)) {
        // Widened to DWORD for the control call.
        DWORD size = DWORD(cursor.size);
        Ql(QLC_CURSOR_SIZE, QLS_SET, &size);
    }
}

// A tool of the installation folder, started only when its file is there; no arguments, the
// handles inherited and no busy-cursor feedback.
void StartTool(const char* file) { QlStartTool(g.destDir, file); }

void StartCursorTool()
{
    // The cursor tool starts only when the automatic-pointer switch is set.
    if (QlsGetSwitch(g.productKey, QLS_AUTO_POINTER))
        StartTool(kCursorTool);
}

void StartPowerSavingTool()
{
    // Any one non-zero power setting starts the tool, and it is started at most once.
    if (QlsGetRowNumber(g.productKey, QLS_SCREEN_OFF) || QlsGetRowNumber(g.productKey, QLS_LOW_POWER) ||
        QlsGetRowNumber(g.productKey, QLS_POWER_OFF))
        StartTool(kPowerTool);
}

// ---- steps 8 and 9 -----------------------------------------------------------------------

void RestoreGammaRamp()
{
    // A zero reply to the gamma query means nothing is read or set.
    if (!Ql(QLC_GAMMA, QLS_QUERY))
        return;
    char palette[2 * QL_PATH_SIZE];
    QlGammaRamp ramp;
    // The ramp is read from the settings row found by this path and handed to the board as one
    // block.
    if (!QlsRowKeyPath(g.productKey, QLS_RAMP_VALUES, palette, sizeof palette))
        return;
    QlsGetRamp(palette, reinterpret_cast<BYTE*>(&ramp));
    Ql(QLC_GAMMA, QLS_SET, &ramp);
}

void RestorePosition()
{
    // Reads the current position and sets that same value, so the board's set path applies it.
    QlPosition position{0, 0, 0};
    Ql(QLC_POSITION, QLS_GET, &position);
    Ql(QLC_POSITION, QLS_SET, &position);
}

// ---- the main run ------------------------------------------------------------------------

int QlbootMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    // Resets all state, so nothing carries over from an earlier run in the same process.
    g = kGlobalsAtStart;
    g.instance = instance;
    // Giving up here returns before the control library is loaded or any setting is touched.
    if (!ConnectDisplay(DLL_PROCESS_ATTACH))
        return QLBOOT_EXIT_GAVE_UP;
    if (!LoadControlLibrary()) {
        FreeControlLibrary();
        ConnectDisplay(DLL_PROCESS_DETACH);
        return QLBOOT_EXIT_GAVE_UP;
    }
    // The steps run in order; each one after this reads the strings this one filled.
    ReadWorkingValues();
    RefreshAdapterInformation();
    WriteDriverKeyPath();
    RefreshRateLists();
    RestoreCursor();
    StartCursorTool();
    StartPowerSavingTool();
    RestoreGammaRamp();
    RestorePosition();
    // Teardown runs in the reverse order of setup: the library is freed, then the thunk is
    // detached.
    FreeControlLibrary();
    ConnectDisplay(DLL_PROCESS_DETACH);
    return QLBOOT_EXIT_DONE;
}

constexpr VersionString kStrings[] = {
    {"CompanyName", "Torvane"},
    {"FileDescription", "Boot initialiser"},
    {"FileVersion", "1.00"},
    {"InternalName", "QLBOOT"},
    {"OriginalFilename", "QLBOOT.EXE"},
};
// 0x0409 is US English and 0x04E4 is code page 1252, the pair under which the strings above are
// keyed.
constexpr ImageVersion kVersion{0x0409, 0x04E4, kStrings};

// Pairs the file name with QlbootMain as the entry point, a lambda that resets g, and g's storage
// as the process data.
const ModuleImage kImage = {"QLBOOT.EXE", nullptr, [] { g = kGlobalsAtStart; }, {}, {}, &QlbootMain, {},
                            ProcessDataOf(g), &kVersion};

} // namespace

// Returns the one static image that this file defines.
const ModuleImage& QlbootImage() { return kImage; }
