/*
 * Saves the flash control registers of one group and later puts them back through a single
 * multi-area write. The order of the list from SavedRegisters ties the parts together: Save reads
 * in that order, the held values keep it, and RestoreEntries picks values by the matching index
 * enums. RestoreEntries then arranges them in the order of writing, with keys and unlock steps
 * added. Held values serve one restore at most, so a save has to come before each restore that is
 * to write anything.
 */
#include "firstgen/FlashRegs.h"

#include <array>
#include <vector>

#include "base/FirstGenFlashServices.h"
#include "mcu/McuRecords.h"
#include "memory/MemProt.h"
#include "memory/SfrReg.h"

namespace firstgen::flashregs {

namespace {

constexpr uint8_t kByte = 0, kWord = 1, kLong = 2;
constexpr uint32_t kPeEntryKey = 0xAA00, kPeEntryOpen = 0xAA01;
constexpr uint32_t kProtectKey = 0xA5;
constexpr uint32_t kPmcrUnlock = 0x12;

// Register indices of the ORVA1 and ORVB2 lists, shared where the names agree.
namespace a1 {
// These are positions in the list that SavedRegisters returns for ORVA1, and so in the saved
// values. List and enum must change together, or a value goes back to the wrong register.
enum : size_t { DFLCTL, FPMCR, FASR, FSARH, FCR, FEARH, FISR, FEXCR, FRESETR, FENTRYR, FSARL, FEARL, FWBH, FWBL };
constexpr uint32_t kFpr = 0x7FC0C0;
}  // namespace a1
namespace b2 {
enum : size_t {
    DFLCTL, FPMCR, FASR, FCR, FISR, FEXCR, FRESETR, FENTRYR, FSARH, FSARL, FEARH, FEARL, FWB0, FWB1, FWB2, FWB3
};
constexpr uint32_t kFpr = 0x7FC180;
}  // namespace b2
namespace c4 {
enum : size_t { FWEPROR, FCURAME, FPCKAR, FSUINITR, FENTRYR, FMATSELC, FPROTR, FSADDR };
constexpr uint32_t kCurameKey = 0xC400, kPckarKey = 0x1E00, kMatselcKey = 0x3B00, kProtrKey = 0x5500,
                   kSuinitrKey = 0x2D00;
}  // namespace c4

constexpr uint32_t kPeEntryKind5 = 0x7FFFB0, kPeEntry = 0x7FFFB2;

// The P/E mode entry, the protect key and the unlock sequence of FPMCR that
// open a restore of the ORVA1 and ORVB2 groups; then the saved values; then
// FPMCR locked again with its own value and the P/E mode left.
std::vector<Entry> KeyedRestore(const std::vector<Register>& regs, const std::vector<uint32_t>& saved,
                                size_t fentryr, size_t fpmcr, size_t dflctl, uint32_t fpr,
                                std::initializer_list<size_t> middle)
{
    // Takes address and access size from the register list, so that only the value differs between
    // the entries for one register.
    const auto at = [&](size_t i, uint32_t value) { return Entry{regs[i].address, regs[i].size, value}; };
    const uint32_t pmcr = saved[fpmcr] & 0xFF;
    // The order of the entries is the order of the writes. FPMCR takes its value, the complement
    // and the value again right after the protect key: 0x12, 0xED, 0x12.
    std::vector<Entry> e{at(fentryr, kPeEntryOpen), {fpr, kByte, kProtectKey}, at(fpmcr, kPmcrUnlock),
                         at(fpmcr, ~kPmcrUnlock & 0xFF), at(fpmcr, kPmcrUnlock)};
    for (size_t i : middle) {
        e.push_back(at(i, saved[i]));
    }
    // The second FPMCR sequence needs the protect key in front of it again. A saved value of 0x08
    // goes out as 0x08, 0xF7, 0x08.
    e.push_back({fpr, kByte, kProtectKey});
    for (uint32_t v : {pmcr, ~pmcr & 0xFF, pmcr}) {
        e.push_back(at(fpmcr, v));
    }
    e.push_back(at(dflctl, saved[dflctl]));
    // FENTRYR comes last because the writes before it need the P/E mode that the first entry
    // opened. The key fills the upper byte, so a saved 0x0000 is written as 0xAA00.
    e.push_back(at(fentryr, kPeEntryKey | saved[fentryr]));
    return e;
}

}  // namespace

bool GroupOfKind(uint32_t flashKind, Group* group)
{
    switch (flashKind) {
    case 1:
        *group = Group::ORVA1;
        return true;
    case 2:
    case 5:
        *group = Group::ORVB2;
        return true;
    case 3:
        *group = Group::ORVC4;
        return true;
    default:
        return false;
    }
}

std::vector<Register> SavedRegisters(Group group, uint32_t flashKind)
{
    switch (group) {
    case Group::ORVA1:
        return {{0x7FC090, kByte}, {0x7FFF80, kByte}, {0x7FFF81, kByte}, {0x7FFF84, kByte}, {0x7FFF85, kByte},
                {0x7FFF88, kByte}, {0x7FC0B6, kByte}, {0x7FC0B7, kByte}, {0x7FFF89, kByte}, {kPeEntry, kWord},
                {0x7FFF82, kWord}, {0x7FFF86, kWord}, {0x7FFF8E, kWord}, {0x7FFF8C, kWord}};
    case Group::ORVB2:
        // Kind 5 differs from kind 2 only in the address of FENTRYR. The list has 16 registers
        // either way, so the count cannot tell the two apart, and save and restore must be given
        // the same kind.
        return {{0x7FC090, kByte}, {0x7FC100, kByte}, {0x7FC104, kByte}, {0x7FC114, kByte},
                {0x7FC1D8, kByte}, {0x7FC1DC, kByte}, {0x7FC124, kByte},
                {flashKind == 5 ? kPeEntryKind5 : kPeEntry, kWord},
                {0x7FC110, kWord}, {0x7FC108, kWord}, {0x7FC120, kWord}, {0x7FC118, kWord},
                {0x7FC130, kWord}, {0x7FC138, kWord}, {0x7FC140, kWord}, {0x7FC144, kWord}};
    case Group::ORVC4:
        return {{0x8C296, kByte},  {0x7FE054, kWord}, {0x7FE0E4, kWord}, {0x7FE08C, kWord},
                {0x7FE084, kWord}, {0x7FE020, kWord}, {0x7FE088, kWord}, {0x7FE030, kLong}};
    }
    return {};
}

std::vector<Entry> RestoreEntries(Group group, uint32_t flashKind, const std::vector<uint32_t>& saved)
{
    const std::vector<Register> regs = SavedRegisters(group, flashKind);
    // The code below indexes the values without further checks, so a list of another length yields
    // no entries at all.
    if (saved.size() != regs.size()) {
        return {};
    }
    switch (group) {
    case Group::ORVA1:
        return KeyedRestore(regs, saved, a1::FENTRYR, a1::FPMCR, a1::DFLCTL, a1::kFpr,
                            {a1::FWBL, a1::FWBH, a1::FSARL, a1::FEARL, a1::FSARH, a1::FEARH, a1::FISR, a1::FASR,
                             a1::FCR, a1::FEXCR, a1::FRESETR});
    case Group::ORVB2:
        return KeyedRestore(regs, saved, b2::FENTRYR, b2::FPMCR, b2::DFLCTL, b2::kFpr,
                            {b2::FWB3, b2::FWB2, b2::FWB1, b2::FWB0, b2::FSARL, b2::FEARL, b2::FSARH, b2::FEARH,
                             b2::FISR, b2::FASR, b2::FCR, b2::FEXCR, b2::FRESETR});
    case Group::ORVC4: {
        // Here the second argument is a key to be ORed onto the saved value, not the value itself;
        // 0 stands for a register written without one. A saved FPROTR of 0x0001 goes out as
        // 0x5501.
        const auto at = [&](size_t i, uint32_t key) {
            return Entry{regs[i].address, regs[i].size, key | saved[i]};
        };
        return {at(c4::FSADDR, 0),
                at(c4::FCURAME, c4::kCurameKey),
                at(c4::FPCKAR, c4::kPckarKey),
                at(c4::FENTRYR, kPeEntryKey),
                at(c4::FMATSELC, c4::kMatselcKey),
                at(c4::FPROTR, c4::kProtrKey),
                at(c4::FWEPROR, 0),
                at(c4::FSUINITR, c4::kSuinitrKey)};
    }
    }
    return {};
}

namespace {

// The values of the last complete save per group. A save that fails part
// way leaves the group without values, so no restore writes stale ones
// (with their write keys) into the flash control unit.
struct Held {
    bool valid = false;
    std::vector<uint32_t> values;
};
std::array<Held, 3> s_held;

Held& HeldOf(Group g) { return s_held[size_t(g)]; }

uint32_t Save(Group group, uint32_t flashKind)
{
    Held& held = HeldOf(group);
    held = Held{};
    std::vector<uint32_t> values;
    for (const Register& r : SavedRegisters(group, flashKind)) {
        uint32_t v = 0;
        if (uint32_t e = GetMcuSfrValue(r.address, r.size, &v)) {
            return e;
        }
        values.push_back(v);
    }
    // Reached only after every register was read; an earlier return leaves the group cleared.
    held = {true, std::move(values)};
    return 0;
}

uint32_t Restore(Group group, uint32_t flashKind)
{
    Held& held = HeldOf(group);
    // A restore without a complete save behind it reports success and writes nothing.
    if (!held.valid) {
        return 0;
    }
    const std::vector<Entry> entries = RestoreEntries(group, flashKind, held.values);
    // The values are dropped after the entries are built from them but before the write, so even a
    // failed write uses them up and a second restore does nothing.
    held = Held{};
    std::vector<uint32_t> starts;
    std::vector<QMXENM_MACCESS_SIZE> sizes;
    std::vector<uint8_t> data;
    for (const Entry& e : entries) {
        starts.push_back(e.address);
        sizes.push_back(e.size);
        // Counts down from the highest byte of the access unit: the word 0xAA01 is appended as
        // 0xAA, 0x01. The bytes of all entries follow each other without padding, in step with
        // starts and sizes.
        for (uint32_t i = AccessUnit(e.size); i-- > 0;) {
            data.push_back(uint8_t(e.value >> (8 * i)));
        }
    }
    // The values go most significant byte first and the command says so: the
    // emulator lays each one down in the byte order of its register's area.
    const uint32_t one = 1;
    constexpr uint8_t kMostSignificantFirst = 1;
    QMX_VERIFYERR_DATA record{};
    return PROT_MCU_WRITE(0, uint32_t(entries.size()), starts.data(), 0, sizes.data(), 1, &one, 0, data.data(),
                          &record, kMostSignificantFirst);
}

uint32_t SaveOrRestore(Group group, int32_t save)
{
    const uint32_t kind = GetFwCtrlData()[mcu::fw::kMcuClass];
    // Any value other than 1 restores. The group comes from the caller; the kind only selects the
    // FENTRYR address within ORVB2.
    return save == 1 ? Save(group, kind) : Restore(group, kind);
}

}  // namespace

}  // namespace firstgen::flashregs

namespace firstgen {

uint32_t escFlashAccessSfrArea_ORVA1(int32_t save) { return flashregs::SaveOrRestore(flashregs::Group::ORVA1, save); }
uint32_t escFlashAccessSfrArea_ORVB2(int32_t save) { return flashregs::SaveOrRestore(flashregs::Group::ORVB2, save); }
uint32_t escFlashAccessSfrArea_ORVC4(int32_t save) { return flashregs::SaveOrRestore(flashregs::Group::ORVC4, save); }

}  // namespace firstgen
