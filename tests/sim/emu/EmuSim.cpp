/*
 * Plays the emulator at the far end of the host's transport callbacks. OnSend collects bytes and
 * Serve cuts them into commands by each row's length function, runs the handler and lets Answer
 * frame the reply in the outbound queue, from which the receive callbacks take it. Handlers share
 * two sparse memories, the emulator's own (memory) and the target's (target), where an absent
 * address reads as 0. Faults, noise and failure positions change the framing or the delivery
 * without the handlers knowing, except that a refused command does not reach its handler.
 */
#include "sim/emu/EmuSim.h"

#include <algorithm>
#include <iterator>

namespace emusim {

// The pointers lead into the log itself, so they must not be kept across changes that move or
// remove its entries.
std::vector<const Logged*> EmuSim::Sent(uint16_t word) const
{
    std::vector<const Logged*> found;
    for (const Logged& l : log) {
        if (l.word == word) found.push_back(&l);
    }
    return found;
}

EmuSim::~EmuSim()
{
    // Another simulator may have become the active one since; clearing the pointer without this
    // check would disconnect that one.
    if (active == this) {
        active = nullptr;
    }
}

std::vector<uint16_t> EmuSim::Words() const
{
    std::vector<uint16_t> words;
    for (const Logged& l : log) {
        words.push_back(l.word);
    }
    return words;
}

Reply EmuSim::EinfReply()
{
    std::vector<uint8_t> data(einf.begin(), einf.end());
    // The fixed record supplies the remaining bytes; these offsets are overwritten from the
    // current state for each reply, with 16-bit values high byte first.
    data[0] = type;
    data[4] = uint8_t(rawVbus >> 8);
    data[5] = uint8_t(rawVbus);
    data[9] = uint8_t(rawUvcc >> 8);
    data[10] = uint8_t(rawUvcc);
    data[11] = stateE;
    return Reply{data};
}

Reply EmuSim::CpuRead(const std::vector<uint8_t>& p)
{
    const uint32_t unit = p[1] == 0 ? 1 : p[1] == 1 ? 2 : 4;
    Reply reply{{}, true};
    const uint32_t areas = Be32(p, 2);
    for (uint32_t i = 0; i < areas; ++i) {
        const uint32_t units = Be32(p, 6 + 8 * i);
        const uint32_t address = Be32(p, 10 + 8 * i);
        for (uint32_t b = 0; b < units * unit; ++b) {
            // Looking up with find keeps a read from adding entries to the map, which operator[]
            // would do.
            auto it = memory.find(address + b);
            reply.data.push_back(it == memory.end() ? 0 : it->second);
        }
    }
    return reply;
}

bool EmuSim::BigEndianAt(uint32_t address) const
{
    for (const auto& [first, last] : bigEndian) {
        // Both ends of a range belong to it; addresses outside all ranges are little endian.
        if (address >= first && address <= last) {
            return true;
        }
    }
    return false;
}

// Stores one unit in three steps: the wire bytes become a number, the bus hook and the write keys
// may take or refuse it, and the rest is laid out for its address. Wire bytes 12 34 with order 1
// make 0x1234; a big-endian address then holds 12 first, a little-endian one 34.
void EmuSim::StoreUnit(uint32_t address, uint32_t unit, const uint8_t* wire, uint8_t order)
{
    uint32_t value = 0;
    for (uint32_t j = 0; j < unit; ++j) {
        value = value << 8 | wire[order == 1 ? j : unit - 1 - j];
    }
    // When the hook returns true it has dealt with the store, so neither keys nor guards are
    // looked at and target stays as it was.
    if (busWrite && busWrite(address, unit, value)) {
        return;
    }
    // The value is passed by reference: an accepted keyed store comes back with its key removed.
    if (!KeyAccepts(address, unit, value)) {
        return;
    }
    // The unit lies in memory in its address's byte order.
    const bool big = BigEndianAt(address);
    for (uint32_t j = 0; j < unit; ++j) {
        // Guards work byte by byte, so one unit can be stored in part.
        if (Unguarded(address + j)) {
            target[address + j] = uint8_t(value >> (8 * (big ? unit - 1 - j : j)));
        }
    }
}

bool EmuSim::KeyAccepts(uint32_t address, uint32_t unit, uint32_t& value) const
{
    for (uint32_t j = 0; j < unit; ++j) {
        // A keyed register covers two bytes, so each byte of the store is checked against a
        // register starting there or one byte before. This catches a store that touches only the
        // second half.
        for (const uint32_t reg : {address + j, address + j - 1}) {
            const auto key = writeKeys.find(reg);
            if (key == writeKeys.end()) {
                continue;
            }
            // Only a 2-byte store at the register itself with the key in its high byte passes.
            // With key 0xA5, the value 0xA501 is accepted and stored as 0x0001, while a single
            // byte or a 4-byte store across the register is dropped.
            if (reg != address || unit != 2 || value >> 8 != key->second) {
                return false;
            }
            value &= 0xFF;
            return true;
        }
    }
    return true;
}

bool EmuSim::Unguarded(uint32_t address) const
{
    const auto guard = guardedBy.find(address);
    if (guard == guardedBy.end()) {
        return true;
    }
    // The guard bits are in the low byte of a 16-bit register, which is the second byte where
    // memory is big endian. If that byte was not written, the guarded address refuses the store.
    const auto bits = target.find(BigEndianAt(protectRegister) ? protectRegister + 1 : protectRegister);
    return bits != target.end() && (bits->second & guard->second) != 0;
}

void EmuSim::LoadUnit(uint32_t address, uint32_t unit, uint8_t order, std::vector<uint8_t>& out)
{
    // A value from the bus hook is a number, not memory bytes, so it is laid out in the requested
    // order alone.
    if (const auto value = busRead ? busRead(address, unit) : std::nullopt) {
        for (uint32_t j = 0; j < unit; ++j) {
            out.push_back(uint8_t(*value >> (8 * (order == 1 ? unit - 1 - j : j))));
        }
        return;
    }
    // Bytes are turned round only if memory order and requested order differ. Big-endian memory
    // read with order 1, or little-endian memory read with another order, goes out in address
    // order.
    const bool reversed = BigEndianAt(address) != (order == 1);
    for (uint32_t j = 0; j < unit; ++j) {
        const uint32_t a = address + (reversed ? unit - 1 - j : j);
        auto bad = stuck.find(a);
        auto it = target.find(a);
        // A stuck byte hides what was stored, so a write there succeeds but does not read back.
        out.push_back(bad != stuck.end() ? bad->second : it == target.end() ? 0 : it->second);
    }
}

Reply EmuSim::MemRead(const std::vector<uint8_t>& p)
{
    Reply reply{{}, true};
    for (uint32_t i = 0; i < Be16(p, 2); ++i) {
        const size_t at = 4 + 8 * i;
        const uint32_t unit = Unit(p[at]);
        // The size code shares its word with the unit count, whose 24 bits remain after masking:
        // 0x01000010 means 16 units of 2 bytes.
        const uint32_t units = Be32(p, at) & 0xFFFFFF;
        const uint32_t address = Be32(p, at + 4);
        // Memory nothing was written to reads 0 in either order, at once
        // (counted, when it ends the reply).
        const uint64_t end = uint64_t(address) + uint64_t(units) * unit;
        // The end is a 64-bit sum, so an area may reach the top of the address space exactly. One
        // that goes past it takes the slow loop, where addresses wrap. A bus hook also forces that
        // loop, since it may supply values for memory not written.
        if (!busRead && end <= 0x100000000 && Untouched(target, address, end) && Untouched(stuck, address, end)) {
            // Counted zeros are sent after all the data, so only the last area can use them; an
            // earlier area has to put its zeros into the data to keep its place.
            if (i + 1 == Be16(p, 2)) {
                reply.zeros = size_t(end - address);
            } else {
                reply.data.resize(reply.data.size() + size_t(end - address));
            }
            continue;
        }
        for (uint32_t k = 0; k < units; ++k) {
            LoadUnit(address + k * unit, unit, p[1], reply.data);
        }
    }
    return reply;
}

// Gives the full length as far as the bytes at hand allow, and otherwise a length greater than
// what has arrived, so that Serve waits and asks again. One area of three 2-byte units takes 7 + 8
// + 6 = 21 bytes.
size_t EmuSim::MemWriteLength(const std::vector<uint8_t>& p)
{
    size_t at = 7;
    if (p.size() < at) {
        return at;
    }
    for (uint32_t i = 0; i < Be16(p, 5); ++i) {
        if (p.size() < at + 8) {
            return at + 8;
        }
        at += 8 + size_t(Be32(p, at) & 0xFFFFFF) * Unit(p[at]);
    }
    return at;
}

// The byte order comes as an argument and p[1] is not read here, because the flash write row
// passes its own layout shifted by one byte and a fixed order.
Reply EmuSim::MemWrite(const std::vector<uint8_t>& p, uint8_t order)
{
    size_t at = 7;
    for (uint32_t i = 0; i < Be16(p, 5); ++i) {
        const uint32_t unit = Unit(p[at]);
        const uint32_t units = Be32(p, at) & 0xFFFFFF;
        const uint32_t address = Be32(p, at + 4);
        at += 8;
        for (uint32_t k = 0; k < units; ++k, at += unit) {
            StoreUnit(address + k * unit, unit, &p[at], order);
        }
    }
    return Reply{};
}

Reply EmuSim::MemFill(const std::vector<uint8_t>& p)
{
    const uint32_t unit = Unit(p[3]);
    const uint32_t units = Be32(p, 3) & 0xFFFFFF;
    const uint32_t address = Be32(p, 7);
    const uint16_t length = Be16(p, 11);
    // In this mode the fill is only recorded and target is left unchanged, so reading the range
    // back does not show it.
    if (fillsByPattern) {
        FillRun run{address, uint64_t(units) * unit, unit, p[1], {p.begin() + 13, p.begin() + 13 + length}};
        if (!fillRuns.empty()) {
            FillRun& last = fillRuns.back();
            // Runs are joined only when the result equals one long fill: the addresses follow on,
            // and the earlier run ends on a whole pattern. With a 4-byte pattern a run of 8 bytes
            // can be continued, one of 6 cannot, as the pattern would restart out of step.
            if (last.first + last.bytes == run.first && last.unit == run.unit && last.order == run.order &&
                last.pattern == run.pattern && length != 0 && last.bytes % length == 0) {
                last.bytes += run.bytes;
                return Reply{};
            }
        }
        fillRuns.push_back(std::move(run));
        return Reply{};
    }
    std::vector<uint8_t> wire(unit);
    for (uint32_t k = 0; k < units; ++k) {
        for (uint32_t j = 0; j < unit; ++j) {
            // The pattern runs on across units: bytes A B C in 2-byte units give AB, CA, BC. An
            // empty pattern fills with 0 and must not reach the modulo.
            wire[j] = length == 0 ? 0 : p[13 + (k * unit + j) % length];
        }
        StoreUnit(address + k * unit, unit, wire.data(), p[1]);
    }
    return Reply{};
}

// Walks the description only to find its length, as several of its lists carry their own counts.
// Each early return gives a position beyond the received bytes, which makes Serve wait for more.
size_t EmuSim::McuDescriptionLength(const std::vector<uint8_t>& p)
{
    size_t at = 0;
    // True while the next n bytes have not all arrived.
    auto need = [&](size_t n) { return p.size() < at + n; };
    auto counted = [&](size_t countBytes, size_t each) -> bool {
        if (need(countBytes)) {
            at += countBytes;
            return false;
        }
        const uint32_t n = countBytes == 1 ? p[at] : Be32(p, at);
        // The entries themselves need not be there yet: if they are missing, the next check of a
        // count finds the position beyond the end and stops before reading.
        at += countBytes + n * each;
        return true;
    };
    if (!counted(4, 12) || !counted(4, 12)) {
        return at;
    }
    at += 12 + 12 + 4;
    if (!counted(1, 2)) {
        return at;
    }
    at += 6 + 2 + 2 + 32 + 4 + 5;
    if (!counted(1, 4)) {
        return at;
    }
    at += 8;
    if (!counted(1, 2)) {
        return at;
    }
    at += 2;
    if (need(4)) {
        return at + 4;
    }
    const uint32_t groups = Be32(p, at);
    at += 4;
    for (uint32_t g = 0; g < groups; ++g) {
        if (!counted(4, 16)) {
            return at;
        }
    }
    return at + 3;
}

// Each row pairs a length function, which may see a partial command, with a handler, which gets
// exactly that many bytes and can index them without checks. A later assignment to the same word
// replaces the row, as RunTarget::Install does for 0x2814.
void EmuSim::BuildCommandTable()
{
    auto einfHandler = [this](const std::vector<uint8_t>&) { return EinfReply(); };
    auto levelHandler = [this](const std::vector<uint8_t>& p) {
        level = p[0];
        return Reply{};
    };
    auto powerHandler = [this](const std::vector<uint8_t>& p) {
        // Code 1 selects 330 and code 2 selects 500; any other code falls to 180.
        const uint16_t volts = p[1] == 1 ? 330 : p[1] == 2 ? 500 : 180;
        Supply(p[0] == 1, volts);
        return Reply{};
    };
    auto cpuReadLength = [](const std::vector<uint8_t>& p) -> size_t {
        // Six bytes are needed before the area count can be read; two areas then make 22.
        return p.size() < 6 ? 6 : 6 + 8 * size_t(Be32(p, 2));
    };
    // Status read of the MCU state alone: state, wait state, boot status
    // (the run-control rows answer the other parts).
    commands[0x2814] = Fixed(4, [this](const std::vector<uint8_t>&) { return Reply{{mcuState, 0, 0}}; });
    commands[0x2800] = Fixed(0, einfHandler);
    commands[0x28E8] = Fixed(0, einfHandler);
    commands[0x2805] = Fixed(6, [this](const std::vector<uint8_t>& p) {
        Supply(true, Be16(p, 0));
        return Reply{};
    });
    commands[0x2806] = Fixed(4, [this](const std::vector<uint8_t>& p) {
        transferSize = Be32(p, 0);
        return Reply{};
    });
    commands[0x2807] = Fixed(0, [this](const std::vector<uint8_t>&) {
        Reply r;
        Put32(r.data, transferSize);
        return r;
    });
    commands[0x2808] = Fixed(0, [this](const std::vector<uint8_t>&) {
        Reply r;
        Put16(r.data, usbSpeed);
        return r;
    });
    commands[0x2809] = Fixed(0, [this](const std::vector<uint8_t>&) {
        level = 1;
        return Reply{};
    });
    commands[0x280A] = Fixed(0, [this](const std::vector<uint8_t>&) {
        level = 0;
        return Reply{};
    });
    commands[0x280C] = Fixed(2, powerHandler);
    commands[0x28E9] = Fixed(2, powerHandler);
    commands[0x280D] = Fixed(0, [this](const std::vector<uint8_t>&) {
        return Reply{std::vector<uint8_t>(sums.begin(), sums.end())};
    });
    commands[0x2819] = Fixed(0, [this](const std::vector<uint8_t>&) { return Reply{{powerSource}}; });
    commands[0x281D] = Fixed(1, levelHandler);
    commands[0x28EA] = Fixed(1, levelHandler);
    commands[0x28E3] = Fixed(2, [this](const std::vector<uint8_t>& p) {
        emulatorTimeout = Be16(p, 0);
        return Reply{};
    });
    commands[0x28E4] = Fixed(0, [this](const std::vector<uint8_t>&) {
        Reply r;
        Put16(r.data, emulatorTimeout);
        return r;
    });
    commands[0x28D0] = Command{cpuReadLength, [this](const std::vector<uint8_t>& p) { return CpuRead(p); }};
    commands[0x28E5] = commands[0x28D0];
    // Emulator-internal memory write: 0, access size, N areas of (units,
    // address, data); the reply is the status and a word, no end code.
    commands[0x28D1] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   size_t at = 6;
                                   const uint32_t unit = p.size() < 2 ? 1 : Unit(p[1]);
                                   // The size test comes first in the condition, so the area count
                                   // is not read before its four bytes have arrived.
                                   for (uint32_t i = 0; p.size() >= 6 && i < Be32(p, 2); ++i) {
                                       if (p.size() < at + 8) {
                                           return at + 8;
                                       }
                                       at += 8 + size_t(Be32(p, at)) * unit;
                                   }
                                   return at;
                               },
                               [this](const std::vector<uint8_t>& p) {
                                   const uint32_t unit = Unit(p[1]);
                                   size_t at = 6;
                                   for (uint32_t i = 0; i < Be32(p, 2); ++i) {
                                       const uint32_t bytes = Be32(p, at) * unit;
                                       const uint32_t address = Be32(p, at + 4);
                                       for (uint32_t b = 0; b < bytes; ++b) {
                                           memory[address + b] = p[at + 8 + b];
                                       }
                                       at += 8 + bytes;
                                   }
                                   Reply r{{}, true};
                                   r.noEndCode = true;
                                   return r;
                               }};
    // Select ID, Veska form: emulator ID, 0, block size, the block,
    // kept at the select-ID area unless the store is to be lost.
    commands[0x28F2] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   return p.size() < 12 ? 12 : 12 + size_t(Be32(p, 8));
                               },
                               [this](const std::vector<uint8_t>& p) {
                                   const uint32_t size = Be32(p, 8);
                                   for (uint32_t i = 0; i < size; ++i) {
                                       // With corruptSelectId set, the lowest bit of the second
                                       // block byte is flipped, so 0x40 is kept as 0x41 and a
                                       // read-back differs from what was sent.
                                       memory[selectIdArea + i] = p[12 + i] ^ (i == 1 && corruptSelectId);
                                   }
                                   return Reply{};
                               }};
    commands[0x28F3] = Fixed(0, [this](const std::vector<uint8_t>&) {
        // The first byte of the kept block is its count and decides how many of the following
        // bytes are sent.
        Reply r{{memory[selectIdArea]}};
        for (uint8_t i = 0; i < memory[selectIdArea]; ++i) {
            r.data.push_back(memory[selectIdArea + 1 + i]);
        }
        return r;
    });
    commands[0x2810] = Command{McuDescriptionLength, [](const std::vector<uint8_t>&) { return Reply{}; }};
    commands[0x2812] = Fixed(4, [this](const std::vector<uint8_t>& p) {
        std::copy(p.begin(), p.end(), dbgHeld.begin());
        return Reply{};
    });
    commands[0x2813] = Fixed(0, [this](const std::vector<uint8_t>&) {
        return Reply{std::vector<uint8_t>(dbgHeld.begin(), dbgHeld.end())};
    });
    commands[0x2850] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   return p.size() < 4 ? 4 : 4 + 8 * size_t(Be16(p, 2));
                               },
                               [this](const std::vector<uint8_t>& p) { return MemRead(p); }};
    // Direct read: the areas without mode and endian bytes; every unit
    // comes least significant byte first.
    commands[0x285C] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   return p.size() < 2 ? 2 : 2 + 8 * size_t(Be16(p, 0));
                               },
                               [this](const std::vector<uint8_t>& p) {
                                   Reply reply{{}, true};
                                   for (uint32_t i = 0; i < Be16(p, 0); ++i) {
                                       const size_t at = 2 + 8 * i;
                                       const uint32_t unit = Unit(p[at]);
                                       for (uint32_t k = 0; k < (Be32(p, at) & 0xFFFFFF); ++k) {
                                           LoadUnit(Be32(p, at + 4) + k * unit, unit, 0, reply.data);
                                       }
                                   }
                                   return reply;
                               }};
    commands[0x2851] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   return p.size() < 13 ? 13 : 13 + size_t(Be16(p, 11));
                               },
                               [this](const std::vector<uint8_t>& p) { return MemFill(p); }};
    commands[0x2852] =
        Command{MemWriteLength, [this](const std::vector<uint8_t>& p) { return MemWrite(p, p[1]); }};
    // Flash write start: erase-list flag, then the list (count, start and
    // kind per block), program number and byte order.
    commands[0x2859] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                   if (p.size() < 2) {
                                       return 2;
                                   }
                                   // Without an erase list the command is 4 bytes. With one it is
                                   // flag, count, 5 bytes per block and 2 closing bytes, so two
                                   // blocks give 18.
                                   if (Be16(p, 0) != 1) {
                                       return 4;
                                   }
                                   return p.size() < 6 ? 6 : 6 + 5 * size_t(Be32(p, 2)) + 2;
                               },
                               [this](const std::vector<uint8_t>& p) {
                                   // These bytes go in before the erase, so a block erased by the
                                   // same command ends up as 0xFF even where they fall inside it.
                                   for (const auto& [address, value] : leftByWriteProgram) {
                                       target[address] = value;
                                   }
                                   for (uint32_t i = 0; Be16(p, 0) == 1 && i < Be32(p, 2); ++i) {
                                       const uint32_t start = Be32(p, 6 + 5 * i);
                                       // A block is found only by its exact start address; a start
                                       // not in flashBlocks erases nothing, and the reply is the
                                       // same.
                                       auto block = flashBlocks.find(start);
                                       for (uint32_t b = 0; block != flashBlocks.end() && b < block->second; ++b) {
                                           target[start + b] = 0xFF;
                                       }
                                   }
                                   return Reply{};
                               }};
    // Flash write: target, verify, 0, N (laid out as the memory write one
    // byte later), then per area its header and data, every unit most
    // significant byte first; the reply is a verify record.
    commands[0x285A] = Command{[](const std::vector<uint8_t>& p) {
                                   // One byte in front moves the fields to where the memory write
                                   // expects them; the added byte is taken off the length again.
                                   // With nothing received, 7 - 1 asks for 6.
                                   std::vector<uint8_t> shifted{0};
                                   shifted.insert(shifted.end(), p.begin(), p.end());
                                   return MemWriteLength(shifted) - 1;
                               },
                               [this](const std::vector<uint8_t>& p) {
                                   std::vector<uint8_t> shifted{0};
                                   shifted.insert(shifted.end(), p.begin(), p.end());
                                   // For target 1 the addresses are moved from the area's write
                                   // base to where it is read: base 0x1000 and read 0x8000 turn
                                   // 0x1010 into 0x8010. The header is patched before MemWrite
                                   // runs, so the data lands at the readable address.
                                   for (size_t at = 7, i = 0; p[0] == 1 && extraArea && i < Be16(shifted, 5); ++i) {
                                       const uint32_t to = Be32(shifted, at + 4) - extraArea->base + extraArea->read;
                                       for (size_t k = 0; k < 4; ++k) {
                                           shifted[at + 4 + k] = uint8_t(to >> (24 - 8 * k));
                                       }
                                       at += 8 + size_t(Be32(shifted, at) & 0xFFFFFF) * Unit(shifted[at]);
                                   }
                                   MemWrite(shifted, 1);
                                   return Reply{std::vector<uint8_t>(14, 0)};
                               }};
    commands[0x285B] = Fixed(0, [](const std::vector<uint8_t>&) { return Reply{}; });
    commands[0x2875] = Fixed(3, [this](const std::vector<uint8_t>& p) {
        traceModes.push_back(p[2]);
        Reply r;
        r.endCodeOnly = true;
        return r;
    });
    // Blocks past the last one that holds data read as zeros, counted.
    commands[0x2870] = Fixed(10, [this](const std::vector<uint8_t>& p) {
        Reply r;
        const uint64_t first = Be32(p, 2), last = Be32(p, 6);
        const auto past = traceBlocks.upper_bound(uint32_t(last));
        // Finds the end of the stored part, one past the last held block within the request.
        // Asking for blocks 2 to 9 with 0, 3 and 5 held gives end 6: blocks 2 to 5 are sent as
        // data and 6 to 9 as 8192 counted zeros. The begin() test must come before std::prev.
        const uint64_t end = past == traceBlocks.begin() || std::prev(past)->first < first
                                 ? first
                                 : uint64_t(std::prev(past)->first) + 1;
        for (uint64_t block = first; block < end; ++block) {
            const auto it = traceBlocks.find(uint32_t(block));
            const size_t at = r.data.size();
            // Resizing clears the new block, so a missing block, or the rest of a short one, reads
            // as 0.
            r.data.resize(at + 2048);
            if (it != traceBlocks.end()) {
                std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), 2048), r.data.begin() + long(at));
            }
        }
        // A last block before the first gives an empty reply; without the test the unsigned
        // subtraction would wrap.
        r.zeros = last >= first ? size_t(last + 1 - end) * 2048 : 0;
        return r;
    });
    AuthRows();
    MramRows();
    WorkAreaRows();
    TraceCountRows();
    commands[0x28EE] = Fixed(4, [this](const std::vector<uint8_t>& p) {
        // Modes 0 and 3 switch the supply off, every other mode switches it on.
        Supply(p[0] != 0 && p[0] != 3, Be16(p, 1));
        return Reply{};
    });
}

