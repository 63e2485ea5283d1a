/*
 * Loads the built library, binds its event, trace and counter commands by export name, and opens a
 * debug session against simulators. A test calls Connect first, which installs the simulators,
 * describes the target, powers it up and, if asked, authenticates. Commands then go through x, and
 * their effect is read from the sim log and from the registers and writes held by unit. Reset
 * separates the traffic of one step from that of the next.
 */
#pragma once

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "debug/EvState.h"
#include "debug/OcdRecords.h"
#include "debug/TraceRecords.h"
#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/OcdSim.h"

// The event, trace and counter commands of the built library, bound by name.
struct OcdExports {
    // Binding takes place in the constructor, so a missing required export throws while the
    // fixture is being built, before any command is sent.
    explicit OcdExports(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        Bind(SetEV, "QMXORVCmd_SetEV");
        Bind(GetEV, "QMXORVCmd_GetEV");
        Bind(SetEVCNT, "QMXORVCmd_SetEVCNT");
        Bind(SetCOMB, "QMXORVCmd_SetCOMB");
        Bind(GetCOMB, "QMXORVCmd_GetCOMB");
        Bind(SetEVTRG, "QMXORVCmd_SetEVTRG");
        Bind(GetEVTRG, "QMXORVCmd_GetEVTRG");
        Bind(SetPPCCTRL, "QMXORVCmd_SetPPCCTRL");
        Bind(GetPPCCTRL, "QMXORVCmd_GetPPCCTRL");
        Bind(SetPPCEVCNT, "QMXORVCmd_SetPPCEVCNT");
        Bind(GetPPCD, "QMXORVCmd_GetPPCD");
        Bind(ClrPPCD, "QMXORVCmd_ClrPPCD");
        Bind(SetRM, "QMXORVCmd_SetRM");
        Bind(GetRM, "QMXORVCmd_GetRM");
        Bind(GetRCY, "QMXORVCmd_GetRCY");
        Bind(GetRD, "QMXORVCmd_GetRD");
        Bind(ClrRD, "QMXCmd_ClrRD");
        Bind(GetRD2_SPL, "QMXCmd_GetRD2_SPL");
        Bind(GetEVCNT, "QMXORVCmd_GetEVCNT");
        Bind(GetPPCEVCNT, "QMXORVCmd_GetPPCEVCNT");
        // The first version has no trace watermark exports.
        SetWM = reinterpret_cast<decltype(SetWM)>(dlsym(handle, "QMXORVCmd_SetWM"));
        // Both watermark pointers are looked up without Bind and stay null when the library lacks
        // the export. A test that must also run on such a library has to check them before
        // calling.
        GetWM = reinterpret_cast<decltype(GetWM)>(dlsym(handle, "QMXORVCmd_GetWM"));
        Bind(SetTRSTP, "QMXORVCmd_SetTRSTP");
        Bind(SetRSST, "QMXMCUCmd_SetRSST");
        Bind(SetRSEN, "QMXMCUCmd_SetRSEN");
    }
    ~OcdExports() { dlclose(handle); }
    // Copying is deleted because two objects would own one handle and the destructor would close
    // it twice.
    OcdExports(const OcdExports&) = delete;
    OcdExports& operator=(const OcdExports&) = delete;

