// A display driver's answer to the mode-table request (driver function 1009, sub-code 0) from a
// test's own table: at most 256 entries written to the record's address, the whole count
// answered, 0 when the address does not hold 256 entries.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/qlctl32_records.h"
#include "platform/win32/memory.h"

namespace control_testing {

inline win32::DWORD AnswerModeTable(const std::vector<QlDriverMode>& table, win32::DWORD address)
{
    const size_t written = std::min<size_t>(table.size(), 256);
    const win32::ResolvedAddress r = win32::ResolveAddress(address, 256 * sizeof(QlDriverMode));
    if (!r)
        return 0;
    std::memcpy(r.bytes.data(), table.data(), written * sizeof(QlDriverMode));
    return static_cast<win32::DWORD>(table.size());
}

} // namespace control_testing
