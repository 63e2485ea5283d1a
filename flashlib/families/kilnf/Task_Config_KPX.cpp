/*
 * Writes and verifies a configuration image whose parts sit at fixed image addresses: twelve
 * configuration blocks, the lock-bit code and the OTP code. Both tasks go through the parts in
 * that order, and the `result == 0` tests skip everything after the first failure while End is
 * still reached. The blocks are handed to the device in either task, whereas verifying the two
 * codes means reading them back and comparing on the host.
 */
#include "api/core/ApiConstants.h"
#include "families/kilnf/BootKilnF.h"
#include "families/kilnf/KilnFTaskSupport.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

namespace {

constexpr u32 CONFIG_IMAGE_START = 0x0FF00040;
constexpr u32 OTP_IMAGE_START = 0x0FF01000;
constexpr u32 LOCK_BIT_IMAGE_START = 0x0FF02000;
constexpr u32 CONFIG_DEVICE_OFFSET = 0x40;
constexpr u32 CONFIG_BLOCKS = 12;
constexpr u32 CONFIG_BYTES = CONFIG_BLOCKS * BootKilnF::CONFIG_LENGTH;
constexpr u32 LOCK_BIT_TIMEOUT_MS = 30000;

// Compares a code read from the device with the image at `address`; a mismatch is reported
// together with the position that CompareWithBlank hands back.
u32 CompareCode(const HexBuffer& image, const u8* code, u32 address)
{
    u32 difference = 0;
    if (!image.CompareWithBlank(code, address, BootKilnF::BIT_MAP_LENGTH, difference)) {
        return SetResultAddress(qvlerr::DATA_MISMATCH, difference);
    }
    return SetResult(0);
}

// The image's twelve configuration blocks, each handed to the device by `send`
// (write or verify) at its device offset.
u32 SendConfigBlocks(const HexBuffer& image, AbstractDriver* link, u32 (*send)(AbstractDriver*, u32, const u8*))
{
    u8 config[CONFIG_BYTES];
    u32 result = image.GetData(CONFIG_IMAGE_START, CONFIG_BYTES, config, HEX_FLAG_DATA_REQUIRED);
    for (u32 i = 0; result == 0 && i < CONFIG_BLOCKS; ++i) {
        const u32 offset = i * BootKilnF::CONFIG_LENGTH;
        // Image and device offsets advance together: block 0 comes from 0x0FF00040 and goes to
        // 0x40, and each later block lies CONFIG_LENGTH further on in both.
        result = send(link, CONFIG_DEVICE_OFFSET + offset, config + offset);
    }
    return result;
}

}  // namespace

u32 Task_WriteConfig_KPX::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_WRITE, 0, false);
    session.events->AreaNotice(AREA_CONFIG);
    AbstractDriver* link = session.driver;
    u32 result = SendConfigBlocks(*image_, link, &BootKilnF::WriteConfig);
    u8 code[BootKilnF::BIT_MAP_LENGTH];
    if (result == 0) result = image_->GetData(LOCK_BIT_IMAGE_START, BootKilnF::BIT_MAP_LENGTH, code, 0);
    if (result == 0) {
        // The longer timeout covers the lock-bit command alone and ends with this block, before
        // the OTP command.
        TemporaryTimeout timeout(link, LOCK_BIT_TIMEOUT_MS);
        result = BootKilnF::SetLockBit(link, code);
    }
    // Reuses `code`, whose lock bits have been sent by now.
    if (result == 0) result = image_->GetData(OTP_IMAGE_START, BootKilnF::BIT_MAP_LENGTH, code, 0);
    if (result == 0) result = BootKilnF::SetOTP(link, code);
    session.events->End(result);
    return result;
}

u32 Task_VerifyConfig_KPX::Run(const FlashSession& session)
{
    session.events->Begin(EVENT_OP_VERIFY, 0, false);
    session.events->AreaNotice(AREA_CONFIG);
    AbstractDriver* link = session.driver;
    u32 result = SendConfigBlocks(*image_, link, &BootKilnF::VerifyConfig);
    u8 code[BootKilnF::BIT_MAP_LENGTH];
    if (result == 0) result = BootKilnF::GetLockBit(link, code);
    if (result == 0) result = CompareCode(*image_, code, LOCK_BIT_IMAGE_START);
    if (result == 0) result = BootKilnF::GetOTP(link, code);
    if (result == 0) result = CompareCode(*image_, code, OTP_IMAGE_START);
    session.events->End(result);
    return result;
}
