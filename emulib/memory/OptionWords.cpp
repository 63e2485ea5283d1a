#include "memory/OptionWords.h"

#include <optional>

#include "base/QmxResult.h"
#include "memory/MramWrite.h"
#include "memory/SfrReg.h"

namespace {

uint32_t s_bBankSelChange = 0;

// The byte at a register's own address.
uint32_t ReadFirstByte(uint32_t address, uint8_t* value)
{
    uint8_t word[4] = {};
    if (uint32_t r = GetMcuSfrReg(address, 0, 4, word)) {
        return r;
    }
    *value = word[0];
    return qmx::kOk;
}

// The last value the list writes to a register byte, if it writes one.
std::optional<uint8_t> ListByte(uint32_t address)
{
    std::optional<uint8_t> value;
    for (const mram_dwnp_info_tag* n = GetMramDwnInfo(); n != nullptr; n = n->next) {
        if (address >= n->start && uint64_t(address) < uint64_t(n->start) + n->bytes) {
            value = n->data[address - n->start];
        }
    }
    return value;
}

}  // namespace

uint32_t CheckCahngeDUALSEL_BANKSEL()
{
    uint8_t dualSelect = 0;
    if (uint32_t r = ReadFirstByte(kDualSelect, &dualSelect)) {
        return r;
    }
    uint8_t bank = 0;
    if (uint32_t r = ReadFirstByte(dualSelect != 0 ? kBankSelDual : kBankSelSingle, &bank)) {
        return r;
    }
    const uint8_t newDualSelect = ListByte(kDualSelect).value_or(dualSelect);
    const std::optional<uint8_t> newBank = ListByte(newDualSelect != 0 ? kBankSelDual : kBankSelSingle);
    if (newBank && *newBank != bank) {
        s_bBankSelChange = 1;
    }
    return qmx::kOk;
}

uint32_t GetBankSelChangeState() { return s_bBankSelChange; }
void ClrBankmdBankselChaneFlg() { s_bBankSelChange = 0; }
