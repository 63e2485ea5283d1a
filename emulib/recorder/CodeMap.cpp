/*
 * Translates a result code of the emulator library into a facility code through a fixed table of
 * exact pairs, so a code without a row comes back as kNoText rather than unchanged.
 */
#include "recorder/CodeMap.h"

#include <iterator>

#include "recorder/FacilityCode.h"

namespace recorder {

namespace {

struct CodePair {
    uint32_t emulator;
    uint32_t facility;
};

// 0x0103011C becomes a warning on the way; 0x01030134 becomes a plain code.
constexpr CodePair kCodeMap[] = {
    {0x00000000, 0x00000000}, {0x01000000, 0x00000100}, {0x01010D00, 0x00030001}, {0x0103011C, 0x1003011C},
    {0x01030127, 0x10040539}, {0x01030128, 0x10040540}, {0x01030134, 0x00040541}, {0x01030400, 0x00030400},
    {0x01030401, 0x00030401}, {0x01030402, 0x00030402}, {0x01030406, 0x00030406}, {0x01030408, 0x00030408},
    {0x01030409, 0x00040520}, {0x0103070E, 0x0003070E}, {0x01030711, 0x0003070F}, {0x02000000, 0x00040000},
    {0x02000100, 0x00040100}, {0x02000104, 0x00040102}, {0x02000201, 0x00040200}, {0x02000203, 0x00040201},
    {0x02000204, 0x00040202}, {0x0200020A, 0x00040204}, {0x03000001, 0x03000001}, {0x03000003, 0x03000003},
    {0x03000004, 0x03000004}, {0x03000010, 0x03000010}, {0x03000011, 0x03000011}, {0x03000300, 0x03000308},
    {0x03000301, 0x03000309}, {0x04000001, 0x03FFFF01}, {0x7F000000, 0x0F000000}, {0x80000003, 0x00040307},
};

}  // namespace

uint32_t KtwQyn_MapEmulatorCode(uint32_t emulatorCode)
{
    // The first match wins and a miss walks the whole table, so the rows need no particular order:
    // 0x01030409 gives 0x00040520, while 0x01030403 has no row and gives 0x0FFFFFFF.
    for (const CodePair& pair : kCodeMap) {
        if (pair.emulator == emulatorCode) {
            return pair.facility;
        }
    }
    return ktw::kNoText;
}

}  // namespace recorder
