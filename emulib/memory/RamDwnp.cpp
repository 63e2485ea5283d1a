/*
 * Collects the RAM writes of a download in two lists, one for internal and one for external RAM,
 * and sends them to the target later in the order they came. An internal write is checked against
 * the RAM areas, which are sorted, merged and kept from the list's first use on; an external write
 * is copied and linked behind the last node. Writing walks a list, reads back the nodes that ask
 * for it and turns a mismatch into detail texts for the getters. Neither write function empties
 * its list; the delete functions do that. The last functions work out the byte order of the
 * external bus areas.
 */
#include "memory/RamDwnp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/QmxResult.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/Session.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "memory/EndianState.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"
#include "memory/MemWait.h"
#include "memory/MemWrite.h"
#include "memory/MramClock.h"
#include "memory/SfrReg.h"

using namespace mcu;

extern "C" {
// Head of the external list. It points into a node owned by s_extNodes, so it must be cleared
// whenever those nodes are freed.
QMX_EXPORT_DATA extram_dwnp_info_tag* ExtramDwnpTop = nullptr;
}

namespace {

constexpr char kNoMessage[] = "No Message";
constexpr char kExternalRam[] = "External RAM";

// One internal write, or several joined ones. data holds units times the unit size in bytes, and
// joining has to extend both together.
struct InRamNode {
    QMXENM_VERIFY_SET verify = 0;
    uint32_t start = 0;
    QMXENM_MACCESS_SIZE size = 0;
    uint32_t units = 0;
    uint8_t order = 0;
    std::vector<uint8_t> data;
};
struct Area {
    uint32_t start;
    uint32_t end;
};
// cached tells that areas has been filled, which an empty areas vector alone could not show.
struct InRamList {
    uint32_t cached = 0;
    std::vector<Area> areas;
    std::vector<InRamNode> nodes;
} s_inRam;

// Keeps a list node and its bytes alive together. The vector holds pointers to these, so a node's
// address stays the same when the vector grows; the next links and ExtramDwnpTop rely on that.
struct OwnedExtNode {
    extram_dwnp_info_tag node{};
    std::unique_ptr<uint8_t[]> data;
};
std::vector<std::unique_ptr<OwnedExtNode>> s_extNodes;
uint32_t s_dwExtramStructCount = 0;

QMX_ERROR_DETAIL s_InramVrfyErrInfo{};
QMX_ERROR_DETAIL s_ExtramVrfyErrInfo{};

// Size code 0 is 1 byte, 1 is 2 bytes, and any other code counts as 4.
uint32_t UnitBytes(QMXENM_MACCESS_SIZE size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }

void ClearDetail(QMX_ERROR_DETAIL* detail)
{
    *detail = QMX_ERROR_DETAIL{};
    for (auto& text : detail->text) {
        std::snprintf(text, sizeof text, "%s", kNoMessage);
    }
}

// The RAM areas sorted by start, neighbours merged, those the list may cache.
std::vector<Area> CachedAreas()
{
    const uint8_t* a = GetMcuAreaDataORV().data();
    const uint32_t count = Le32(a, area::kRamCount);
    std::vector<Area> areas;
    // A count beyond the record's room gives no areas at all, and SetInRamDwnpInfoPtr then refuses
    // every write.
    if (count > area::kMaxAreas) {
        return areas;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Area next{Le32(a, area::kRamStart + 4 * i), Le32(a, area::kRamEnd + 4 * i)};
        areas.insert(std::upper_bound(areas.begin(), areas.end(), next,
                                      [](const Area& x, const Area& y) { return x.start < y.start; }),
                     next);
    }
    std::vector<Area> merged;
    for (const Area& r : areas) {
        // Only areas that touch exactly are joined: 0x1000 to 0x1FFF and 0x2000 to 0x2FFF become
        // 0x1000 to 0x2FFF. An area ending at 0xFFFFFFFF is left out because its end + 1 would
        // wrap to 0 and match an area starting there.
        if (!merged.empty() && merged.back().end != 0xFFFFFFFF && r.start == merged.back().end + 1) {
            merged.back().end = r.end;
        } else {
            merged.push_back(r);
        }
    }
    // The first version caches every RAM area, also those it only reads.
    if constexpr (!qmx::kFirstVersion) {
        // The test sees the merged range, so areas that were joined are kept or dropped as one.
        std::erase_if(merged, [](const Area& r) { return DecInramEna(r.start, r.end) == 0; });
    }
    return merged;
}

// last is 64 bits wide so that a write running past 0xFFFFFFFF fails the comparison instead of
// wrapping to a low address.
bool InsideOneArea(uint32_t start, uint64_t last)
{
    return std::any_of(s_inRam.areas.begin(), s_inRam.areas.end(),
                       [&](const Area& r) { return start >= r.start && last <= r.end; });
}

}  // namespace

