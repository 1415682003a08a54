// setup's process-wide state and the routines of its steps, shared by the flow, detection,
// removal of an earlier installation and the install actions.
#pragma once

#include <cstddef>

#include "platform/win32/files.h"
#include "platform/win32/registry.h"

inline constexpr int SETUP_TEXT = 256;
inline constexpr const char* SETUP_DIALOG_LIBRARY = "mscuistf.dll";
inline constexpr const char* SETUP_TORVANE_KEY = "SOFTWARE\\TORVANE";
// This system's board, the one with the two 3D functions.
inline constexpr int kOurCardType = 6;

// The registry functions of ADVAPI32, loaded by name. The first six are the ones setup cannot
// do without; the others only delete, and their deletions are skipped when they are missing.
struct SetupRegistry {
    decltype(&win32::RegOpenKeyEx) openKey;
    decltype(&win32::RegCreateKeyEx) createKey;
    decltype(&win32::RegQueryValueEx) queryValue;
    decltype(&win32::RegSetValueEx) setValue;
    decltype(&win32::RegEnumKeyEx) enumKey;
    decltype(&win32::RegCloseKey) closeKey;
    decltype(&win32::RegDeleteKey) deleteKey;
    decltype(&win32::RegDeleteValue) deleteValue;
};

struct SetupGlobals {
    int english;   // 1 unless the system's language is Japanese
    int pc98;      // an NEC PC-98
    int pc98Extra; // the PC-98's word at 0xFD802 is 0x2A27
    char userProfile[SETUP_TEXT]; // "Profiles\<user>\" or empty
    char grabber[16];
    SetupRegistry reg;

    char srcDir[win32::MAX_PATH];
    char tempInf[win32::MAX_PATH]; // the temporary copy of "Setup.inf", when one was made
    char driverInf[SETUP_TEXT];
    char hardwareId[SETUP_TEXT];
    int cardType;
    char displayNode[SETUP_TEXT];
    char groupName[SETUP_TEXT];
    char displayName[SETUP_TEXT];
    char mfg[SETUP_TEXT];
    char shortcutIcon[SETUP_TEXT];
    char qlInit[SETUP_TEXT];
    char uninstall[SETUP_TEXT];
    char propertyIni[SETUP_TEXT];

    char windowsDir[win32::MAX_PATH];
    char systemDir[win32::MAX_PATH];
    char infDir[win32::MAX_PATH];
    char cursorsDir[win32::MAX_PATH];
    char destDir[win32::MAX_PATH];
    char desktopFolder[SETUP_TEXT];
    char programsFolder[SETUP_TEXT];
    char startupFolder[SETUP_TEXT];

    int previous; // an earlier installation's product key exists
    char previousDestDir[win32::MAX_PATH];
    int ddrawExists;
    int fatalShown;
    int restart;
};

extern SetupGlobals g;

// Dialog events, told apart by the sum of the first two characters of "DLGEVENT".
enum SetupEvent { EVENT_CONTINUE = 146, EVENT_CANCEL = 132, EVENT_BACK = 131, EVENT_EXIT = 157 };

// The fatal path: dialog 400 (once), the frame ended, the process gone.
[[noreturn]] void SetupFatal();
// Ends the frame and the process with that code.
[[noreturn]] void SetupEnd(int code);
// Shows a dialog (Japanese id; the English one is id + 1) and answers its event; a dialog that
// cannot be shown takes the fatal path.
int SetupDialog(int id, const char* procedure);
// Sets a symbol; one that cannot be set takes the fatal path.
void SetupSymbol(const char* name, const char* value);

// Detection (setup_detect.cpp).
void DetectLanguageAndMachine();
void ReadUserProfile();
bool LoadRegistryFunctions();
void OpenSetupInf();
// A list from a section of "Setup.inf"; its length (0 when absent or empty).
int SetupSectionList(const char* list, const char* section);
void DetermineDriverInf();
bool ReadHardwareId();
void ReadParameters();
void ReadFolders();
// A key of the driver INF's [Strings] section into a SETUP_TEXT buffer; its length.
int DriverInfString(const char* key, const char* defaultValue, char* buffer);

// Splits "a,b,c" into the fields; the number found.
int SplitCommas(const char* text, char fields[][SETUP_TEXT], int count);

// Registry helpers over the loaded functions (HKEY_LOCAL_MACHINE unless given).
bool RegGetString(win32::HKEY root, const char* path, const char* name, char* buffer, win32::DWORD size);
void RegRemoveKey(win32::HKEY root, const char* path);
bool RegHasSubkeys(win32::HKEY root, const char* path);

// A shortcut to a program, with the program's first icon; nothing when it cannot be made.
void MakeShortcut(const char* link, const char* target);

// Files and INI words.
bool FileExists(const char* path);
// Deletes a folder with everything in it.
void DeleteFolderTree(const char* path);
// Drops every word of WIN.INI [windows] "load" equal (ignoring case) to one of words.
void RemoveLoadWords(const char* const* words, int count);
bool SameText(const char* a, const char* b);
// snprintf that answers whether the whole text fitted.
bool SetupFormat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// An earlier installation and what goes before the install (setup_remove.cpp).
void FindPreviousInstallation();
void CloseProductTools();
void RemovePreviousInstallations();
void RemoveOldDriverInfs();
void CleanIniFiles();

// The install actions, in order (setup_install.cpp).
void InstallActions();
void WritePropertyIni();
