/*
 * Builds two tables from the register lists in registers.h and answers name queries against them
 * with linear scans, where the first matching row wins. kTags holds one row per single register or
 * numbered bank, and kControls holds one row per control register. TagName and TagByName spell
 * bank members the same way. Values the tables do not know print as hex.
 */
#include "platform/board/registers.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace board {

namespace {

// Tags in [tag, tag + count) belong to this row. count is 1 for a single register.
struct TagEntry {
    uint32_t tag;
    uint32_t count;
    std::string_view name;
};

constexpr TagEntry kTags[] = {
#define ARVN_TAG_ROW(tag, name) {tag, 1, #name},
#define ARVN_TAG_RANGE_ROW(tag, count, name) {tag, count, #name},
    ARVN_CORE_REGISTERS(ARVN_TAG_ROW, ARVN_TAG_RANGE_ROW)
#undef ARVN_TAG_ROW
#undef ARVN_TAG_RANGE_ROW
};

struct ControlEntry {
    uint32_t offset;
    std::string_view name;
};

constexpr ControlEntry kControls[] = {
#define ARVN_CONTROL_ROW(offset, name) {offset, #name},
    ARVN_CONTROL_REGISTERS(ARVN_CONTROL_ROW)
#undef ARVN_CONTROL_ROW
};

// Tag 0x043 falls in StipplePatternRow (0x040, count 8). A gap such as 0x035 gives null.
const TagEntry* FindTag(uint32_t tag)
{
    for (const TagEntry& e : kTags)
        if (tag >= e.tag && tag < e.tag + e.count)
            return &e;
    return nullptr;
}

std::string HexName(const char* prefix, uint32_t value, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s0x%0*x", prefix, digits, value);
    return buf;
}

} // namespace

std::string TagName(uint32_t tag)
{
    const TagEntry* e = FindTag(tag);
    if (!e)
        return HexName("tag ", tag, 3);
    // A bank member gets its index: 0x043 becomes "StipplePatternRow3", and 0x213 becomes
    // "FixedVertexBank1+3".
    std::string name(e->name);
    if (e->count > 1) {
        // Banks already numbered in their name ("FixedVertexBank1") count their members with "+".
        if (name.back() >= '0' && name.back() <= '9')
            name += '+';
        name += std::to_string(tag - e->tag);
    }
    return name;
}

bool TagIsNamed(uint32_t tag) { return FindTag(tag) != nullptr; }

// Exact offsets are tried over the whole table first, so a listed offset is never named as a Delta
// copy. Delta names exist only for registers below 0x800, so 0x0830 gives "Delta DmaCount".
std::string ControlRegisterName(uint32_t offset)
{
    for (const ControlEntry& e : kControls)
        if (e.offset == offset)
            return std::string(e.name);
    for (const ControlEntry& e : kControls)
        if (e.offset < 0x800 && e.offset + kDeltaControlOffset == offset)
            return "Delta " + std::string(e.name);
    return HexName("offset ", offset, 4);
}

// Delta copies answer false here, even though ControlRegisterName names them.
bool IsControlRegister(uint32_t offset)
{
    for (const ControlEntry& e : kControls)
        if (e.offset == offset)
            return true;
    return false;
}

// Only kTags is searched. "TextureBaseTX11" gives 0x0ab. "TextureBaseTX12" fails the count check.
// "FixedVertexBank13" is rejected because it lacks the '+'.
bool TagByName(const std::string& name, uint32_t& tag)
{
    for (const TagEntry& e : kTags) {
        if (e.count == 1 && name == e.name) {
            tag = e.tag;
            return true;
        }
        if (e.count > 1 && name.size() > e.name.size() && name.compare(0, e.name.size(), e.name) == 0) {
            std::string rest = name.substr(e.name.size());
            if (e.name.back() >= '0' && e.name.back() <= '9') {
                if (rest[0] != '+')
                    continue;
                rest.erase(0, 1);
            }
            if (rest.empty())
                continue;
            // Digits only, so stoul never sees a sign, a space or trailing text.
            if (rest.find_first_not_of("0123456789") != std::string::npos)
                continue;
            uint32_t index = uint32_t(std::stoul(rest));
            // The index is kept below count so that a name never reaches into the next bank.
            if (index < e.count) {
                tag = e.tag + index;
                return true;
            }
        }
    }
    return false;
}

} // namespace board
