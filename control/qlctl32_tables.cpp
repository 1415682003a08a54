// QLCTL32's tables: the boards that the maker's display drivers report and the boards with a
// video capture option. The product's own board is "JXT"; the other models are the earlier
// boards, keyed as their drivers name them.
#include "control/qlctl32.h"

// clang-format off
const QlBoardRow QlBoardTable[QL_BOARD_ROWS + 1] = {
    {"Vega", "SC15026", 1, 0x00},        {"Vega Plus", "Bt485", 1, 0x00},       {"PrimaT64", "Bt485", 1, 0x02},
    {"Vega 2", "S3 SDAC", 1, 0x02},      {"Orion", "TVP3025", 1, 0x04},         {"Orion Pro", "TVP3026", 1, 0x04},
    {"Lyra", "Bt485", 1, 0x12},          {"Lyra VL", "SC15026", 1, 0x12},       {"Lyra PCI", "Bt485", 1, 0x14},
    {"Lyra 2", "TVP3025", 1, 0x14},      {"Altair", "TVP3026", 1, 0x15},        {"Altair Pro", "RGB524", 1, 0x15},
    {"Deneb", "Internal", 1, 0x30},      {"Deneb Plus", "Internal", 1, 0x30},   {"Rigel", "S3 SDAC", 1, 0x00},
    {"Rigel VL", "S3 SDAC", 1, 0x12},    {"Rigel PCI", "S3 SDAC", 1, 0x14},     {"T64", "TVP3025", 1, 0x15},
    {"T64 Pro", "TVP3026", 1, 0x00},     {"Mira", "RGB524", 1, 0x02},           {"Mira Pro", "RGB524", 1, 0x04},
    {"Sirius", "Internal", 1, 0x00},     {"Sirius DX", "Bt485", 1, 0x30},       {"Sirius MX", "SC15026", 1, 0x14},
    {"Capella", "RGB514", 2, 0x00},      {"Capella Pro", "RGB525", 2, 0x00},    {"Capella VR", "Bt485", 2, 0x02},
    {"Capella 2", "RGB514", 2, 0x02},
    {"Castor", "ATT20C408", 3, 0x15},
    {"Pollux", "Internal", 4, 0x00},     {"Pollux Plus", "Internal", 4, 0x00},  {"Pollux 2", "Internal", 4, 0x00},
    {"Spica", "Bt485", 5, 0x00},
    {"JXT", "RGB525", 6, 0x00},
    {"Vela", "Internal", 7, 0x00},       {"Vela 2", "Internal", 7, 0x00},
    {nullptr, nullptr, 0, 0},
};

const QlCaptureRow QlCaptureTable[QL_CAPTURE_ROWS] = {
    {"Quill Driver JXT", "qljxth32.dll", "Quill JXT Video Capture Driver"},
    {"Quillon Orion Pro", "orpvth32.dll", "Orion Pro Video Capture Driver"},
    {"Quillon Capella VR", "capvth32.dll", "Capella VR Video Capture Driver"},
};
// clang-format on