void EmuSim::AuthRows()
{
    commands[0x2825] = Fixed(1, [this](const std::vector<uint8_t>& p) {
        // Requests 1 and 3 get the challenge with a 1 after it; other requests get the stored
        // result and granted level.
        if (p[0] == 1 || p[0] == 3) {
            Reply r{std::vector<uint8_t>(authChallenge.begin(), authChallenge.end())};
            r.data.push_back(1);
            return r;
        }
        return Reply{{authResult, authGranted}};
    });
    commands[0x2826] = Fixed(32, [this](const std::vector<uint8_t>& p) {
        const bool ok = p == authExpected;
        return Reply{{uint8_t(ok ? 1 : 2), uint8_t(ok ? authGranted : 0)}};
    });
    commands[0x2860] = Fixed(0, [this](const std::vector<uint8_t>&) { return Reply{{authGranted}}; });
    // The older emulators' connecting step: the 16-byte ID code, accepted.
    commands[0x280B] = Fixed(16, [](const std::vector<uint8_t>&) { return Reply{{1}}; });
}

size_t EmuSim::MramLength(const std::vector<uint8_t>& p, size_t header)
{
    if (p.size() < header) {
        return header;
    }
    // The last 8 header bytes are size code with unit count, then the address, whatever comes
    // before them. With a 9-byte header, four 2-byte units give 17.
    const size_t sizeAt = header - 8;
    return header + size_t(Be32(p, sizeAt) & 0xFFFFFF) * Unit(p[sizeAt]);
}

