/*
 * Maps Windows paths on drive C: onto a host folder, the root, and keeps each root's facts
 * (language, machine, DPI, user, board, devices) in an ini file under the root's state folder. The
 * first use of a root reads its facts, applies them to the ANSI code page and the simulated
 * machine, and creates the folder skeleton; later calls reuse that until SetWindowsRoot or
 * SetRootFacts changes it. Lookups match existing host entries ignoring case and convert names
 * between the root's code page and UTF-8. RootHold allows one run at a time on a root through a
 * file lock.
 */
#include "platform/win32/winroot.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/win32/ansi.h"
#include "platform/win32/profile.h"
#include "platform/win32/sysinfo.h"

namespace win32 {

namespace {

namespace fs = std::filesystem;

// Recursive because CurrentRootFacts holds the lock while PreparedRoot takes it again.
std::recursive_mutex rootLock;
fs::path chosenRoot;
fs::path preparedRoot; // the root whose facts are applied and whose skeleton is known to exist
RootFacts preparedFacts;

constexpr const char* kStateFolder = "<stand-ins>";
constexpr const char* kFactsFile = "facts.ini";
constexpr const char* kLockFile = "run.lock";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }


// Bytes that do not convert from ANSI to UTF-8 are used as they stand.
fs::path HostName(std::string_view ansi)
{
    const auto utf8 = AnsiToUtf8(ansi);
    return fs::path(utf8 ? *utf8 : std::string(ansi));
}

const char* LanguageName(Language l) { return l == Language::Japanese ? "ja" : "en"; }
const char* MachineName(MachineKind m) { return m == MachineKind::Pc98 ? "pc98" : "at"; }

RootFacts ReadFacts(const fs::path& root)
{
    const fs::path file = root / kStateFolder / kFactsFile;
    RootFacts facts;
    // A root without a facts file gets default facts, which PreparedRoot then applies.
    if (!fs::exists(file))
        return facts;
    auto get = [&](const char* key) { return ReadProfileValue(file, "Root", key).value_or(""); };
    const std::string language = get("Language"), machine = get("Machine"), dpi = get("DPI");
    // Any other value throws instead of being replaced by a default.
    if ((language != "en" && language != "ja") || (machine != "at" && machine != "pc98") ||
        (dpi != "96" && dpi != "120"))
        throw std::runtime_error(file.string() + ": the root's facts are damaged");
    facts.language = language == "ja" ? Language::Japanese : Language::English;
    facts.machine = machine == "pc98" ? MachineKind::Pc98 : MachineKind::PcAt;
    facts.dpi = static_cast<unsigned>(std::stoul(dpi));
    facts.user = get("User");
    facts.board = get("Board");
    // Devices keep the order in which ReadProfileKeys returns their keys; the key names themselves
    // are dropped.
    for (const std::string& key : ReadProfileKeys(file, "Devices"))
        facts.devices.push_back(ReadProfileValue(file, "Devices", key).value_or(""));
    return facts;
}

void WriteFacts(const fs::path& root, const RootFacts& facts)
{
    const fs::path file = root / kStateFolder / kFactsFile;
    std::string text = "[Root]\r\nLanguage=" + std::string(LanguageName(facts.language)) +
                       "\r\nMachine=" + MachineName(facts.machine) + "\r\nUser=" + facts.user +
                       "\r\nDPI=" + std::to_string(facts.dpi) + "\r\nBoard=" + facts.board + "\r\n\r\n[Devices]\r\n";
    for (size_t i = 0; i < facts.devices.size(); ++i)
        text += "Device" + std::to_string(i) + "=" + facts.devices[i] + "\r\n";
    // The whole file is truncated and rewritten; a failed write or flush throws.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush())
        throw std::runtime_error(file.string() + ": cannot write the root's facts");
}

void ApplyFacts(const RootFacts& facts)
{
    SetAnsiCodePage(facts.language == Language::Japanese ? CodePage::Japanese : CodePage::Western);
    // Starts from the current simulated machine, so only the language id and the three BIOS words
    // change: 0x0411 for Japanese, 0x0409 otherwise.
    SimulatedMachine machine = CurrentSimulatedMachine();
    machine.languageId = facts.language == Language::Japanese ? 0x0411 : 0x0409;
    const SimulatedMachine& kind = facts.machine == MachineKind::Pc98 ? kPc98Machine : kDefaultMachine;
    machine.biosWord80 = kind.biosWord80;
    machine.biosWord82 = kind.biosWord82;
    machine.wordFD802 = kind.wordFD802;
    SetSimulatedMachine(machine);
}

void Touch(const fs::path& file)
{
    if (!fs::exists(file))
        std::ofstream{file};
}

void MakeSkeleton(const fs::path& root, const RootFacts& facts)
{
    const fs::path windows = root / "Windows";
    for (const char* folder : {"System", "Inf/Other", "Cursors", "Temp"})
        fs::create_directories(windows / folder);
    fs::create_directories(root / kStateFolder);
    for (const char* ini : {"system.ini", "win.ini", "control.ini"})
        Touch(windows / ini);
    std::vector<fs::path> bases{windows};
    if (!facts.user.empty())
        bases.push_back(windows / "Profiles" / HostName(facts.user));
    const ShellFolderNames names = ShellFolders(facts.language);
    for (const fs::path& base : bases)
        for (const std::string* folder : {&names.desktop, &names.startup}) {
            fs::path host = base;
            for (std::string_view part : SplitAnsiPath(*folder))
                host /= HostName(part);
            fs::create_directories(host);
        }
}

fs::path ChosenRoot()
{
    // An explicit SetWindowsRoot wins over the environment variable; a relative value becomes
    // absolute against the current directory at each call.
    fs::path root = chosenRoot;
    if (root.empty()) {
        const char* env = std::getenv("ARVN_WINROOT");
        if (env)
            root = env;
    }
    if (root.empty())
        throw std::runtime_error("no Windows root: call win32::SetWindowsRoot or set ARVN_WINROOT");
    return fs::absolute(root);
}

// Prepares the root (facts applied, skeleton made) when it is not the prepared one yet.
fs::path PreparedRoot()
{
    std::lock_guard guard(rootLock);
    const fs::path root = ChosenRoot();
    // The facts are applied and the skeleton made once per root, until SetWindowsRoot clears
    // preparedRoot.
    if (root != preparedRoot) {
        const RootFacts facts = ReadFacts(root);
        ApplyFacts(facts);
        MakeSkeleton(root, facts);
        preparedRoot = root;
        preparedFacts = facts;
    }
    return root;
}

// The host entry in dir whose ANSI name matches ignoring case, or an empty path.
fs::path FindEntry(const fs::path& dir, std::string_view name)
{
    std::error_code ec;
    // An error opening or stepping the directory ends the search, so a missing folder gives an
    // empty path.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Names that cannot be converted to ANSI are skipped; when several differ only in case,
        // the first in directory order wins.
        const auto ansi = Utf8ToAnsi(it->path().filename().string());
        if (ansi && AnsiEqualNoCase(*ansi, name))
            return it->path();
    }
    return {};
}

