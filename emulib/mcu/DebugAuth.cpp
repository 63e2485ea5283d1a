/*
 * Carries out the emulator's challenge-response exchange and keeps what is needed to repeat it.
 * For levels 1 and 3 the order is PROT_ORVAUTHKEY for the challenge, ORV_CalcResponseValue for the
 * answer, then PROT_ORVAUTHKEYSEND; for other levels the first command already brings the access
 * level. The granted level goes to SetALORV, and ChkAndPZRegAddr goes by it. A command runs as
 * command word, parameters if it has some, status, data and halt code, and stops at the first
 * failure.
 */
#include "mcu/DebugAuth.h"

#include <algorithm>
#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>
#include <cryptopp/misc.h>

#include "base/QmxResult.h"
#include "link/ComCtrl.h"
#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"

namespace {

struct ReAuthStore {
    uint8_t key[kAuthKeyBytes] = {};
    uint8_t level = 0;
    uint8_t response[kAuthResponseBytes] = {};
} s_reAuth;

constexpr uint8_t kResponsePadding = 0x01;

uint32_t Get8(uint8_t* value) { return ProtPut(GetData1(value)); }

// The access level the emulator grants is kept for the register mapping.
uint32_t GetAccessLevel()
{
    uint8_t level = 0;
    if (uint32_t r = Get8(&level)) {
        return r;
    }
    // Stored before the caller reads the halt code, so a failure in that last step leaves the new
    // level in place.
    SetALORV(level);
    return qmx::kOk;
}

}  // namespace

uint32_t ORV_CalcResponseValue(const uint8_t* key, const uint8_t* challenge, uint8_t* response)
{
    try {
        CryptoPP::CMAC<CryptoPP::AES> mac(key, kAuthKeyBytes);
        mac.CalculateDigest(response, challenge, kAuthChallengeBytes);
    } catch (const CryptoPP::Exception&) {
        // Crypto++ errors become a result code here, as callers go by return values.
        return qmx::kErrLibrary;
    }
    // The digest takes one AES block, 16 bytes, so response needs room for 32 in all.
    std::fill(response + CryptoPP::AES::BLOCKSIZE, response + kAuthResponseBytes, kResponsePadding);
    return qmx::kOk;
}

void SetReAuthInfo(uint8_t level, const uint8_t* key)
{
    s_reAuth.level = level;
    std::copy(key, key + kAuthKeyBytes, s_reAuth.key);
}

void SetReAuthInfo_ResVal(const uint8_t* response)
{
    std::copy(response, response + kAuthResponseBytes, s_reAuth.response);
}

const uint8_t* GetReAuthInfo_AuthKey() { return s_reAuth.key; }
uint8_t GetReAuthInfo_AuthLevel() { return s_reAuth.level; }
const uint8_t* GetReAuthInfo_ResVal() { return s_reAuth.response; }

void ClrReAuthInfo()
{
    // GetReAuthInfo_AuthKey and GetReAuthInfo_ResVal hand out pointers into this store, so a
    // holder sees zeros from here on.
    WipeSecret(s_reAuth.key, kAuthKeyBytes);
    WipeSecret(s_reAuth.response, kAuthResponseBytes);
    s_reAuth.level = 0;
}

void WipeSecret(uint8_t* bytes, size_t count) { CryptoPP::SecureWipeArray(bytes, count); }

uint32_t PROT_ORVAUTHKEY(uint8_t level, uint8_t* challenge, uint8_t* result)
{
    if (uint32_t r = ProtSendCmd(kCmdAuthKey)) {
        return r;
    }
    if (uint32_t r = ProtPutParams({{level, 1}})) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdAuthKey)) {
        return r;
    }
    // The result byte follows the challenge in one branch and comes first in the other, so the
    // reads must keep their order.
    if (AuthLevelHasChallenge(level)) {
        if (uint32_t r = ProtPut(GetDataN(kAuthChallengeBytes, challenge))) {
            return r;
        }
        if (uint32_t r = Get8(result)) {
            return r;
        }
    } else {
        if (uint32_t r = Get8(result)) {
            return r;
        }
        if (uint32_t r = GetAccessLevel()) {
            return r;
        }
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_ORVAUTHKEYSEND(const uint8_t* response, uint8_t* result)
{
    if (uint32_t r = ProtSendCmd(kCmdAuthKeySend)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(kAuthResponseBytes, response))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdAuthKeySend)) {
        return r;
    }
    // The result byte is handed back unjudged; the access level is read and stored whatever it
    // says.
    if (uint32_t r = Get8(result)) {
        return r;
    }
    if (uint32_t r = GetAccessLevel()) {
        return r;
    }
    return ProtRcvHaltCode();
}

uint32_t PROT_SETCONTINUEDEBUG()
{
    if (uint32_t r = ProtSendCmd(kCmdContinueDebug)) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdContinueDebug)) {
        return r;
    }
    if (uint32_t r = GetAccessLevel()) {
        return r;
    }
    return ProtRcvHaltCode();
}