void EmuSim::StoreBytes(const std::vector<uint8_t>& p, size_t header)
{
    const uint32_t start = Be32(p, header - 4);
    // Runs to the end of p, which relies on Serve having cut the parameters to length. The bytes
    // go straight into target in the order sent, past the bus hook, keys and guards.
    for (size_t i = header; i < p.size(); ++i) {
        target[uint32_t(start + (i - header))] = p[i];
    }
}

void EmuSim::TraceCountRows()
{
    commands[0x2877] = Fixed(6, [this](const std::vector<uint8_t>& p) {
        Reply r;
        r.endCodeOnly = true;
        for (uint32_t i = 0; i < Be16(p, 4); ++i) {
            Put32(r.data, traceCycles[Be16(p, 2) + i]);
        }
        return r;
    });
    commands[0x2878] = Fixed(18, [](const std::vector<uint8_t>&) {
        Reply r;
        r.endCodeOnly = true;
        return r;
    });
}

void EmuSim::MramRows()
{
    commands[0x285E] = Command{[](const std::vector<uint8_t>& p) { return MramLength(p, 9); },
                               [this](const std::vector<uint8_t>& p) {
                                   StoreBytes(p, 9);
                                   return Reply{};
                               }};
    commands[0x285F] = Command{[](const std::vector<uint8_t>& p) { return MramLength(p, 10); },
                               [this](const std::vector<uint8_t>& p) {
                                   StoreBytes(p, 10);
                                   return Reply{};
                               }};
    // Boot connection: at levels 1 and 3 the challenge goes out ahead
    // of the reply header.
    commands[0x285D] = Fixed(2, [this](const std::vector<uint8_t>& p) {
        bootConnected = p[0] == 1;
        bootAuthenticated = false;
        if (p[0] == 1 && (p[1] == 1 || p[1] == 3)) {
            // The challenge is queued while the handler runs, and Answer queues the reply only
            // after the handler returns.
            Queue(std::vector<uint8_t>(authChallenge.begin(), authChallenge.end()));
        }
        return Reply{};
    });
    commands[0x2861] = Fixed(32, [this](const std::vector<uint8_t>& p) {
        // The whole 32 bytes must match, and a failed try also clears an earlier success.
        bootAuthenticated = p == authExpected;
        return Reply{{}, false, uint16_t(bootAuthenticated ? 0 : 0x0101)};
    });
}