UINT CopyPath(std::string_view path, char* buffer, UINT size)
{
    // When the buffer is null or too small, nothing is copied and the needed size with the
    // terminating zero comes back. For "C:\WINDOWS" (10 characters) a size of 10 gives 11; a size
    // of 11 copies it and gives 10.
    if (!buffer || size <= path.size())
        return static_cast<UINT>(path.size() + 1);
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    return static_cast<UINT>(path.size());
}

} // namespace

void SetWindowsRoot(const fs::path& root)
{
    std::lock_guard guard(rootLock);
    chosenRoot = root;
    // The next use re-reads and re-applies the facts even when the path is the same.
    preparedRoot.clear();
}

fs::path WindowsRoot() { return PreparedRoot(); }

RootFacts CurrentRootFacts()
{
    std::lock_guard guard(rootLock);
    PreparedRoot();
    return preparedFacts;
}

void SetRootFacts(const RootFacts& facts)
{
    std::lock_guard guard(rootLock);
    const fs::path root = ChosenRoot(); // not prepared first: a fresh root gets only these facts' folders
    fs::create_directories(root / kStateFolder);
    WriteFacts(root, facts);
    ApplyFacts(facts);
    MakeSkeleton(root, facts);
    // The root is marked prepared, so the next PreparedRoot does not read the file back.
    preparedRoot = root;
    preparedFacts = facts;
}

