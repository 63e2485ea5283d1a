/*
 * Passes a session's operations on to an inner engine that is chosen late. Connect runs a mode
 * entry that records the device's answer byte, creates the low-power or the framed engine from it,
 * and lets that engine finish the connection with flags telling it that boot mode is already
 * reached. FinishSetup can create the engine without a connect, from the protocol code held in the
 * device description. Until one of the two has created it, the operations that go through Forward
 * end with INVALID_STATE, while GetDeviceInfo answers 0.
 */
#include "families/pyk/Prot_PYKCommon.h"

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/pyk/Prot_PYK.h"
#include "families/pyk/Prot_PYKLP.h"
#include "families/pyk/Task_Connect_PYK.h"
#include "families/pyk/UtilityPYK.h"

std::unique_ptr<AbstractProt> Prot_PYKCommon::_CreateProtFromProtocol(u32 code, const FlashSession& session)
{
    // Just the low-power code is tested, so 0 and unknown codes give the framed engine; Connect
    // relies on this when it passes 0.
    if (code == UtilityPYK::PROTOCOL_LOW_POWER) return std::make_unique<Prot_PYKLP>(session);
    return std::make_unique<Prot_PYK>(session);
}

// The callers' lambdas capture their arguments by reference, which holds because the call has
// finished before Forward returns. The engine's result is handed back unchanged.
template <class Call>
u32 Prot_PYKCommon::Forward(Call call)
{
    if (!inner_) return SetResult(qvlerr::INVALID_STATE);
    return call(*inner_);
}

// A failed mode entry returns before an engine is created, so a first connect that fails can be
// repeated and still end up with either engine.
u32 Prot_PYKCommon::Connect(u32 mode, u32 speed, u32 flags, const HexBuffer* image)
{
    tasks_.Clear();
    // The task writes the answer through the pointer into this object, where it is needed for the
    // choice below. Mode 1 selects one pin pattern, any other value the second one.
    tasks_.AddTail(new Task_Connect_PYKCommon(speed, flags, mode == 1, &answer_));
    const u32 result = tasks_.Run();
    if (result != 0) return result;
    if (!inner_) {
        const bool lowPower = UtilityPYK::IsLowPowerAnswer(answer_);
        inner_ = _CreateProtFromProtocol(lowPower ? UtilityPYK::PROTOCOL_LOW_POWER : 0, session_);
    }
    // The low-power connect task sizes the data flash only if CONNECT_FLAG_PYK_DATA_FLASH is set,
    // and this one answer sets it. The boot mode flag is added in both cases, so that the inner
    // task does not drive the pins and send the mode byte a second time.
    const u32 added = answer_ == UtilityPYK::LOW_POWER_DATA_FLASH_ANSWER
                          ? CONNECT_FLAG_PYK_IN_BOOT_MODE | CONNECT_FLAG_PYK_DATA_FLASH
                          : CONNECT_FLAG_PYK_IN_BOOT_MODE;
    // The inner engine's own limits apply only now: the low-power one refuses a speed other than
    // 115200 after the mode entry has already taken place.
    return inner_->Connect(mode, speed, flags | added, image);
}

// Without an earlier connect, protocolCode must already be filled in, since it picks the engine.
// An engine in place is kept even if the code names the other one.
u32 Prot_PYKCommon::FinishSetup()
{
    if (!inner_) inner_ = _CreateProtFromProtocol(session_.device->protocolCode, session_);
    return inner_->FinishSetup();
}

// Does not use Forward, because the return value is information and not a result code:
// INVALID_STATE would be read as data.
u32 Prot_PYKCommon::GetDeviceInfo(u32 kind)
{
    return inner_ ? inner_->GetDeviceInfo(kind) : 0;
}

u32 Prot_PYKCommon::SetClockInfo(u8 clockKind, u32 input, u32 cpu, u32 sci)
{
    return Forward([&](AbstractProt& p) { return p.SetClockInfo(clockKind, input, cpu, sci); });
}

u32 Prot_PYKCommon::SetupClock()
{
    return Forward([&](AbstractProt& p) { return p.SetupClock(); });
}

u32 Prot_PYKCommon::GetBaudrateInfo(tag_QVL_BaudrateInfo* info, u32* rates)
{
    return Forward([&](AbstractProt& p) { return p.GetBaudrateInfo(info, rates); });
}

u32 Prot_PYKCommon::SetupBaudrate(u32 rate)
{
    return Forward([&](AbstractProt& p) { return p.SetupBaudrate(rate); });
}

u32 Prot_PYKCommon::BlankCheck(u32 areaType, u32 option, u32* blank)
{
    return Forward([&](AbstractProt& p) { return p.BlankCheck(areaType, option, blank); });
}

u32 Prot_PYKCommon::AutoProcedure(u32 procedure, const HexBuffer& image, const AddressRange& ranges, u32 option,
                                  u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.AutoProcedure(procedure, image, ranges, option, flags); });
}

// With the low-power engine this ends with NOT_SUPPORTED although Write works, since that device
// erases as part of programming.
u32 Prot_PYKCommon::Erase(u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.Erase(areaType, flags); });
}

u32 Prot_PYKCommon::Write(const HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.Write(image, areaType, flags); });
}

u32 Prot_PYKCommon::Verify(const HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.Verify(image, areaType, flags); });
}

u32 Prot_PYKCommon::Read(HexBuffer& image, u32 areaType, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.Read(image, areaType, flags); });
}

// Without an inner engine *sum is left as it was, so the result has to be checked before the sum
// is used.
u32 Prot_PYKCommon::CheckSum(u32 method, u32 areaType, u32 option, u32* sum)
{
    return Forward([&](AbstractProt& p) { return p.CheckSum(method, areaType, option, sum); });
}

u32 Prot_PYKCommon::RangeBlankCheck(u32 start, u32 end, u32 option, u32* blank)
{
    return Forward([&](AbstractProt& p) { return p.RangeBlankCheck(start, end, option, blank); });
}

u32 Prot_PYKCommon::RangeEraseArray(const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.RangeEraseArray(ranges, flags); });
}

u32 Prot_PYKCommon::RangeWriteArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.RangeWriteArray(image, ranges, flags); });
}

u32 Prot_PYKCommon::RangeVerifyArray(const HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.RangeVerifyArray(image, ranges, flags); });
}

u32 Prot_PYKCommon::RangeReadArray(HexBuffer& image, const AddressRange& ranges, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.RangeReadArray(image, ranges, flags); });
}

u32 Prot_PYKCommon::RangeCheckSum(u32 method, u32 start, u32 end, u32 option, u32* sum)
{
    return Forward([&](AbstractProt& p) { return p.RangeCheckSum(method, start, end, option, sum); });
}

u32 Prot_PYKCommon::WriteDeviceOption(const HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.WriteDeviceOption(image, options, flags); });
}

u32 Prot_PYKCommon::VerifyDeviceOption(const HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.VerifyDeviceOption(image, options, flags); });
}

u32 Prot_PYKCommon::ReadDeviceOption(HexBuffer& image, u32 options, u32 flags)
{
    return Forward([&](AbstractProt& p) { return p.ReadDeviceOption(image, options, flags); });
}

// The inner engine outlives the disconnect, so the next Connect goes to the same one.
u32 Prot_PYKCommon::Disconnect()
{
    return Forward([&](AbstractProt& p) { return p.Disconnect(); });
}

u32 Prot_PYKCommon::BootCommand(u32 command, u32 parameter)
{
    return Forward([&](AbstractProt& p) { return p.BootCommand(command, parameter); });
}
