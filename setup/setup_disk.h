// The distribution disk setup installs from: one table of every file on it (the section of
// "Setup.inf" that lists it and so the folder it is copied to), the texts of "Setup.inf", the
// driver INF "QL.INF" and the registry file "QL.REG", and the writer that puts them with the
// images of the programs and libraries into a folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "dispprops/qlprops.h"
#include "pages3d/arvnpage.h"

// Where a section's files go.
enum DiskFolder {
    DISK_ONLY,         // used from the disk, never copied (setup itself, its dialog library)
    DISK_SYSTEM,       // the System folder
    DISK_INF,          // the Inf folder
    DISK_DESTINATION,  // the destination folder
    DISK_WINDOWS,      // the Windows folder
    DISK_CURSORS,      // the Cursors folder
};

enum DiskKind {
    DISK_DELIVERABLE, // a program or library of the product
    DISK_OUTSIDE,     // an image from outside the product (display driver, QLBRG16, setup's tools)
    DISK_TEXT,        // INF, help and cursor files, written from their text here
};

struct DiskSection {
    const char* name; // "" for the disk-only files
    DiskFolder folder;
};

struct DiskFile {
    const char* file;
    DiskKind kind;
    int section; // index into DiskSections
};

// In the order setup adds them to its copy list.
extern const DiskSection DiskSections[];
extern const int DiskSectionCount;
extern const DiskFile DiskFiles[];
extern const int DiskFileCount;

inline constexpr const char* DISK_SETUP_INF = "Setup.inf";
inline constexpr const char* DISK_DRIVER_INF = "QL.INF";
inline constexpr const char* DISK_HARDWARE_KEY = "*QLJXT";
inline constexpr const char* DISK_DISPLAY_NODE = "QL";
inline constexpr const char* DISK_GROUP = "Quillon";
inline constexpr const char* DISK_PCI_ID = "PCI\\VEN_5333&DEV_5631";
inline constexpr const char* DISK_PROPS_CLSID = QLPROPS_CLSID;
inline constexpr const char* DISK_PAGES3D_CLSID = kArvnpageClsid;

// The folder a file of the table goes to; DISK_ONLY for files not in a section.
DiskFolder DiskFolderOf(const DiskFile& file);

// Every section with the files of the table; or only those onDisk says the disk carries.
std::string DiskSetupInfText();
std::string DiskSetupInfText(const std::function<bool(const DiskFile&)>& onDisk);
std::string DiskDriverInfText();
std::string DiskRegistryFileText();

// Writes the disk into a host folder (made when missing): the texts, and the image of every
// file whose image is registered; its "Setup.inf" lists only the files written. Empty on success, else the reason.
std::string WriteDisk(const std::filesystem::path& dir);