fs::path WindowsDir() { return WindowsRoot() / "Windows"; }
fs::path SystemDir() { return WindowsDir() / "System"; }
fs::path InfDir() { return WindowsDir() / "Inf"; }
fs::path SystemIniPath() { return WindowsDir() / "system.ini"; }
fs::path WinIniPath() { return WindowsDir() / "win.ini"; }
fs::path RegistryFilePath() { return WindowsDir() / "system.reg"; }
fs::path StateDir() { return WindowsRoot() / kStateFolder; }

ShellFolderNames ShellFolders(Language language)
{
    if (language == Language::Japanese) // half-width katakana, one byte each in code page 932
        return {"\xC3\xDE\xBD\xB8\xC4\xAF\xCC\xDF\\", "\xBD\xC0\xB0\xC4 \xD2\xC6\xAD\xB0\\\xCC\xDF\xDB\xB8\xDE\xD7\xD1\\",
                "\xBD\xC0\xB0\xC4 \xD2\xC6\xAD\xB0\\\xCC\xDF\xDB\xB8\xDE\xD7\xD1\\\xBD\xC0\xB0\xC4\xB1\xAF\xCC\xDF\\"};
    return {"Desktop\\", "Start Menu\\Programs\\", "Start Menu\\Programs\\StartUp\\"};
}

HostPath MapWindowsPath(std::string_view windowsPath)
{
    // Builds a failed HostPath with the Windows error code and a message that shows the path in
    // UTF-8 when it converts.
    auto refuse = [&](DWORD code, std::string_view why) {
        const auto shown = AnsiToUtf8(windowsPath);
        return HostPath{{}, "\"" + (shown ? *shown : std::string(windowsPath)) + "\": " + std::string(why), code};
    };
    std::string_view rest = windowsPath;
    // Only C:\... and \... are taken. Drive-relative, network and relative forms are refused.
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'c' && rest[0] != 'C')
            return refuse(ERROR_PATH_NOT_FOUND, "only drive C: exists");
        rest.remove_prefix(2);
        if (rest.empty() || !IsSeparator(rest.front()))
            return refuse(ERROR_PATH_NOT_FOUND, "a path relative to the drive's current folder is not supported");
    } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
        return refuse(ERROR_BAD_NETPATH, "network paths are not supported");
    } else if (rest.empty() || !IsSeparator(rest.front())) {
        return refuse(ERROR_PATH_NOT_FOUND, "relative paths are not supported");
    }

    std::vector<std::string_view> parts;
    for (std::string_view part : SplitAnsiPath(rest)) {
        if (part == ".")
            continue;
        // ".." drops the last kept part; for C:\Windows\..\..\x the second one finds nothing left,
        // so the path is refused.
        if (part == "..") {
            if (parts.empty())
                return refuse(ERROR_PATH_NOT_FOUND, "the path leaves the root of drive C:");
            parts.pop_back();
            continue;
        }
        if (!IsWindowsName(part))
            return refuse(ERROR_INVALID_NAME, "a name holds a character Windows does not allow");
        // Trailing dots and blanks are dropped, so "readme.txt. " names readme.txt.
        while (!part.empty() && (part.back() == '.' || part.back() == ' '))
            part.remove_suffix(1);
        if (part.empty())
            return refuse(ERROR_INVALID_NAME, "a name is only dots or blanks");
        parts.push_back(part);
    }

    fs::path host = WindowsRoot();
    bool onHost = true;
    // Parts match existing host entries ignoring case until one is missing. From then on onHost
    // stays false and the rest are appended as converted names, so a new file keeps the case it
    // was given.
    for (std::string_view part : parts) {
        fs::path existing = onHost ? FindEntry(host, part) : fs::path{};
        onHost = !existing.empty();
        if (onHost) {
            host = existing;
            continue;
        }
        const auto utf8 = AnsiToUtf8(part);
        if (!utf8)
            return refuse(ERROR_INVALID_NAME, "a name is not text of the root's code page");
        host /= *utf8;
    }
    return HostPath{host, {}, 0};
}

