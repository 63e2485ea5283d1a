#pragma once

#include <vector>

#include "api/FlashSession.h"
#include "api/MemoryInfo.h"
#include "api/core/Types.h"
#include "families/trustzone/TrustZoneCommandSet.h"

// Steps the three connect tasks share. Tables that turn device answers into
// the description are pure functions.
namespace TzConnect {

// What the caller's connect flags ask of the authentication level.
struct LevelRaise {
    bool raise = false;
    u8 target = 0;
};
LevelRaise LevelRaiseFromFlags(u32 connectFlags);

// Variant A and protect zone: device protocol code of a boot code, 0 when
// the device is not supported; `hmac` tells the HMAC-path devices.
u32 ProtocolCodeLYXTZ(u8 bootCode, bool* hmac);
u32 ProtocolCodeORVPZ(u8 bootCode);

// Memory area type of an area kind, 0 when not supported. Variant A's
// external flash (kind 0x40) comes back as 0x40000000 too; the caller keeps it apart.
u32 AreaTypeLYXTZ(u8 kind, u32 protocolCode);
u32 AreaTypeLYXTZ_B(u8 kind);
u32 AreaTypeORVPZ(u8 kind);

// An area count of 1 to 64.
u32 CheckAreaCount(const TzSignature& signature);
// Against a loaded parameter file the boot code must be the one listed;
// otherwise it becomes the list.
u32 MatchBootCode(const FlashSession& session, u8 bootCode);
// The device's signature, its area count checked and its boot code matched.
u32 ReadSignature(const TzProtocol& p, const FlashSession& session, TzSignature& signature);
bool NoAreaQuery(const FlashSession& session);
// Name, version, identification, rates and area count.
void WriteIdentity(const FlashSession& session, const TzSignature& signature, bool withBootCodeText);
u32 ReadAreas(const TzProtocol& p, const FlashSession& session, u32 count, std::vector<TzAreaInfo>& areas);
// The area record of a device area, refused when its span is empty or wraps.
u32 MakeArea(const TzAreaInfo& info, u32 type, u32 protocolCode, tag_QVL_MemoryAreaInfo& area);
// A loaded description must hold the same areas; otherwise the new map replaces it.
u32 ApplyAreas(const FlashSession& session, MemoryInfo fresh);
// Reads the authentication level and raises it when asked.
u32 ReadAndRaiseLevel(const FlashSession& session, const TzProtocol& p, const LevelRaise& raise,
                      u32 (*transit)(const FlashSession&, u8));

}  // namespace TzConnect
