// The lines the programs added to the run's record after a point, for tests of the cursor tool.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/process.h"

namespace prik_testing {

// The record's lines from line `from` on that hold text, whole (with their time).
inline std::vector<std::string> RecordSince(size_t from, const std::string& text)
{
    std::vector<std::string> lines;
    const std::vector<std::string>& record = win32::ProcessRecord();
    for (size_t i = from; i < record.size(); ++i)
        if (record[i].find(text) != std::string::npos)
            lines.push_back(record[i]);
    return lines;
}

} // namespace prik_testing