// Handles as many whole commands as have arrived and leaves an incomplete one in the buffer for
// the next send. A command may thus come in several pieces, or several commands in one.
void EmuSim::Serve()
{
    size_t at = 0;
    while (inbound_.size() - at >= 2 || (dataPhase && inbound_.size() > at)) {
        // An open data phase takes the next bytes as plain data without a command word, so it has
        // to be looked at before a word is read.
        if (dataPhase) {
            std::vector<uint8_t> bytes(inbound_.begin() + long(at), inbound_.end());
            const size_t need = dataPhase->length(bytes);
            if (bytes.size() < need) {
                break;
            }
            bytes.resize(need);
            // The phase is copied and cleared before its handler runs, so the handler can open the
            // next phase without having it wiped afterwards.
            const DataPhase phase = *dataPhase;
            dataPhase.reset();
            if (logging) {
                log.push_back({phase.echo, bytes});
            }
            Answer(phase.echo, phase.handle(bytes));
            at += need;
            continue;
        }
        const uint16_t word = uint16_t(inbound_[at] << 8 | inbound_[at + 1]);
        auto row = commands.find(word);
        std::vector<uint8_t> params(inbound_.begin() + long(at) + 2, inbound_.end());
        // A length may be known only once its first parameters are there;
        // until then the row asks for more than has arrived.
        const size_t need = row == commands.end() ? 0 : row->second.length(params);
        if (params.size() < need) {
            break;
        }
        params.resize(need);
        if (logging) {
            log.push_back({word, params});
        }
        // Taken only once the command is complete; otherwise each partial arrival would count
        // towards the nth match.
        const std::optional<Fault> once = TakeFaultOnce(word, params);
        // A one-time fault replaces the standing one altogether, including whether the command is
        // refused.
        const bool refused = once ? once->refused : faults.count(word) != 0 && faults.at(word).refused;
        // An unknown word passes no reply, which Answer turns into the unknown-command status. A
        // refused one gets an empty reply and its handler is not run, so the simulated state does
        // not change.
        Answer(word,
               row == commands.end() ? std::nullopt
               : refused             ? std::optional(Reply{})
                                     : std::optional(row->second.handle(params)),
               once);
        at += 2 + need;
    }
    inbound_.erase(inbound_.begin(), inbound_.begin() + long(at));
}

