/*
 * Replaces the programming engines and the generic connect task with recorders, so that a test can
 * check which operations are asked for, in what order and with what arguments.
 * RecordingEngineFactory registers itself as the override, and what it creates writes to its one
 * log, so the calls of several engines and tasks appear in sequence. Engine results are looked up
 * by operation name at the moment of the call, so a test may change them between calls. Engines
 * and tasks hold references into the factory, which therefore has to outlive them.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/AbstractProt.h"
#include "api/AbstractTask.h"
#include "api/DeviceInfo.h"
#include "api/ProtFactory.h"
#include "fakes/EngineFactoryOverride.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"

// An engine that notes each call ("Erase 1 2") in a log shared with the test
// and answers the result set for the operation's name (0 by default).
class RecordingProt : public AbstractProt {
public:
    // The log and the results are kept by reference; the log is needed to the very end, as the
    // destructor writes to it.
    RecordingProt(std::vector<std::string>& log, ProtEngine kind, std::map<std::string, u32>& results)
        : log_(log), kind_(kind), results_(results)
    {
    }
    ~RecordingProt() override { log_.push_back("~engine"); }

    ProtEngine Kind() const { return kind_; }

    u32 Connect(u32 a, u32 b, u32 c, const HexBuffer* image) override
    {
        // Only the presence of an image is logged: Connect(1, 2, 3, nullptr) reads "Connect 1 2 3
        // null".
        return Note(string_Format("Connect %u %u %u %s", a, b, c, image != nullptr ? "image" : "null"));
    }
    u32 SetClockInfo(u8 k, u32 a, u32 b, u32 c) override { return Note(string_Format("SetClockInfo %u %u %u %u", k, a, b, c)); }
    u32 SetupClock() override { return Note("SetupClock"); }
    u32 GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates) override
    {
        // The values are filled in before the result is looked up, so the caller gets them even
        // when the test sets an error for this operation. info must be valid; rates may be null
        // and otherwise receives one entry.
        info->settable = 1;
        info->defaultRate = 115200;
        if (rates != nullptr) rates[0] = 9600;
        return Note("GetBaudrateInfo");
    }
    u32 SetupBaudrate(u32 rate) override { return Note(string_Format("SetupBaudrate %u", rate)); }
    u32 FinishSetup() override { return Note("FinishSetup"); }
    u32 GetDeviceInfo(u32 kind) override
    {
        // Bypasses Note because the return value is the information itself and not a result code:
        // an entry in results has no effect here, and a kind missing from deviceInfo answers 0.
        log_.push_back(string_Format("GetDeviceInfo %u", kind));
        auto found = deviceInfo.find(kind);
        return found != deviceInfo.end() ? found->second : 0;
    }
    // The output pointer is not written, here or in the checksum calls, so the caller's variable
    // keeps what it held.
    u32 BlankCheck(u32 a, u32 b, u32*) override { return Note(string_Format("BlankCheck %u %u", a, b)); }
    u32 AutoProcedure(u32 p, const HexBuffer&, const AddressRange& r, u32 o, u32 f) override
    {
        // Of the ranges only GetCount() is logged, so different addresses with the same count look
        // alike. With p 1, a count of 2, o 3 and f 4 the entry is "AutoProcedure 1 2 3 4".
        return Note(string_Format("AutoProcedure %u %zu %u %u", p, r.GetCount(), o, f));
    }
    u32 Erase(u32 a, u32 f) override { return Note(string_Format("Erase %u %u", a, f)); }
    u32 Write(const HexBuffer&, u32 a, u32 f) override { return Note(string_Format("Write %u %u", a, f)); }
    u32 Verify(const HexBuffer&, u32 a, u32 f) override { return Note(string_Format("Verify %u %u", a, f)); }
    // The buffer is left as it came; a test that needs data in it has to put it there itself.
    u32 Read(HexBuffer&, u32 a, u32 f) override { return Note(string_Format("Read %u %u", a, f)); }
    u32 CheckSum(u32 m, u32 a, u32 o, u32*) override { return Note(string_Format("CheckSum %u %u %u", m, a, o)); }
    u32 RangeBlankCheck(u32 s, u32 e, u32 o, u32*) override { return Note(string_Format("RangeBlankCheck %u %u %u", s, e, o)); }
    u32 RangeEraseArray(const AddressRange& r, u32 f) override { return Note(string_Format("RangeEraseArray %zu %u", r.GetCount(), f)); }
    u32 RangeWriteArray(const HexBuffer&, const AddressRange& r, u32 f) override { return Note(string_Format("RangeWriteArray %zu %u", r.GetCount(), f)); }
    u32 RangeVerifyArray(const HexBuffer&, const AddressRange& r, u32 f) override { return Note(string_Format("RangeVerifyArray %zu %u", r.GetCount(), f)); }
    u32 RangeReadArray(HexBuffer&, const AddressRange& r, u32 f) override { return Note(string_Format("RangeReadArray %zu %u", r.GetCount(), f)); }
    u32 RangeCheckSum(u32 m, u32 s, u32 e, u32 o, u32*) override { return Note(string_Format("RangeCheckSum %u %u %u %u", m, s, e, o)); }
    u32 WriteDeviceOption(const HexBuffer&, u32 o, u32 f) override { return Note(string_Format("WriteDeviceOption %u %u", o, f)); }
    u32 VerifyDeviceOption(const HexBuffer&, u32 o, u32 f) override { return Note(string_Format("VerifyDeviceOption %u %u", o, f)); }
    u32 ReadDeviceOption(HexBuffer&, u32 o, u32 f) override { return Note(string_Format("ReadDeviceOption %u %u", o, f)); }
    u32 Disconnect() override { return Note("Disconnect"); }
    u32 BootCommand(u32 c, u32 p) override
    {
        // With hasBootCommand off, the base class gives the answer, as it would for an engine that
        // does not override this method, and this engine logs nothing.
        if (!hasBootCommand) return AbstractProt::BootCommand(c, p);
        return Note(string_Format("BootCommand %u %u", c, p));
    }

    std::map<u32, u32> deviceInfo;
    bool hasBootCommand = true;

private:
    // Logs the call, then uses the text before the first space as the key: "Erase 1 2" looks up
    // "Erase". A call without arguments has no space, so find gives npos and substr returns the
    // whole text, as for "SetupClock". SetResult is called only when an entry is found.
    u32 Note(const std::string& call)
    {
        log_.push_back(call);
        auto found = results_.find(call.substr(0, call.find(' ')));
        return found != results_.end() ? SetResult(found->second) : 0;
    }

    std::vector<std::string>& log_;
    ProtEngine kind_;
    std::map<std::string, u32>& results_;
};

// Stands in for the generic connect task: writes the boot code, or sets the
// flash-library flag, and answers a fixed result.
class StandInConnectTask : public AbstractTask {
public:
    // bootCode is kept as a pointer and written during Run, so its target must still exist then.
    StandInConnectTask(std::vector<std::string>& log, u8* bootCode, u8 answer, bool flashLibrary, u32 result)
        : log_(log), bootCode_(bootCode), answer_(answer), flashLibrary_(flashLibrary), result_(result)
    {
    }
    u32 Run(const FlashSession& session) override
    {
        log_.push_back("ConnectTask");
        // On failure neither the device flag nor the boot code is touched.
        if (result_ != 0) return SetResult(result_);
        // The flag is written in both cases, which also clears a true left from earlier. The boot
        // code is written only when the flag is off.
        session.device->flashLibraryDevice = flashLibrary_;
        if (!flashLibrary_) *bootCode_ = answer_;
        return 0;
    }

private:
    std::vector<std::string>& log_;
    u8* bootCode_;
    u8 answer_;
    bool flashLibrary_;
    u32 result_;
};

// Installs recording engines and the stand-in connect task for the life of
// the object, and keeps what was asked of the factory.
class RecordingEngineFactory : public EngineFactoryOverride {
public:
    RecordingEngineFactory() { SetEngineFactoryOverride(this); }
    ~RecordingEngineFactory() override { SetEngineFactoryOverride(nullptr); }

    AbstractProt* CreateFamilyEngine(ProtEngine engine, const FlashSession&) override
    {
        // Noted before the availability check, so created also lists engines that were refused.
        created.push_back(engine);
        // Only the key counts: an entry whose value is false withholds the engine too.
        if (unavailable.count(engine) != 0) return nullptr;
        // The caller receives the engine; last merely points to the newest one and must not be
        // used after that engine is deleted.
        last = new RecordingProt(log, engine, results);
        // Runs before the caller sees the engine, so deviceInfo or hasBootCommand can be set here
        // ahead of its first call.
        if (onCreate) onCreate(*last);
        return last;
    }
    AbstractTask* CreateGenericConnectTask(u32 mode, u32 flags, u32 speed, u8* bootCode) override
    {
        // Kept in the order mode, flags, speed, also when the request is answered with null.
        connectArguments.push_back({mode, flags, speed});
        if (noConnectTask) return nullptr;
        return new StandInConnectTask(log, bootCode, bootCodeAnswer, flashLibraryAnswer, connectResult);
    }

    std::vector<std::string> log;
    std::map<std::string, u32> results;
    std::vector<ProtEngine> created;
    std::vector<std::vector<u32>> connectArguments;
    std::map<ProtEngine, bool> unavailable;
    std::function<void(RecordingProt&)> onCreate;
    RecordingProt* last = nullptr;
    u8 bootCodeAnswer = 0xC2;
    bool flashLibraryAnswer = false;
    u32 connectResult = 0;
    bool noConnectTask = false;
};