QMX_ERROR_DETAIL VerifyDetail(uint32_t code, const QMX_VERIFYERR_DATA& record)
{
    QMX_ERROR_DETAIL d;
    ClearDetail(&d);
    d.code = int32_t(code);
    const uint32_t unit = UnitBytes(record.accessSize);
    // The hex width follows the unit: a value of 0x12 reads 0x12, 0x0012 or 0x00000012 for 1, 2 or
    // 4 bytes.
    const char* format = unit == 1 ? "0x%02X" : unit == 2 ? "0x%04X" : "0x%08X";
    std::snprintf(d.text[0], sizeof d.text[0], "%01X", unit);
    std::snprintf(d.text[1], sizeof d.text[1], "0x%08X", record.address);
    std::snprintf(d.text[2], sizeof d.text[2], format, record.written);
    std::snprintf(d.text[3], sizeof d.text[3], format, record.read);
    return d;
}

uint32_t DecInramEna(uint32_t start, uint32_t end)
{
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    if (mcuClass == 3 || mcuClass == 6) {
        const uint8_t* a = GetMcuAreaDataORV().data();
        const McuDefRecord& d = GetMcuDefData();
        // For these two classes a run of kCfgCount areas from index kCfgFirst is kept out of the
        // list. Only the start of the range is compared, and the index stays below the record's
        // room.
        for (uint32_t h = d[def::kCfgFirst]; h < d[def::kCfgFirst] + d[def::kCfgCount] && h < area::kMaxAreas; ++h) {
            if (start >= Le32(a, area::kRamStart + 4 * h) && start <= Le32(a, area::kRamEnd + 4 * h)) {
                return 0;
            }
        }
    }
    uint64_t length = 0;
    uint32_t method = 0, permission = 0;
    ChkAreaAccessMethod(start, end, &length, &method, &permission);
    // Permissions 1 and 3 keep the range out of the list; the others let it in.
    return permission == 1 || permission == 3 ? 0 : 1;
}

uint32_t SetInRamDwnpInfoPtr(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                             uint8_t order, const uint8_t* data)
{
    // The areas are read once, at the first write, and serve until the list is reset. A later
    // change of the area record has no effect before that.
    if (s_inRam.cached == 0) {
        s_inRam.areas = CachedAreas();
        s_inRam.cached = 1;
    }
    // The product is taken in 64 bits so that a large unit count cannot overflow. Zero bytes are
    // refused before bytes - 1 is used, which would wrap.
    const uint64_t bytes = uint64_t(units) * UnitBytes(size);
    if (bytes == 0 || !InsideOneArea(start, start + bytes - 1)) {
        return qmx::kErrArgument;
    }
    // A write that starts right behind the last node with the same verify mode, size and byte
    // order extends it: 4 units of 4 bytes at 0x1000 end before 0x1010, so a write at 0x1010
    // joins. Only the last node is tried, which keeps the order of writes, so where ranges overlap
    // the later one still wins.
    if (!s_inRam.nodes.empty()) {
        InRamNode& last = s_inRam.nodes.back();
        if (uint64_t(last.start) + uint64_t(last.units) * UnitBytes(last.size) == start && last.verify == verify &&
            last.size == size && last.order == order) {
            last.units += units;
            last.data.insert(last.data.end(), data, data + bytes);
            return qmx::kOk;
        }
    }
    s_inRam.nodes.push_back(InRamNode{verify, start, size, units, order, std::vector<uint8_t>(data, data + bytes)});
    return qmx::kOk;
}

namespace {

// Bytes of one internal-RAM write command: the first generation's
// emulators take far shorter ones than the later.
uint32_t InRamPieceLimit()
{
    const uint16_t type = CachedEmulatorType();
    // Both limits are multiples of 4, so a full piece never cuts a unit in two.
    return qmx::kFirstVersion && type != emu::kVeskaLite && type != emu::kVeska ? 512 : 0x10000;
}

}  // namespace