    // T is taken from the declared prototype, so the cast gives the symbol that signature. The
    // lookup itself checks the name alone: a declaration that differs from the library's function
    // would still bind.
    template <class T>
    void Bind(T& target, const char* name)
    {
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("missing export ") + name);
        }
        target = reinterpret_cast<T>(symbol);
    }

    void* handle;
    decltype(&QMXORVCmd_SetEV) SetEV{};
    decltype(&QMXORVCmd_GetEV) GetEV{};
    decltype(&QMXORVCmd_SetEVCNT) SetEVCNT{};
    decltype(&QMXORVCmd_SetCOMB) SetCOMB{};
    decltype(&QMXORVCmd_GetCOMB) GetCOMB{};
    decltype(&QMXORVCmd_SetEVTRG) SetEVTRG{};
    decltype(&QMXORVCmd_GetEVTRG) GetEVTRG{};
    decltype(&QMXORVCmd_SetPPCCTRL) SetPPCCTRL{};
    decltype(&QMXORVCmd_GetPPCCTRL) GetPPCCTRL{};
    decltype(&QMXORVCmd_SetPPCEVCNT) SetPPCEVCNT{};
    decltype(&QMXORVCmd_GetPPCD) GetPPCD{};
    decltype(&QMXORVCmd_ClrPPCD) ClrPPCD{};
    decltype(&QMXORVCmd_SetRM) SetRM{};
    decltype(&QMXORVCmd_GetRM) GetRM{};
    decltype(&QMXORVCmd_SetWM) SetWM{};
    decltype(&QMXORVCmd_GetRCY) GetRCY{};
    decltype(&QMXORVCmd_GetRD) GetRD{};
    decltype(&QMXCmd_ClrRD) ClrRD{};
    decltype(&QMXCmd_GetRD2_SPL) GetRD2_SPL{};
    decltype(&QMXORVCmd_GetEVCNT) GetEVCNT{};
    decltype(&QMXORVCmd_GetPPCEVCNT) GetPPCEVCNT{};
    decltype(&QMXORVCmd_GetWM) GetWM{};
    decltype(&QMXORVCmd_SetTRSTP) SetTRSTP{};
    decltype(&QMXMCUCmd_SetRSST) SetRSST{};
    decltype(&QMXMCUCmd_SetRSEN) SetRSEN{};
};

// A session with a RAM-only target whose on-chip debug unit offers the given
// execution-address events, operand-access events and performance counters;
// authenticated unless asked not to be.
class OcdFixture : public ::testing::Test {
protected:
    // The order matters: the simulators must be in place before Init is given sim, and the records
    // must be complete before SetMCU passes them on. A failed ASSERT returns from Connect only, so
    // a test that calls it from its body goes on with a half-open session.
    void Connect(uint16_t exec, uint16_t opc, uint16_t perf, bool authenticate = true)
    {
        core.Install(sim);
        unit.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        using namespace mcu;
        AreaRecord area = DefaultAreaRecord();
        InfoRecord info = DefaultInfoRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 0);
        SetLe32(a, area::kRamStart, 0x20000000);
        SetLe32(a, area::kRamEnd, 0x2000FFFF);
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        SetLeF32(info.data(), info::kMainClock, 12.5f);
        for (auto [offset, value] : {std::pair{0x0305u, exec}, std::pair{0x0307u, opc},
                                     std::pair{info::kPerfCounters, perf}}) {
            // The offsets 0x0305 and 0x0307 are odd, so the 16-bit values are copied as bytes
            // instead of being stored through a uint16_t pointer.
            std::memcpy(info.data() + offset, &value, 2);
        }
        ASSERT_EQ(host.SetMCU(kAreaSize, area.data(), kInfoSize, info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        if (authenticate) {
            ASSERT_EQ(host.Connect(), 0u);
        }
        // Drops the traffic of the connection, so that log and write checks in a test start from
        // its own first command.
        Reset();
    }
    // Clears the recorded traffic but not unit.regs: register values from earlier steps remain. A
    // test that must prove a register is written again clears regs as well.
    void Reset()
    {
        sim.log.clear();
        unit.writes.clear();
    }
    // The areas of each target-memory write command sent since the last Reset.
    std::vector<uint32_t> WriteAreas() const
    {
        std::vector<uint32_t> areas;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2852) {
                // The area count is a big-endian 16-bit value at bytes 5 and 6: bytes 0x00 and
                // 0x37 give 55.
                areas.push_back(uint32_t(l.params[5] << 8 | l.params[6]));
            }
        }
        return areas;
    }
    // Searches from the end, so the last of several writes to an address counts. An address that
    // was not written adds a non-fatal failure and gives 0, which lets the test carry on.
    uint32_t Written(uint32_t address) const
    {
        for (auto it = unit.writes.rbegin(); it != unit.writes.rend(); ++it) {
            if (it->first == address) {
                return it->second;
            }
        }
        ADD_FAILURE() << std::hex << address << " not written";
        return 0;
    }
    size_t Writes(uint32_t address) const
    {
        size_t n = 0;
        for (const auto& w : unit.writes) {
            n += w.first == address ? 1 : 0;
        }
        return n;
    }

    QmxHost host{QMX_LIBRARY};
    // Opens the same library path that host is given.
    OcdExports x{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    emusim::OcdUnit unit;
};
