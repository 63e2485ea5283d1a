// A trust-zone object whose device answers are scripted and whose
// exchanges are logged, for the rules that do not depend on the back end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/TessaroTrustZone.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Each send hook passes through exchange(), which logs the command and decides whether it fails.
// Outputs are assigned after that succeeded, so a failed hook leaves the caller's variable as it
// was.
class ScriptedTrustZone : public TessaroTrustZone {
public:
    using TessaroTrustZone::TessaroTrustZone;

    // Device answers, as codes of the device.
    std::uint8_t dlmCode = 1;
    std::uint8_t plCode = 2;
    std::uint8_t alCode = 2;
    // The AL code the device answers after an authentication exchange.
    std::optional<std::uint8_t> alCodeAfterAuthentication;
    // Answers the boundary query and is replaced by a successful set, so a read-back after a set
    // sees the new boundaries.
    HALO_IDAU_REGION region;
    HALO_CORE core;
    // A read hands out this whole vector, whatever range was asked for; a test that needs another
    // length sets it here.
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(16, 0);
    // A hook named here fails with this core code (SUCCESS: with an
    // outside text that sets no core code).
    std::string failingHook;
    HALOAPI_ERROR_CODE failureCode = HALOAPI_ERROR_CODE::SUCCESS;

    // Commands in the order sent, failed ones included. States and levels appear as the integers
    // of their enums, not as device codes, and addresses in decimal: a write from 16 to 31 is
    // logged as "write 16-31".
    std::vector<std::string> log;
    // The data of the last write that succeeded; a failed one leaves it alone.
    std::vector<std::uint8_t> written;
    // Counts the calls of getDllProcAddresses, so a test can see whether and how often binding
    // took place.
    int bindings = 0;

    // Tests install the device group with setTzType instead of connecting.
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, HALO_BOOT_MODE, const std::string&, int, int,
                         std::string&) override
    {
        return false;
    }
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, const std::string&, int, int, std::string&) override
    {
        return false;
    }
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, const std::string&, int, std::string&) override
    {
        return false;
    }
    bool disconnectBootMode(std::string&) override { return true; }
    bool isTrustZoneCompatible(std::string&) override { return true; }
    bool getMCUTrustZoneType(HALO_MCUTZ_TYPE& type, std::string&) override
    {
        // Goes through the installed group, so setTzType has to come before any call that ends up
        // here.
        type = getTzType()->getMcuTrustZoneType();
        return true;
    }

protected:
    void getDllProcAddresses() override { ++bindings; }
    bool sendGetCurrentDLMCommand(std::uint8_t& code, std::string& err) override
    {
        // The comma expression gives true whatever was assigned. With the assignment alone, a
        // scripted code of 0 would read as a failed exchange.
        return exchange("dlm", err) && (code = dlmCode, true);
    }
    bool sendGetCurrentPLCommand(std::uint8_t& code, std::string& err) override
    {
        return exchange("pl", err) && (code = plCode, true);
    }
    bool sendGetCurrentALCommand(std::uint8_t& code, std::string& err) override
    {
        return exchange("al", err) && (code = alCode, true);
    }
    bool sendGetCurrentIDAUCommand(HALO_IDAU_REGION& out, std::string& err) override
    {
        return exchange("idau", err) && (out = region, true);
    }
    bool sendSipFlashVariousRequestCommand(std::string& err) override { return exchange("sip", err); }
    bool sendSetDLMStateCommand(HALO_DLM_STATE current, HALO_DLM_STATE target, std::string& err) override
    {
        return exchange("setdlm " + std::to_string(int(current)) + ">" + std::to_string(int(target)), err);
    }
    bool sendSetPLCommand(HALO_PROT_LEVEL current, HALO_PROT_LEVEL target, std::string& err) override
    {
        return exchange("setpl " + std::to_string(int(current)) + ">" + std::to_string(int(target)), err);
    }
    bool sendSetIDAUBoundariesCommand(const HALO_IDAU_REGION& wanted, std::string& err) override
    {
        // The boundaries change after a successful exchange, so a scripted failure keeps the old
        // ones for the next query.
        return exchange("setidau", err) && (region = wanted, true);
    }
    bool sendInitializeCommand(HALO_DLM_STATE current, std::string& err) override
    {
        return exchange("init " + std::to_string(int(current)), err);
    }
    bool sendAllAreaErasureCommand(std::string& err) override { return exchange("eraseall", err); }
    bool sendAuthenticationCommand(HALO_AUTH_LEVEL, HALO_AUTH_LEVEL, const std::vector<std::uint8_t>&,
                                   std::string& err) override
    {
        if (!exchange("auth", err)) return false;
        // The new level shows at the next AL query. Left unset, the exchange succeeds but the
        // device keeps its level.
        if (alCodeAfterAuthentication) alCode = *alCodeAfterAuthentication;
        return true;
    }
    bool sendParamRequestMasterCpuCommand(HALO_CORE& out, std::string& err) override
    {
        return exchange("core", err) && (out = core, true);
    }
    bool sendWriteCommand(std::uint32_t start, std::uint32_t end, const std::vector<std::uint8_t>& data,
                          std::string& err) override
    {
        if (!exchange("write " + std::to_string(start) + "-" + std::to_string(end), err)) return false;
        written = data;
        return true;
    }
    bool sendReadCommand(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& data,
                         std::string& err) override
    {
        if (!exchange("read " + std::to_string(start) + "-" + std::to_string(end), err)) return false;
        data = memory;
        return true;
    }
    bool getTZTypeFromCode(std::uint8_t, HALO_MCUTZ_TYPE&) override { return false; }

private:
    bool exchange(const std::string& what, std::string& err)
    {
        // Logged before the failure is decided, so a test can see that a failing command was tried
        // and that nothing followed it.
        log.push_back(what);
        // Compares the beginning of the entry: "setdlm" fails that command for any pair of states,
        // and "set" would fail setdlm, setpl and setidau alike. An empty text matches every entry
        // at position 0, hence the second test, which makes it mean no failure.
        if (what.rfind(failingHook, 0) != 0 || failingHook.empty()) return true;
        if (failureCode == HALOAPI_ERROR_CODE::SUCCESS)
            err = "outside failure";
        else
            reportError(failureCode, err);
        return false;
    }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