// Writes the nodes one after the other: enable the RAM areas the node touches, write and check it
// in pieces under the memory wait, then take the enabling back. The first failure ends the run and
// leaves the later nodes unwritten.
uint32_t WriteInRamData()
{
    for (const InRamNode& n : s_inRam.nodes) {
        const uint32_t unit = UnitBytes(n.size);
        const uint32_t last = uint32_t(n.start + uint64_t(n.units) * unit - 1);
        uint8_t flags[area::kMaxAreas] = {};
        // ChkRamArea fills flags for this node, and the same flags must go to both SetRegRamEnable
        // calls so that what was enabled is what gets restored.
        const bool ramEnable = ChkRamArea(n.start, last, flags) == 1;
        if (ramEnable) {
            if (uint32_t r = SetRegRamEnable(1, flags)) {
                return r;
            }
        }
        QMX_VERIFYERR_DATA record{};
        // A failed write leaves the memory wait and the RAM enabling as they
        // are; a read-back that differed ends the node, and they go back.
        const uint32_t r = WithMemWait(n.start, last, true, [&]() -> uint32_t {
            for (size_t done = 0; done < n.data.size();) {
                // With a limit of 512, a node of 1300 bytes goes out as 512, 512 and 276 bytes.
                const uint32_t piece = uint32_t(std::min<size_t>(InRamPieceLimit(), n.data.size() - done));
                uint32_t at = uint32_t(n.start + done);
                uint32_t units = std::max(piece / unit, 1u);
                QMXENM_MACCESS_SIZE size = n.size;
                if (uint32_t w = PROT_MCU_WRITE(n.verify, 1, &at, 1, &size, 1, &units, 0, n.data.data() + done,
                                                &record, n.order)) {
                    return w;
                }
                // The piece is read back before the next is sent, so the record describes the
                // first mismatch found.
                if (n.verify == 1) {
                    if (uint32_t v = ChkVerifyWriteData(at, size, units, n.data.data() + done, &record, n.order)) {
                        return v;
                    }
                }
                done += piece;
            }
            return qmx::kOk;
        });
        // A verify mismatch passes this test on purpose, so that the RAM enabling is restored
        // below before it is reported.
        if (r != 0 && r != qmx::kErrVerify) {
            return r;
        }
        if (ramEnable) {
            if (uint32_t restored = SetRegRamEnable(0, flags)) {
                return restored;
            }
        }
        if (r == qmx::kErrVerify) {
            // The caller gets the internal RAM's own code, while the detail keeps address, written
            // and read value for GetInRamVerifyErrorDetailInfo.
            s_InramVrfyErrInfo = VerifyDetail(kErrInRamVerify, record);
            return kErrInRamVerify;
        }
    }
    return qmx::kOk;
}

// Drops nodes, areas and the cached flag together, so the next write reads the areas anew. The
// verify detail is kept and can still be fetched afterwards.
void DeleteInRamCacheMem() { s_inRam = InRamList{}; }
uint32_t GetInRamDwnpCacheFlg() { return s_inRam.cached; }
const QMX_ERROR_DETAIL& GetInRamVerifyErrorDetailInfo() { return s_InramVrfyErrInfo; }

void InitMcuData_Inram()
{
    s_inRam = InRamList{};
    ClearDetail(&s_InramVrfyErrInfo);
}

// Unlike the internal list, this one neither checks the range nor joins neighbouring writes; each
// call makes one node.
void SetExtRamDwnpInfo(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                       uint8_t order, const uint8_t* data)
{
    const size_t bytes = size_t(units) * UnitBytes(size);
    auto owned = std::make_unique<OwnedExtNode>();
    // At least one byte is allocated, so a write of zero units also gets its own buffer.
    owned->data = std::make_unique<uint8_t[]>(std::max<size_t>(bytes, 1));
    std::copy_n(data, bytes, owned->data.get());
    owned->node = extram_dwnp_info_tag{nullptr, verify, start, size, units, order, owned->data.get()};
    if (s_extNodes.empty()) {
        ExtramDwnpTop = &owned->node;
    } else {
        // The link is set before the push, while back() is still the old tail. Moving the owner
        // into the vector does not move the node itself.
        s_extNodes.back()->node.next = &owned->node;
    }
    s_extNodes.push_back(std::move(owned));
}

