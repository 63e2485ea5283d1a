// A trust-zone object whose answers a test scripts and whose calls it reads
// back, and a probe behaviour that hands it to the operation manager.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/IEmulatorBehavior.h"
#include "core/ITessaroTrustZone.h"

namespace TessaroElectronics::HALOConsole {

using namespace TessaroTrustZoneDebug;

// Public fields are the script: a test fills them before the run and reads the recorded ones
// afterwards. Nearly all operations go through answer, which logs the call and decides the result.
// Ownership passes to whoever takes the object from FakeBehavior, so a test that wants to read it
// must keep a raw pointer and use it only while that owner is alive.
class FakeTrustZone : public ITessaroTrustZone {
public:
    // Operations named here fail with the text "<name> failed."; all others succeed with "ok".
    std::set<std::string> failing;
    // The getters report these values. The setters only record their target and do not change
    // them, so after a successful setDLMState the getter still returns the old state unless the
    // test changes the field.
    HALO_DLM_STATE dlm = HALO_DLM_STATE::CM;
    HALO_DBG_LEVEL dbg = HALO_DBG_LEVEL::DBG2;
    HALO_PROT_LEVEL pl = HALO_PROT_LEVEL::PL2;
    HALO_AUTH_LEVEL al = HALO_AUTH_LEVEL::AL2;
    HALO_IDAU_REGION region{256, 0, 16, 32, 8, 0};
    HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::LYX5;
    bool sipFlash = false;
    // Calls in the order they were made, some with their arguments after a space, so a test can
    // check both sequence and targets.
    std::vector<std::string> calls;
    HALO_IDAU_REGION boundariesSet;
    std::string connectedPort;
    // -1 means that the overload taking a boot mode has not been called; 0 could not serve as the
    // mark because it is a voltage a probe can pass.
    int connectedVoltage = -1;

    bool initialize(std::string& err) override { return answer("initialize", err); }
    bool terminate(std::string& err) override { return answer("terminate", err); }
    // The three overloads log different texts, so a test can tell which one was chosen. Putting
    // "connectBootMode" into failing fails all three, while "connectBootMode (SCI)" fails only
    // that one.
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, HALO_BOOT_MODE, const std::string& port, int voltage,
                         int, std::string& err) override
    {
        // Stored before the answer is decided, so port and voltage can be read even after a
        // connection that was told to fail.
        connectedPort = port;
        connectedVoltage = voltage;
        return answer("connectBootMode", err);
    }
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, const std::string&, int, int, std::string& err) override
    {
        return answer("connectBootMode (SCI)", err);
    }
    bool connectBootMode(HALO_DEVICE_FAMILY, HALO_EMULATOR, const std::string&, int, std::string& err) override
    {
        return answer("connectBootMode (SCI, 9600)", err);
    }
    bool disconnectBootMode(std::string& err) override { return answer("disconnectBootMode", err); }
    // Logged under a shorter name than the method's; failing must contain "disconnectJtag" to make
    // it fail.
    bool disconnectJtagBootFirmwareComms(std::string& err) override { return answer("disconnectJtag", err); }
    bool isTrustZoneCompatible(std::string& err) override { return answer("isTrustZoneCompatible", err); }
    bool getMCUTrustZoneType(HALO_MCUTZ_TYPE& value, std::string& err) override
    {
        // On failure the method returns before writing, so the caller's variable keeps its old
        // value. The getters for DLM state, levels and regions follow the same rule.
        if (!answer("getMCUTrustZoneType", err)) return false;
        value = type;
        return true;
    }
    bool checkSipFlashAvailability(bool& present, std::string& err) override
    {
        // Unlike the other getters, this one writes its output even when the operation is told to
        // fail.
        present = sipFlash;
        return answer("checkSipFlashAvailability", err);
    }
    bool getCurrentDLM(HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel, std::string& err) override
    {
        if (!answer("getCurrentDLM", err)) return false;
        state = dlm;
        debugLevel = dbg;
        return true;
    }
    bool getCurrentProtAndAuthLevel(HALO_PROT_LEVEL& protLevel, HALO_AUTH_LEVEL& authLevel, std::string& err) override
    {
        if (!answer("getCurrentProtAndAuthLevel", err)) return false;
        protLevel = pl;
        authLevel = al;
        return true;
    }
    bool getCurrentIDAU(HALO_IDAU_REGION& value, std::string& err) override
    {
        if (!answer("getCurrentIDAU", err)) return false;
        value = region;
        return true;
    }
    bool setDLMState(HALO_DLM_STATE target, std::string& err) override
    {
        // The target is logged as its enum number. failing can hold "setDLMState" to refuse every
        // target, or the text with the number to refuse just one.
        return answer("setDLMState " + std::to_string(static_cast<int>(target)), err);
    }
    bool setProtLevel(HALO_PROT_LEVEL target, std::string& err) override
    {
        return answer("setProtLevel " + std::to_string(static_cast<int>(target)), err);
    }
    bool setIDAUBoundaries(const HALO_IDAU_REGION& value, std::string& err) override
    {
        // Kept even if the call fails, so a test can see which boundaries were attempted.
        boundariesSet = value;
        return answer("setIDAUBoundaries", err);
    }
    bool initializeDevice(std::string& err) override { return answer("initializeDevice", err); }
    bool allAreaErasure(std::string& err) override { return answer("allAreaErasure", err); }
    // Returns nothing and bypasses answer, so it is logged but cannot be made to fail.
    void presetEncSignedProvSwFilePath(const std::string& path) override { calls.push_back("presetPsw " + path); }
    bool authenticateDevice(HALO_AUTH_LEVEL, const std::vector<std::uint8_t>&, std::string& err) override
    {
        // The level and the key bytes are not recorded; a test can only see that authentication
        // was asked for.
        return answer("authenticateDevice", err);
    }
    void setEmulatorConnectionMethod(HALO_SPECIFIED_CONNECTION method) override
    {
        calls.push_back("setEmulatorConnectionMethod " + std::to_string(static_cast<int>(method)));
    }
    // Succeeds without leaving an entry in calls, so a test cannot observe it there.
    bool setIpAddressAndPortForIpConnection(const std::string&, int) override { return true; }
    void presetComPortResetSignalControl(HALO_COM_RESET_SIGNAL control, HALO_COM_RESET_RTS_DTR rts,
                                         HALO_COM_RESET_RTS_DTR dtr) override
    {
        // The three enum numbers are joined by commas in parameter order, giving one entry to
        // compare.
        calls.push_back("presetComPortResetSignalControl " + std::to_string(static_cast<int>(control)) + "," +
                        std::to_string(static_cast<int>(rts)) + "," + std::to_string(static_cast<int>(dtr)));
    }
    std::string getThirdPartyEmulatorDescription() override { return description; }
    bool isJsonSupportFileSelected() override { return false; }
    std::string getDependencyVersion() override { return {}; }
    std::string getDependencyFilePath() override { return {}; }

    std::string description;