std::optional<uint32_t> EmuSim::FirstAreaStart(uint16_t word, const std::vector<uint8_t>& p)
{
    // Read: mode, endian, count, then (size, units, address); fill: mode,
    // endian, verify, size, units, address; write: mode, endian, verify, 0,
    // count, then (size, units, address).
    const size_t at = word == 0x2850 ? 8 : word == 0x2851 ? 7 : word == 0x2852 ? 11 : 0;
    if (at == 0 || p.size() < at + 4) {
        // Other commands give no address, so a fault tied to an address does not match them.
        return std::nullopt;
    }
    return Be32(p, at);
}

std::optional<Fault> EmuSim::TakeFaultOnce(uint16_t word, const std::vector<uint8_t>& params)
{
    for (auto it = faultsOnce.begin(); it != faultsOnce.end(); ++it) {
        // The countdown stands last, so only commands that match word and address count. With nth
        // at 2 the first match passes and the second gets the fault. Once an entry fires, those
        // behind it are not counted for this command.
        if (it->word == word && (!it->address || FirstAreaStart(word, params) == it->address) && --it->nth == 0) {
            const Fault fault = it->fault;
            faultsOnce.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

// Frames a reply as echo, status, optional reserved word, data and end code, with the fault's
// fields taking the place of the regular ones. The bytes are put together first and queued by
// send, which reads the three parts by reference.
void EmuSim::Answer(uint16_t word, std::optional<Reply> reply, const std::optional<Fault>& once)
{
    const Fault fault = once ? *once : faults.count(word) != 0 ? faults.at(word) : Fault{};
    // The answer: its bytes to the end of the data, the zeros after them, and
    // the end code.
    std::vector<uint8_t> out;
    size_t zeros = 0;
    std::vector<uint8_t> tail;
    auto send = [&] {
        Queue(fault.staleBefore);
        // The failure position is counted in the whole outbound stream, after any stale bytes:
        // with 100 bytes queued and offset 6 it lies at 106. Answers shorter than atLeast leave
        // the setting for a later one.
        if (receiveFailsIn && receiveFailsIn->word == word &&
            out.size() + zeros + tail.size() >= receiveFailsIn->atLeast) {
            failAtByte_ = queued_ + receiveFailsIn->offset;
            receiveFailsIn.reset();
        }
        const bool twice = answerTwice && answerTwice->word == word && --answerTwice->nth == 0;
        if (twice) {
            answerTwice.reset();
        }
        for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
            Queue(out);
            // A long stretch of zeros is queued as a run and not as single bytes, so its length
            // has to be added to the stream position here.
            outbound_.PushRun(zeros, 0);
            queued_ += zeros;
            Queue(tail);
            if (transferPerAnswer) {
                // Each copy gets its own end mark, so a doubled answer is delivered as two
                // transfers.
                answerEnds_.push_back(queued_);
            }
        }
    };
    // These replies have no echo or status, so a fault can change only their end code here.
    if (reply && reply->endCodeOnly) {
        out = reply->data;
        zeros = reply->zeros;
        Put16(tail, fault.endCode.value_or(reply->endCode));
        send();
        return;
    }
    Put16(out, fault.echo.value_or(word));
    // The fault's status comes first, then the reply's own, then 0; a missing reply means an
    // unknown command.
    const uint16_t status = fault.status.value_or(reply ? reply->status.value_or(0) : kUnknownCommand);
    Put16(out, status);
    // A halted answer ends with its halt code: neither data nor an end code follows.
    if (status == kHalted) {
        Put16(out, fault.haltCode.value_or(0));
    } else {
        // A status other than 0 normally drops the reserved word and the data, while the end code
        // is still sent unless the reply has none.
        if (reply && (status == 0 || fault.dataWithStatus)) {
            if (reply->reservedWord) {
                Put16(out, 0);
            }
            out.insert(out.end(), reply->data.begin(), reply->data.end());
            zeros = reply->zeros;
        }
        if (!reply || !reply->noEndCode) {
            Put16(tail, fault.endCode.value_or(reply ? reply->endCode : 0));
        }
    }
    send();
}

// The commands are served inside the call, so their answers are already queued when it returns 1.
// A failed send returns 0 and its bytes are neither logged nor served.
int32_t EmuSim::OnSend(const uint8_t* data, unsigned long count)
{
    if (Fails(Callback::Send)) {
        return 0;
    }
    if (logging) {
        sends.emplace_back(data, data + count);
    }
    inbound_.insert(inbound_.end(), data, data + count);
    Serve();
    return 1;
}

int32_t EmuSim::OnReceive(uint8_t* data, unsigned long count)
{
    size_t n = count;
    // This receive gives the full count or fails; a count cut short by the failure position is a
    // failure too. With noise set, missing bytes do not fail it, as Give fills them in.
    if (Fails(Callback::Receive) || ReachesFailure(n) || n < count || (outbound_.size() < count && !noise)) {
        return 0;
    }
    Give(data, count);
    return 1;
}

// Callers must have checked that noise is set before asking for more than is queued, because it is
// read here without a test.
void EmuSim::Give(uint8_t* data, size_t count)
{
    const size_t queued = std::min(count, outbound_.size());
    outbound_.Take(data, queued);
    if (count > queued) {
        std::memset(data + queued, *noise, count - queued);
    }
    taken_ += count;
}

int32_t EmuSim::OnReceiveBulk(uint8_t* data, long* count)
{
    if (Fails(Callback::ReceiveBulk) || (outbound_.empty() && !noise)) {
        return 0;
    }
    // An empty queue gets this far only with noise set, and then the whole requested count is
    // filled with it.
    const long waiting = outbound_.empty() ? *count : long(outbound_.size());
    size_t n = size_t(std::min<long>({*count, waiting, bulkTransfer.value_or(*count)}));
    // Ends already passed are dropped, so the front entry is the end of the answer now being read.
    // With ends at 20 and 50 and 20 bytes taken, a request for 64 gives 30.
    while (!answerEnds_.empty() && answerEnds_.front() <= taken_) {
        answerEnds_.pop_front();
    }
    if (transferPerAnswer && !answerEnds_.empty()) {
        n = std::min(n, answerEnds_.front() - taken_);
    }
    if (ReachesFailure(n)) {
        return 0;
    }
    // The queue moves on by n bytes even when bulkCount makes the count reported to the host a
    // different one.
    Give(data, n);
    *count = bulkCount.value_or(long(n));
    return 1;
}

// Noise counts as waiting data, so with it set the status is 1 even when no answer is queued.
int32_t EmuSim::OnPolling(long* status)
{
    if (Fails(Callback::Polling)) {
        return 0;
    }
    *status = outbound_.empty() && !noise ? 0 : 1;
    return 1;
}

int32_t EmuSim::OnTimeOut(unsigned long timeout)
{
    if (Fails(Callback::TimeOut)) {
        return 0;
    }
    hostTimeouts.push_back(timeout);
    return 1;
}

int32_t EmuSim::OnTransferSize(unsigned long size)
{
    if (Fails(Callback::TransferSize)) {
        return 0;
    }
    // Kept apart from transferSize, which the host sets by command 0x2806; this list holds the
    // sizes given to its own driver side, in order.
    hostTransferSizes.push_back(size);
    return 1;
}
}  // namespace emusim
