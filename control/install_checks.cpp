/*
 * Checks the shape of installation values read back from the registry before anything they name is
 * acted on. Each predicate accepts one form and refuses a folder separator, drive colon or ".."
 * wherever that form has none. QlDeviceKey also builds the Enum key path for an accepted id, and
 * QlProfileForm and QlDirectlyIn reuse QlPlainName for their last part. The functions share no
 * state and can be called in any order.
 */
#include "control/install_checks.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/ansi.h"
#include "platform/win32/setup_toolkit.h"
#include "platform/win32/winroot.h"

namespace {

// Any two adjacent dots anywhere count, so "a..b" is refused as well as a ".." part.
bool HasDotDot(const char* text) { return std::strstr(text, "..") != nullptr; }

} // namespace

bool QlsPlainName(const char* name)
{
    return name[0] && !std::strchr(name, '\\') && !std::strchr(name, '/') && !std::strchr(name, ':') &&
           !HasDotDot(name);
}

bool QlsSaneFolder(const char* folder)
{
    const size_t n = std::strlen(folder);
    // Needs more than three characters, with the drive colon and backslash at 1 and 2 and a
    // trailing backslash, so a drive root like "C:\" is refused; "C:\x\" is the shortest that
    // passes.
    return n > 3 && folder[1] == ':' && folder[2] == '\\' && folder[n - 1] == '\\' && !HasDotDot(folder) &&
           !std::strchr(folder, '/') && win32::IsValidPath(folder);
}

bool QlsDeviceKey(const char* id, char* key, size_t size)
{
    if (HasDotDot(id) || std::strchr(id, '/'))
        return false;
    const char* slash = std::strchr(id, '\\');
    int written = 0;
    if (id[0] == '*') {
        // A root-enumerated id is "*" and a name with no backslash; "*" alone fails.
        if (slash || !id[1])
            return false;
        written = std::snprintf(key, size, "Enum\\Root\\%s", id);
    } else {
        // Exactly one backslash with text on both sides: "PCI\VEN" passes, while "\x", "x\" and
        // "a\b\c" fail.
        if (!slash || slash == id || !slash[1] || std::strchr(slash + 1, '\\'))
            return false;
        written = std::snprintf(key, size, "Enum\\%s", id);
    }
    // snprintf returns the length it wanted, so a result that was cut (written >= size) is refused
    // rather than used.
    return written > 0 && size_t(written) < size;
}

bool QlsProfileForm(const char* profile)
{
    constexpr std::string_view kProfiles = "Profiles\\";
    const std::string_view p = profile;
    // The length test needs at least one character between "Profiles\" and the trailing backslash.
    if (p.size() <= kProfiles.size() + 1 || !win32::AnsiEqualNoCase(p.substr(0, kProfiles.size()), kProfiles) ||
        p.back() != '\\')
        return false;
    const std::string name(p.substr(kProfiles.size(), p.size() - kProfiles.size() - 1));
    return QlsPlainName(name.c_str()) && win32::IsWindowsName(name);
}

bool QlsClassIdForm(const char* text)
{
    const size_t n = std::strlen(text);
    // Dash positions are not checked: any mix of hex digits and dashes between the two braces
    // passes.
    if (n != 38 || text[0] != '{' || text[37] != '}')
        return false;
    for (size_t i = 1; i < 37; ++i)
        if (!(std::isxdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
            return false;
    return true;
}

bool QlsDirectlyIn(const char* path, const char* const* folders, int count)
{
    const char* slash = std::strrchr(path, '\\');
    if (!slash || !QlsPlainName(slash + 1))
        return false;
    // The folder keeps its trailing backslash to match entries that end with one; "C:\A\f.txt"
    // gives "C:\A\".
    const std::string_view folder(path, size_t(slash + 1 - path));
    for (int i = 0; i < count; ++i)
        if (folders[i][0] && win32::AnsiEqualNoCase(folder, folders[i]))
            return true;
    return false;
}