// The state folder's name has a character Windows forbids, so no Windows path reaches it.
bool IsWindowsName(std::string_view name)
{
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsDBCSLeadByte(c))
            ++i;
        else if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr)
            return false;
    }
    return !name.empty();
}

std::optional<std::string> WindowsPathOf(const fs::path& host)
{
    // Lexical only. A host path outside the root gives a leading "..", or an empty path when the
    // two cannot be related; both give nullopt.
    const fs::path relative = host.lexically_relative(WindowsRoot());
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    std::string out = "C:";
    for (const fs::path& part : relative) {
        if (part == ".")
            continue;
        const auto ansi = Utf8ToAnsi(part.string());
        if (!ansi)
            return std::nullopt;
        out += "\\" + *ansi;
    }
    // The root itself leaves only ".", which is skipped above, so it maps to C:\.
    return out == "C:" ? "C:\\" : out;
}

FileResult RegistryLoadFromRoot()
{
    const fs::path file = RegistryFilePath();
    FileResult result;
    if (fs::exists(file))
        result = TheRegistry().Load(file, LoadMode::Replace);
    else
        TheRegistry().Clear();
    // A failed load is returned before HKEY_DYN_DATA is rebuilt.
    if (!result)
        return result;
    // HKEY_DYN_DATA is never in the file: Windows rebuilds it from the devices at every start.
    RegDeleteKey(HKEY_DYN_DATA, "Config Manager");
    const RootFacts facts = CurrentRootFacts();
    for (size_t i = 0; i < facts.devices.size(); ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "Config Manager\\Enum\\%08zX", i + 1);
        HKEY key{};
        // A key that cannot be made is skipped; the other devices still get theirs.
        if (RegCreateKey(HKEY_DYN_DATA, name, &key) != ERROR_SUCCESS)
            continue;
        const std::string& hardwareKey = facts.devices[i];
        RegSetValueEx(key, "HardWareKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(hardwareKey.c_str()),
                      static_cast<DWORD>(hardwareKey.size() + 1));
        RegCloseKey(key);
    }
    return {};
}

FileResult RegistrySaveToRoot() { return TheRegistry().Save(RegistryFilePath()); }

std::optional<RootHold> RootHold::Take(const fs::path& root, std::string* why)
{
    std::error_code ec;
    // Errors making the folder are ignored here, because the open below reports them.
    fs::create_directories(root / kStateFolder, ec);
    const fs::path file = root / kStateFolder / kLockFile;
    // O_CLOEXEC keeps programs started through exec from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why)
            *why = file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The exclusive lock is non-blocking, so a second run on the same root fails at once instead
    // of waiting; the lock lasts while the descriptor stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (why)
            *why = root.string() + ": the root is held by another run";
        return std::nullopt;
    }
    return RootHold(fd);
}

// The moved-from hold gets -1, so only one destructor closes the descriptor and releases the lock.
RootHold::RootHold(RootHold&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RootHold::~RootHold()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The program sees these fixed names whatever the host root is; the temp path's trailing backslash
// is copied and counted.
UINT GetWindowsDirectory(char* buffer, UINT size) { return CopyPath("C:\\WINDOWS", buffer, size); }
UINT GetSystemDirectory(char* buffer, UINT size) { return CopyPath("C:\\WINDOWS\\SYSTEM", buffer, size); }
DWORD GetTempPath(DWORD size, char* buffer) { return CopyPath("C:\\WINDOWS\\TEMP\\", buffer, size); }

} // namespace win32
