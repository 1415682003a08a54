/*
 * Turns a module's version data into a small text file and back, and serves it through the
 * version-info calls. ImageFileText writes the magic line, then module=, translation= and one
 * key=value line per string, each ended by CRLF; ReadImageFile parses that into an ImageFile. The
 * version calls map the Windows path, read the file and rebuild a binary block on every call.
 * GetFileVersionInfoSize gives the block's length and GetFileVersionInfo copies it into the
 * caller's buffer. VerQueryValue then reads that buffer, handing back pointers into it.
 */
#include "platform/win32/image.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/ansi.h"
#include "platform/win32/winroot.h"

namespace win32 {

namespace {

constexpr std::string_view kMagic = "ARVN-IMAGE 1";
constexpr DWORD kBlockMagic = 0x4E495653; // "SVIN"

// Version block as GetFileVersionInfo hands it out: magic, total size, translation, then
// key NUL value NUL pairs, ended by an empty key.
struct BlockHeader {
    DWORD magic;
    DWORD size;
    DWORD translation;
};

std::string Block(const ImageFile& image)
{
    std::string pairs;
    for (const auto& [key, value] : image.strings)
        pairs += key + '\0' + value + '\0';
    pairs += '\0';
    // The language goes in the low 16 bits and the code page in the high: language 0x0409 with
    // code page 0x04E4 gives 0x04E40409. The size counts the header and all pairs, including the
    // final NUL.
    BlockHeader header{kBlockMagic, static_cast<DWORD>(sizeof(BlockHeader) + pairs.size()),
                       DWORD(image.language) | DWORD(image.codePage) << 16};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + pairs;
}

std::optional<std::string> VersionBlockOf(const char* path)
{
    // Each failure sets the last error, so the version calls can simply return 0.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    const HostPath host = MapWindowsPath(path);
    if (!host) {
        SetLastError(host.code);
        return std::nullopt;
    }
    DWORD error = 0;
    const auto image = ReadImageFile(host.path, &error);
    if (!image) {
        SetLastError(error);
        return std::nullopt;
    }
    return Block(*image);
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::string ImageFileText(const ModuleImage& image)
{
    std::ostringstream text;
    text << kMagic << "\r\nmodule=" << image.fileName << "\r\n";
    // An image without version data still gets a translation line, which ReadImageFile requires.
    const ImageVersion none{0x0409, 0x04E4, {}};
    const ImageVersion& version = image.version ? *image.version : none;
    char translation[16];
    std::snprintf(translation, sizeof translation, "%04X %04X", version.language, version.codePage);
    text << "translation=" << translation << "\r\n";
    for (const VersionString& s : version.strings) {
        const auto ansi = Utf8ToAnsi(s.value);
        // Values are written in the ANSI code page; one that cannot be converted goes out as its
        // UTF-8 bytes.
        text << s.key << "=" << (ansi ? *ansi : std::string(s.value)) << "\r\n";
    }
    return text.str();
}

bool InstallImageFile(const ModuleImage& image, std::string_view windowsPath)
{
    const HostPath host = MapWindowsPath(windowsPath);
    if (!host) {
        SetLastError(host.code);
        return false;
    }
    std::error_code ec;
    // The error code is only collected here; a folder that cannot be made makes the open fail
    // below, which is reported as ERROR_ACCESS_DENIED.
    std::filesystem::create_directories(host.path.parent_path(), ec);
    std::ofstream out(host.path, std::ios::binary | std::ios::trunc);
    if (!(out << ImageFileText(image)) || !out.flush()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

std::optional<ImageFile> ReadImageFile(const std::filesystem::path& host, DWORD* error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(host, ec)) {
        *error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    std::ifstream in(host, std::ios::binary);
    std::string line;
    auto next = [&] {
        if (!std::getline(in, line))
            return false;
        // Stripping the '\r' lets CRLF lines written by ImageFileText compare equal to the magic
        // and keys.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    *error = ERROR_BAD_FORMAT;
    // From here on every failure reports ERROR_BAD_FORMAT; the code is cleared only on success.
    if (!next() || line != kMagic)
        return std::nullopt;
    ImageFile image;
    bool translated = false;
    while (next()) {
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        // Blank lines are skipped, but a line with no '=' or with an empty key rejects the whole
        // file.
        if (eq == std::string::npos || eq == 0)
            return std::nullopt;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "module") {
            image.module = value;
        } else if (key == "translation") {
            unsigned language = 0, codePage = 0;
            char end = 0;
            // The %c must match nothing: "0409 04E4" scans 2 fields, while trailing text scans 3
            // and rejects the file.
            if (std::sscanf(value.c_str(), "%4x %4x%c", &language, &codePage, &end) != 2)
                return std::nullopt;
            image.language = static_cast<WORD>(language);
            image.codePage = static_cast<WORD>(codePage);
            translated = true;
        } else {
            // Other keys are kept in file order, duplicates included, so VerQueryValue finds the
            // first.
            image.strings.emplace_back(key, value);
        }
    }
    // A module line and a translation line are both required.
    if (image.module.empty() || !translated)
        return std::nullopt;
    *error = 0;
    return image;
}

DWORD GetFileVersionInfoSize(const char* path, DWORD* handle)
{
    if (handle)
        *handle = 0;
    const auto block = VersionBlockOf(path);
    // The whole block is built only to measure it; a failure gives 0 with the last error already
    // set.
    return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfo(const char* path, DWORD /*handle*/, DWORD size, void* data)
{
    const auto block = VersionBlockOf(path);
    if (!block)
        return 0;
    // The block is rebuilt here, so the buffer must hold at least the size GetFileVersionInfoSize
    // reported for the same file.
    if (!data || size < block->size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, block->data(), block->size());
    return 1;
}

BOOL VerQueryValue(const void* block, const char* subBlock, void** value, UINT* length)
{
    if (!block || !subBlock || !value || !length)
        return 0;
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    // At least one byte past the header is needed for the terminating empty key.
    if (header.magic != kBlockMagic || header.size < sizeof header + 1)
        return 0;
    auto* bytes = static_cast<char*>(const_cast<void*>(block));
    const std::string_view query(subBlock);
    // The translation query points at the header's packed DWORD, 4 bytes long.
    if (EqualNoCase(query, "\\VarFileInfo\\Translation")) {
        *value = bytes + offsetof(BlockHeader, translation);
        *length = sizeof(DWORD);
        return 1;
    }
    constexpr std::string_view kStrings = "\\StringFileInfo\\";
    // The query must be the prefix, eight hex digits, a backslash and the key, as in
    // \StringFileInfo\040904E4\FileVersion, compared without regard to case.
    if (query.size() < kStrings.size() + 9 || !EqualNoCase(query.substr(0, kStrings.size()), kStrings) ||
        query[kStrings.size() + 8] != '\\')
        return 0;
    char wanted[9];
    // The digits put the language first: a translation of 0x04E40409 gives "040904E4".
    std::snprintf(wanted, sizeof wanted, "%04X%04X", header.translation & 0xFFFF, header.translation >> 16);
    if (!EqualNoCase(query.substr(kStrings.size(), 8), wanted))
        return 0;
    const std::string_view key = query.substr(kStrings.size() + 9);
    // Pairs end at the empty key; every string lies inside the block's stated size.
    const std::string_view pairs(bytes + sizeof header, header.size - sizeof header);
    size_t at = 0;
    // A NUL where a key should start is the empty key that ends the pairs.
    while (at < pairs.size() && pairs[at] != '\0') {
        const size_t keyEnd = pairs.find('\0', at);
        // A value with no NUL inside the stated size stops the search with 0.
        const size_t valueEnd = keyEnd == std::string_view::npos ? keyEnd : pairs.find('\0', keyEnd + 1);
        if (valueEnd == std::string_view::npos)
            return 0;
        // On a match, value points into the caller's block and length counts the value's
        // terminating NUL, so "1.0" gives 4.
        if (EqualNoCase(pairs.substr(at, keyEnd - at), key)) {
            *value = bytes + sizeof header + keyEnd + 1;
            *length = static_cast<UINT>(valueEnd - keyEnd);
            return 1;
        }
        // The next key starts just past the value's NUL.
        at = valueEnd + 1;
    }
    return 0;
}

} // namespace win32