uint32_t ExtWriteRamData()
{
    if (ExtramDwnpTop == nullptr) {
        return qmx::kOk;
    }
    // The byte total is needed before the first write, as the progress is counted against it.
    uint64_t total = 0;
    for (const extram_dwnp_info_tag* n = ExtramDwnpTop; n != nullptr; n = n->next) {
        total += uint64_t(n->units) * UnitBytes(n->size);
    }
    uint64_t written = 0;
    SetGageCount(0);
    SetMsgGageCount(kExternalRam);
    for (const extram_dwnp_info_tag* n = ExtramDwnpTop; n != nullptr; n = n->next) {
        QMX_VERIFYERR_DATA record{};
        uint32_t at = n->start;
        uint32_t units = n->units;
        QMXENM_MACCESS_SIZE size = n->size;
        uint32_t r = WriteForEmulator(n->verify, at, size, units, n->data, &record, n->order);
        // A failed write skips the read-back, so its own code is what is reported.
        if (r == 0 && n->verify == 1) {
            r = ChkVerifyWriteData(at, size, units, n->data, &record, n->order);
        }
        if (r == qmx::kErrVerify) {
            s_ExtramVrfyErrInfo = VerifyDetail(kErrExtRamVerify, record);
            return kErrExtRamVerify;
        }
        if (r != 0) {
            return r;
        }
        written += uint64_t(n->units) * UnitBytes(n->size);
        // Progress is in thousandths of the bytes: 3 of 4 equally long nodes done gives 750.
        SetGageCount(uint32_t(float(written) / float(total) * 1000.0f));
        SetMsgGageCount(kExternalRam);
    }
    return qmx::kOk;
}

void DeleteExtramCacheMem()
{
    // The head is cleared before the nodes are freed, so it does not point to freed memory.
    ExtramDwnpTop = nullptr;
    s_extNodes.clear();
}

extram_dwnp_info_tag* GetExtramDwnInfo() { return ExtramDwnpTop; }
uint32_t GetExtramDwnpNum() { return s_dwExtramStructCount; }
void SetExtramDwnpNum(uint32_t count) { s_dwExtramStructCount = count; }
const QMX_ERROR_DETAIL& GetExtRamVerifyErrorDetailInfo() { return s_ExtramVrfyErrInfo; }
void InitMcuData_Extram() { ClearDetail(&s_ExtramVrfyErrInfo); }

namespace {

// Chip-select n's control word is at base + 16 n; bit 8 swaps its byte order.
// Bit 0 of the SDRAM control byte does the same for the SDRAM chip select.
constexpr uint32_t kCsControl = 0x0701D802, kCsControlV1 = 0x00083802;
constexpr uint32_t kSdramControl = 0x0701DC01, kSdramControlV1 = 0x00083C01;

}  // namespace

uint32_t GetMcuExtCsEndian(uint32_t area, uint8_t* order)
{
    *order = TargetByteOrder();
    // order already holds the target's byte order here, and it stays so for a refused area or a
    // failed register read.
    if (area > 7) {
        return qmx::kErrArgument;
    }
    // The first version's chip-select registers sit in the older I/O map, unmapped.
    const uint32_t at = qmx::kFirstVersion ? kCsControlV1 + 16 * area : GetSecrityAccessRegAddr(kCsControl + 16 * area);
    uint32_t control = 0;
    const uint32_t r = GetMcuSfrValue(at, 1, &control);
    // The bit swaps relative to the target's order, it does not name an order: flipping bit 0
    // turns 0 into 1 and 1 into 0. Area 3, for example, has its control word at 0x0701D802 + 0x30
    // = 0x0701D832.
    if (r == 0 && (control & 0x100) != 0) {
        *order ^= 1;
    }
    return r;
}

uint32_t GetMcuExtSdCsEndian(uint8_t* order)
{
    *order = TargetByteOrder();
    uint32_t control = 0;
    const uint32_t r = GetMcuSfrValue(qmx::kFirstVersion ? kSdramControlV1 : kSdramControl, 0, &control);
    if (r == 0 && (control & 1) != 0) {
        *order ^= 1;
    }
    return r;
}
