/*
 * Connects the library's tasks to a simulated device without hardware: bytes written to the link
 * go straight into the simulator, and its answer comes back as the reply. The tests then read two
 * logs, the frames kept by the simulator and the events kept by the recorder, through small
 * filters such as Commands and Notices. SetUp leaves the device without memory areas, so a test or
 * derived fixture must add them before it runs a task that needs them.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeLink.h"
#include "sim/KilnFSim.h"

// A small KilnF device with 1 KiB erase blocks behind the KilnF simulator on
// an in-memory link; the flash-technology record and the areas' attributes
// are the test's to choose.
class KilnFTaskFixture : public ::testing::Test {
protected:
    using Bytes = std::vector<u8>;

    // End addresses are inclusive. Code flash 1 has eight blocks, code flash 2 has two and each
    // data flash area has one. Data flash 1 ends right below the user boot area, so an erase that
    // runs one block too far would hit it.
    static constexpr u32 CODE1 = 0x00000000, CODE1_END = 0x00001FFF;
    static constexpr u32 CODE2 = 0x00100000, CODE2_END = 0x001007FF;
    static constexpr u32 DATA1 = 0x00200000, DATA1_END = 0x002003FF;
    static constexpr u32 BOOT = 0x00200400, BOOT_END = 0x00200BFF;  // two blocks
    static constexpr u32 DATA2 = 0x00210000, DATA2_END = 0x002103FF;
    static constexpr u32 CONFIG = 0x00120040, CONFIG_END = 0x0012007F;
    static constexpr u32 BLOCK = 0x400;
    static constexpr u32 LINK_TIMEOUT = 2000;

    // Flash-technology records: ORV with whole-area erase, ORV with blank-aware
    // reads, and the ZANT forms.
    static inline const Bytes ORV_AREA_ERASE = {0x20, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
    // Byte 1 separates the three ORV records: 0x02 for whole-area erase, 0x01 for blank-aware
    // reads and 0x00 for neither. The same 0x02 in the ZANT record brings no whole-area erase.
    static inline const Bytes ORV_BLOCK_ERASE = {0x20, 0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
    static inline const Bytes ORV_READ_EX = {0x20, 0x01, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
    static inline const Bytes ZANT = {0x10, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};
    static inline const Bytes ZANT_READ_EX = {0x10, 0x01, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00};

    void SetUp() override
    {
        // The last result lives outside the fixture and would otherwise carry over from the test
        // before.
        SetResult(0);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        device.deviceType = 1;
        // AddArea reads this code, so it has to be set before areas are added.
        device.protocolCode = 10;
        UseRecord(ORV_AREA_ERASE);
        link.timeout = LINK_TIMEOUT;
        // Must equal the erase unit given to the areas, or the simulator would clear a different
        // span than the task expects for a block.
        sim.eraseBlock = BLOCK;
        // Maps each area selector to the inclusive span it covers, for the commands that name an
        // area instead of addresses.
        sim.areaSpans = {{0x00, {CODE1, CODE1_END}}, {0x01, {CODE2, CODE2_END}}, {0x10, {BOOT, BOOT_END}},
                         {0x20, {DATA1, DATA1_END}}, {0x21, {DATA2, DATA2_END}}};
    }

    // Changes both ends together; a record set on one side only would let the library and the
    // simulator disagree about the device.
    void UseRecord(const Bytes& record)
    {
        device.deviceCode = record;
        sim.typeCode = record;
    }

    // The areas of the device; `codeFromTop` numbers code-flash blocks from the top as ORV areas do.
    void AddAreas(bool codeFromTop)
    {
        const u32 top = codeFromTop ? AREA_ATTR_BLOCKS_FROM_TOP : 0;
        // Only code flash 1 carries the lock-bit attribute.
        AddArea(AREA_CODE_FLASH_1, CODE1, CODE1_END, BLOCK, 4, top | AREA_ATTR_LOCK_BITS);
        AddArea(AREA_CODE_FLASH_2, CODE2, CODE2_END, BLOCK, 4, top);
        AddArea(AREA_DATA_FLASH_1, DATA1, DATA1_END, BLOCK, 4, 0);
        AddArea(AREA_USER_BOOT_1, BOOT, BOOT_END, BLOCK, 4, 0);
        AddArea(AREA_DATA_FLASH_2, DATA2, DATA2_END, BLOCK, 4, 0);
        // Erase unit 0 means that this area has no blocks, so erase requests for it are refused.
        AddArea(AREA_CONFIG, CONFIG, CONFIG_END, 0, 64, 0);
    }

    void AddArea(u32 type, u32 start, u32 end, u32 erase, u32 write, u32 attribute)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, device.protocolCode);
        a.start = start;
        // The inclusive end needs the + 1: 0x12007F - 0x120040 + 1 = 0x40. An area over the full
        // 32-bit space would wrap to size 0.
        a.size = end - start + 1;
        a.eraseUnit = erase;
        a.writeUnit = write;
        a.readUnit = write;
        a.checksumUnit = erase;
        a.attribute = attribute;
        device.memory.AddArea(a);
    }

    // The session points at the fixture's own members, so a change a test makes to the device or
    // settings reaches the next task.
    FlashSession Session() { return FlashSession{&events, &link, &device, &settings}; }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    // Writes straight into the simulator's memory without a frame, so the logs stay empty and
    // addresses not named stay erased.
    void Program(u32 start, const Bytes& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) sim.memory[start + static_cast<u32>(i)] = bytes[i];
    }

    // Starts a new case by clearing the logs and the last result. Memory, prepared answers, error
    // statuses, recorded queries and the device description stay as they are, so a test that
    // changes those has to reset them itself.
    void Forget()
    {
        sim.received.clear();
        sim.lastSet.clear();
        sim.areaErases.clear();
        recorder.information.clear();
        link.timeouts.clear();
        SetResult(0);
    }

    // The command frames the device saw, in order (data frames left out).
    Bytes Commands() const
    {
        Bytes codes;
        for (const auto& f : sim.received) {
            if (!f.data) codes.push_back(f.command);
        }
        return codes;
    }

    size_t CountCommand(u8 command) const
    {
        const Bytes codes = Commands();
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), command));
    }

    // The last progress the caller was shown, in percent (-1: none).
    int LastProgress() const
    {
        const auto steps = recorder.OfKind(EVENT_INFO_PROGRESS);
        return steps.empty() ? -1 : static_cast<int>(steps.back().b);
    }

    // Returns the values of all notices of one kind in the order they were raised. A notice counts
    // only with exactly five words, of which the first is the kind and the second the value.
    std::vector<u32> Notices(u32 kind) const
    {
        std::vector<u32> values;
        for (const auto& i : recorder.OfKind(EVENT_INFO_NOTICE)) {
            if (i.words.size() == 5 && i.words[0] == kind) values.push_back(i.words[1]);
        }
        return values;
    }

    FakeClock clock;
    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    sim::KilnFSim sim;
    // The callback reaches the simulator through `this`, so sim is declared before the link: it is
    // built first and outlives it.
    FakeLink link{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
};
