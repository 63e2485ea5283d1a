#include "memory/InstRows.h"

#include "base/QMXVeskaORV2.h"

// This file alone defines the exported table, as the rows record the
// host's declaration lays out.
namespace {

constexpr uint32_t kRecords = kInstRecords;
constexpr uint32_t kEndMark = 0xFFFFFFFF;
// Short names keep the rows readable.
constexpr uint32_t kBranch = inst::kAttrBranch, kConditional = inst::kAttrConditional, kCall = inst::kAttrCall,
                   kReturn = inst::kAttrReturn, kBreak = inst::kAttrBreak;


// The patterns this library knows; more specific ones come first. The rows
// after the end mark are end marks too.
constexpr uint32_t kKnown[][8] = {
    {0x00000000, 0xFF000000, 1, kBreak, 0, 0, 0, 0},
    {0x01000000, 0xFF000000, 1, kBreak, 0, 0, 0, 0},
    {0x02000000, 0xFF000000, 1, kReturn, 0, 0, 0, 0},
    {0x04000000, 0xFF000000, 4, kBranch, 0x00FFFFFF, 8, 0, 0},
    {0x05000000, 0xFF000000, 4, kCall, 0x00FFFFFF, 8, 0, 0},
    {0x08000000, 0xF8000000, 1, kBranch, 0x07000000, 5, 24, 0},
    {0x10000000, 0xF8000000, 1, kConditional, 0x07000000, 5, 24, 0},
    {0x18000000, 0xF8000000, 1, kConditional, 0x07000000, 5, 24, 0},
    {0x2E000000, 0xFF000000, 2, kBranch, 0x00FF0000, 8, 16, 0},
    {0x20000000, 0xF0000000, 2, kConditional, 0x00FF0000, 8, 16, 0},
    {0x38000000, 0xFF000000, 3, kBranch, 0x00FFFF00, 8, 8, 0},
    {0x39000000, 0xFF000000, 3, kCall, 0x00FFFF00, 8, 8, 0},
    {0x3A000000, 0xFF000000, 3, kConditional, 0x00FFFF00, 8, 8, 0},
    {0x3B000000, 0xFF000000, 3, kConditional, 0x00FFFF00, 8, 8, 0},
    {0x7F940000, 0xFFFF0000, 2, kReturn, 0, 0, 0, 0},
    {0x7F950000, 0xFFFF0000, 2, kReturn, 0, 0, 0, 0},
    {0x7F000000, 0xFFF00000, 2, kBranch, 0, 0, 0, 0},
    {0x7F400000, 0xFFF00000, 2, kBranch, 0, 0, 0, 0},
    {0x7F100000, 0xFFF00000, 2, kCall, 0, 0, 0, 0},
    {0x7F500000, 0xFFF00000, 2, kCall, 0, 0, 0, 0},
};

struct Table {
    uint32_t rows[kRecords][8];
};

constexpr Table Build()
{
    Table t{};
    constexpr uint32_t known = sizeof(kKnown) / sizeof(kKnown[0]);
    for (uint32_t i = 0; i < kRecords; ++i) {
        for (uint32_t w = 0; w < 8; ++w) {
            t.rows[i][w] = i < known ? kKnown[i][w] : (w == 0 ? kEndMark : 0);
        }
    }
    return t;
}


}  // namespace

extern "C" QMX_EXPORT_DATA const Table tblORV_INST_CMD = Build();

const uint32_t (*GetINSTCMDPtr())[8] { return tblORV_INST_CMD.rows; }