private:
    // Logs the call first, so failed calls appear in calls too. A call fails if failing holds
    // either its full text or the part before the first space.
    bool answer(const std::string& call, std::string& err)
    {
        calls.push_back(call);
        // Without a space find returns npos, and substr then yields the whole text.
        const std::string name = call.substr(0, call.find(' '));
        const bool fails = failing.count(call) || failing.count(name);
        // err is overwritten on success as well, with "ok", and the failure text uses the short
        // name without arguments, as in "setDLMState failed.".
        err = fails ? name + " failed." : "ok";
        return !fails;
    }
};

// Hands out the test's trust-zone object once; otherwise answers as the probe kind it copies.
class FakeBehavior : public IEmulatorBehavior {
public:
    // Takes ownership of both objects. In the initializers the name inside std::move is the
    // parameter, which hides the member of the same name.
    FakeBehavior(std::unique_ptr<IEmulatorBehavior> probe, std::unique_ptr<FakeTrustZone> zone)
        : probe(std::move(probe)), zone(std::move(zone))
    {
    }

    std::unique_ptr<ITessaroTrustZone> getHALOAPIObject(const std::string&, HALO_LANGUAGE) override
    {
        // Moving out leaves the member null, so a second call returns a null pointer.
        return std::move(zone);
    }
    // This and the methods below forward to the real probe behaviour, so numbers and display texts
    // are those of that probe and only the trust-zone object is replaced.
    int getSupplyVoltage(const std::string& text) override { return probe->getSupplyVoltage(text); }
    int getBaudRate(const std::string& text) override { return probe->getBaudRate(text); }
    HALO_EMULATOR getHaloEmuType() override { return probe->getHaloEmuType(); }
    std::string getDisplayEmulatorType() override { return probe->getDisplayEmulatorType(); }
    std::string getDisplayEmulatorSerial(const std::string& name) override
    {
        return probe->getDisplayEmulatorSerial(name);
    }
    std::string getDisplaySupplyVoltage(int voltage) override { return probe->getDisplaySupplyVoltage(voltage); }
    bool isTessaroEmulator() override { return probe->isTessaroEmulator(); }
    bool isUsingQvlLibrary() override { return probe->isUsingQvlLibrary(); }

private:
    std::unique_ptr<IEmulatorBehavior> probe;
    std::unique_ptr<FakeTrustZone> zone;
};

}  // namespace TessaroElectronics::HALOConsole
