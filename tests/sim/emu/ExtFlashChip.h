#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// An external flash on the target's bus, written from the chip's side: it
// decodes the command cycles written to it (CUI: read identifier 0x90, read
// array 0xFF, read status 0x70; JEDEC: the 0xAA/0x55 unlock cycles followed
// by autoselect 0x90, lock-bit read 0x58 or lock-bit clear 0x48) and answers
// reads in its current mode. Programming and erasing are done by the write
// program on the target (ExtFlashProgram.h), which calls Program and Erase.
// The bus is big-endian: a 16-bit cycle's value has its high byte at the
// lower address, and the contents are kept in that order.
namespace emusim {

struct ChipSpec {
    enum class Commands { Cui, Jedec };
    Commands commands = Commands::Cui;
    uint8_t configuration = 3;  // 3 one 16-bit chip, 4 two 8-bit chips, 5 one 8-bit chip
    uint32_t base = 0;
    std::vector<uint32_t> sectorSizes;
    uint16_t maker = 0;
    uint16_t device = 0;
    uint32_t deviceAt = 2;  // byte offset of the device code in identifier mode
    // JEDEC unlock addresses: byte offsets from the sector start.
    uint32_t unlock1 = 0xAAA;
    uint32_t unlock2 = 0x554;
    std::set<size_t> locked;       // sectors locked at power-up
    std::set<size_t> stuckLocked;  // locked sectors a lock-bit clear does not free
};

class ExtFlashChip {
public:
    explicit ExtFlashChip(ChipSpec s) : spec(std::move(s))
    {
        uint32_t at = spec.base;
        for (uint32_t size : spec.sectorSizes) {
            starts_.push_back(at);
            at += size;
        }
        cells.assign(at - spec.base, 0xFF);
        locks = spec.locked;
    }

    ChipSpec spec;
    std::vector<uint8_t> cells;  // contents from the base, bus order
    std::set<size_t> locks;
    bool lastOperationLocked = false;  // status bit 1 after a refused program

    uint32_t End() const { return spec.base + uint32_t(cells.size()); }
    bool Holds(uint32_t address) const { return address >= spec.base && address < End(); }
    size_t SectorOf(uint32_t address) const
    {
        size_t s = 0;
        while (s + 1 < starts_.size() && address >= starts_[s + 1]) {
            ++s;
        }
        return s;
    }
    uint32_t SectorStart(size_t sector) const { return starts_[sector]; }
    uint32_t SectorSize(size_t sector) const { return spec.sectorSizes[sector]; }

    // A bus write cycle; false when the address is not the chip's.
    bool Write(uint32_t address, uint32_t value)
    {
        if (!Holds(address)) {
            return false;
        }
        const uint8_t command = uint8_t(value);
        const uint32_t offset = address - SectorStart(SectorOf(address));
        if (spec.commands == ChipSpec::Commands::Cui) {
            mode_ = command == 0x90 ? Mode::Identifier : command == 0x70 ? Mode::Status : Mode::Array;
            return true;
        }
        if (step_ == 0 && command == 0xAA && offset == spec.unlock1) {
            step_ = 1;
        } else if (step_ == 1 && command == 0x55 && offset == spec.unlock2) {
            step_ = 2;
        } else if (step_ == 2 && offset == spec.unlock1) {
            step_ = 0;
            mode_ = command == 0x90 ? Mode::Identifier : command == 0x58 ? Mode::LockBit : Mode::Array;
            clearPending_ = command == 0x48;
        } else if (clearPending_ && command == 0x00 && offset == 0) {
            clearPending_ = false;
            const size_t sector = SectorOf(address);
            if (spec.stuckLocked.count(sector) == 0) {
                locks.erase(sector);
            }
        } else {
            step_ = 0;
            if (command == 0xF0) {
                mode_ = Mode::Array;
            }
        }
        return true;
    }

    // A bus read of unit bytes; no value when the address is not the chip's.
    std::optional<uint32_t> Read(uint32_t address, uint32_t unit)
    {
        if (!Holds(address)) {
            return std::nullopt;
        }
        const size_t sector = SectorOf(address);
        const uint32_t offset = address - SectorStart(sector);
        const bool pair = spec.configuration == 4;
        auto lanes = [&](uint32_t v) { return pair ? (v & 0xFF) * 0x0101u : v; };
        switch (mode_) {
        case Mode::Identifier:
            return lanes(offset == 0 ? spec.maker : offset == spec.deviceAt ? spec.device : 0);
        case Mode::Status:
            return lanes(0x80u | (lastOperationLocked ? 0x12u : 0u));
        case Mode::LockBit:
            return locks.count(sector) != 0 ? 1u : 0u;
        case Mode::Array:
            break;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < unit; ++i) {
            v = v << 8 | cells[address - spec.base + i];
        }
        return v;
    }

    // The write program's side.
    void ReadArrayMode()
    {
        mode_ = Mode::Array;
        step_ = 0;
    }
    void EraseSector(size_t sector)
    {
        std::fill_n(cells.begin() + (SectorStart(sector) - spec.base), SectorSize(sector), 0xFF);
        lastOperationLocked = false;
    }
    // Programming only clears bits: a page written without an erase keeps
    // the zeros already there. False when the sector is locked.
    bool Program(uint32_t address, const std::vector<uint8_t>& bytes)
    {
        if (locks.count(SectorOf(address)) != 0) {
            lastOperationLocked = true;
            return false;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            cells[address - spec.base + i] &= bytes[i];
        }
        return true;
    }
    size_t Sectors() const { return starts_.size(); }

private:
    enum class Mode { Array, Identifier, Status, LockBit };
    Mode mode_ = Mode::Array;
    int step_ = 0;
    bool clearPending_ = false;
    std::vector<uint32_t> starts_;
};

}  // namespace emusim
