/*
 * Connects through the generic boot protocol, picks a family engine from what the device reports,
 * and hands the work on to that engine. Connect runs the connect task, which fills bootCode_, then
 * builds family_ if there is none and connects through it. FinishSetup can build family_ too, from
 * the protocol code in the device description. The remaining operations go through Forward, which
 * refuses them with INVALID_STATE until family_ exists; GetDeviceInfo answers 0 instead.
 */
#include "api/Prot_Generic.h"

#include "api/AbstractTask.h"
#include "api/DeviceInfo.h"
#include "api/ProtFactory.h"
#include "api/core/Result.h"
#include "api/TaskManager.h"
#include "api/core/Utility.h"

Prot_Generic::Prot_Generic(const FlashSession* session, std::unique_ptr<TaskManager> tasks)
    : session_(session), tasks_(std::move(tasks))
{
}

Prot_Generic::~Prot_Generic() = default;

u32 Prot_Generic::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image)
{
    // The factory takes flags before speed, the reverse of this method's own order, and since all
    // of them are u32 a swap would compile unnoticed. The task writes through the pointer to
    // bootCode_, so this object must outlive it; RunSingleTask deletes the task before returning.
    AbstractTask* task = CreateGenericConnectTask(mode, flags, speed, &bootCode_);
    // RunSingleTask dereferences its task unchecked, so a null from the factory has to stop here.
    if (task == nullptr) return SetResult(qvlerr::NOT_SUPPORTED, "The generic boot protocol is not available");
    u32 result = tasks_->RunSingleTask(task);
    if (result != 0) return result;

    // The engine of the first connection stays for good, whatever boot code
    // a later connection reports.
    if (family_ == nullptr) {
        const DeviceInfo& device = *session_->device;
        // A device marked flashLibraryDevice gets the SWD_A engine whatever boot code was
        // reported.
        const ProtEngine wanted =
            device.flashLibraryDevice ? ProtEngine::SWD_A : EngineForBootCode(bootCode_, device.deviceType);
        if (wanted != ProtEngine::None) family_.reset(CreateEngine(wanted, *session_));
        // Both an unknown boot code and an engine the library does not hold end here. family_
        // stays null, so the next Connect chooses again from a fresh boot code.
        if (family_ == nullptr) return SetResultU8(qvlerr::UNRECOGNIZED_RESPONSE, bootCode_);
    }
    // If this call fails, family_ is still kept, and a retry goes to the same engine.
    return family_->Connect(mode, speed, flags, image);
}

u32 Prot_Generic::FinishSetup()
{
    // An engine chosen by Connect takes precedence; the protocol code matters only when no
    // connection has built one.
    if (family_ == nullptr) {
        const u32 code = session_->device->protocolCode;
        family_.reset(_CreateProtFromProtocol(code, *session_));
        if (family_ == nullptr)
            return SetResult(qvlerr::INVALID_STATE, string_Format("No engine for the device protocol code %u", code));
    }
    return family_->FinishSetup();
}

// Without an engine this returns 0 and records no error, unlike the operations that go through
// Forward.
u32 Prot_Generic::GetDeviceInfo(u32 kind)
{
    return family_ != nullptr ? family_->GetDeviceInfo(kind) : 0;
}

// Runs the call before returning, which is why the lambdas below may capture their parameters by
// reference. The template is defined in this source file, so its callers have to be here as well.
template <class Call>
u32 Prot_Generic::Forward(Call&& call)
{
    if (family_ == nullptr) return SetResult(qvlerr::INVALID_STATE);
    return call(*family_);
}

u32 Prot_Generic::SetClockInfo(u8 clockKind, u32 value1, u32 value2, u32 value3)
{
    return Forward([&](AbstractProt& e) { return e.SetClockInfo(clockKind, value1, value2, value3); });
}

u32 Prot_Generic::SetupClock()
{
    return Forward([&](AbstractProt& e) { return e.SetupClock(); });
}

u32 Prot_Generic::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    return Forward([&](AbstractProt& e) { return e.GetBaudrateInfo(info, rates); });
}

u32 Prot_Generic::SetupBaudrate(u32 rate)
{
    return Forward([&](AbstractProt& e) { return e.SetupBaudrate(rate); });
}

// When no engine exists, `blank` is not written, so the result must be checked before reading it;
// the same holds for the other output parameters below.
u32 Prot_Generic::BlankCheck(u32 areaType, u32 option, u32* blank)
{
    return Forward([&](AbstractProt& e) { return e.BlankCheck(areaType, option, blank); });
}

u32 Prot_Generic::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                                u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.AutoProcedure(procedure, image, ranges, option, flags); });
}

u32 Prot_Generic::Erase(u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.Erase(areaType, flags); });
}

u32 Prot_Generic::Write(const HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.Write(image, areaType, flags); });
}

u32 Prot_Generic::Verify(const HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.Verify(image, areaType, flags); });
}

u32 Prot_Generic::Read(HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.Read(image, areaType, flags); });
}

u32 Prot_Generic::CheckSum(u32 method, u32 areaType, u32 option, u32* sum)
{
    return Forward([&](AbstractProt& e) { return e.CheckSum(method, areaType, option, sum); });
}

u32 Prot_Generic::RangeBlankCheck(u32 start, u32 end, u32 option, u32* blank)
{
    return Forward([&](AbstractProt& e) { return e.RangeBlankCheck(start, end, option, blank); });
}

u32 Prot_Generic::RangeEraseArray(const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.RangeEraseArray(ranges, flags); });
}

u32 Prot_Generic::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.RangeWriteArray(image, ranges, flags); });
}

u32 Prot_Generic::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.RangeVerifyArray(image, ranges, flags); });
}

u32 Prot_Generic::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.RangeReadArray(image, ranges, flags); });
}

u32 Prot_Generic::RangeCheckSum(u32 method, u32 start, u32 end, u32 option, u32* sum)
{
    return Forward([&](AbstractProt& e) { return e.RangeCheckSum(method, start, end, option, sum); });
}

u32 Prot_Generic::WriteDeviceOption(const HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.WriteDeviceOption(image, options, flags); });
}

u32 Prot_Generic::VerifyDeviceOption(const HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.VerifyDeviceOption(image, options, flags); });
}

u32 Prot_Generic::ReadDeviceOption(HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& e) { return e.ReadDeviceOption(image, options, flags); });
}

// The engine is not released here, so a later Connect reuses it and does not choose a new family.
u32 Prot_Generic::Disconnect()
{
    return Forward([&](AbstractProt& e) { return e.Disconnect(); });
}

u32 Prot_Generic::BootCommand(u32 command, u32 parameter)
{
    return Forward([&](AbstractProt& e) { return e.BootCommand(command, parameter); });
}
