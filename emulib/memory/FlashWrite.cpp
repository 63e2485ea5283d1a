/*
 * Programs the cached flash contents into the target, or erases blocks without writing any data.
 * WriteFlashExec runs start, data and end in turn, and the end runs even after a failed start or
 * data step, because it also puts back what the start changed in the target. The file-wide s_write
 * carries that knowledge from start to end: each flag is raised as its step is done, and the
 * restores act on the flags. WriteFlashData first turns the marked cache blocks into a plan of
 * address, length and data pointer, then sends the plan piece by piece. EraseFlashRomBlock takes a
 * path of its own, with the same start and end commands around no data at all. Since s_write and
 * the erase lists are static, two writes or erases must not overlap.
 */
#include "memory/FlashWrite.h"

#include <algorithm>
#include <vector>

#include "base/FirstGenFlashServices.h"
#include "base/Variant.h"
#include "link/ComCtrl.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "link/Session.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "mcu/WireBytes.h"
#include "memory/AddrClass.h"
#include "memory/CheckSum.h"
#include "memory/Download.h"
#include "memory/EndianState.h"
#include "memory/ExtraCache.h"
#include "memory/FlashCache.h"
#include "memory/FlashEnv.h"
#include "memory/McuStateSource.h"
#include "memory/MemArea.h"
#include "memory/MemDivide.h"
#include "memory/MemProt.h"
#include "memory/MemRead.h"
#include "memory/MemWait.h"
#include "memory/MemWrite.h"
#include "memory/OptionMask.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

constexpr uint32_t kProgramOffset = 0x110;
// A threshold that closes a run, not a cap on its length: the test comes after a unit is added.
// With 256-byte units, 255 units make 65280 bytes and the run goes on; the 256th makes 65536 and
// closes it.
constexpr uint32_t kMaxRunBytes = 0xFFFF;
// Protection bit that guards the flash access registers.
constexpr uint16_t kFlashProtectBit = 0x0001;
// Indexed by the state number StateCheck reads; entry 0 stands for no error and states above 4
// never reach the table.
constexpr uint32_t kStateErrors[5] = {0, 0x02000201, 0x02000204, 0x02000203, 0x02000207};

// What the start has done so far, so that the end undoes no more than that. It is reset before
// each write or erase, as a flag left over from an earlier one would restore stale contents.
struct WriteState {
    bool startSent = false;
    bool workRamSaved = false;
    bool fcuRamSaved = false;
    bool sfrSaved = false;
    bool ramEnabled = false;
    bool memWait = false;
    uint32_t workStart = 0;
    // Inclusive: the last saved byte, so the length is workEnd - workStart + 1.
    uint32_t workEnd = 0;
} s_write;

// Stays silent during an erase-only data flash write, and when the host has set no callback.
void Notify(unsigned long code)
{
    if (GetDataFlashEraseFlag() == 0 && CallbackFromQmx2Target != nullptr) {
        CallbackFromQmx2Target(code);
    }
}

// Either of the two option words being 1 is enough. The answer is asked for again at restore time,
// so the FCU RAM goes back only if it was saved and the option still holds.
bool FcuOptionOn()
{
    const uint8_t* d = GetDbgDataORV().data();
    return Le32(d, dbg::kFlashWrite1) == 1 || Le32(d, dbg::kFlashWrite2) == 1;
}

bool ProtectPresent() { return GetFwCtrlData()[fw::kProtect] == 1; }
uint32_t McuClass() { return GetFwCtrlData()[fw::kMcuClass]; }

// An empty range counts as blank.
bool Blank(const uint8_t* p, size_t n)
{
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// The count is clipped to the table's own array, so a count larger than the array cannot lead the
// search past its end.
template <class Table>
bool StartListed(const Table& t, uint32_t start)
{
    const uint32_t n = std::min<uint32_t>(t.count, std::size(t.start));
    return std::find(t.start, t.start + n, start) != t.start + n;
}

// A failure to read the state is returned as it is; otherwise states 1 to 4 become their error
// codes, so state 3 gives 0x02000203, and other values pass as 0.
uint32_t StateCheck()
{
    uint32_t state = 0;
    if (uint32_t r = ReadMcuState(&state)) {
        return r;
    }
    return state >= 1 && state <= 4 ? kStateErrors[state] : 0;
}

// MCU class 0 has no enabling to do and leaves the flag down. For other classes the flag goes up
// even when the RAM needed no area enabled, so the restore will still call SetRegRamEnable(0,
// nullptr).
uint32_t EnableWorkRam()
{
    if (McuClass() == 0) {
        return 0;
    }
    const uint8_t* info = GetMcuInfoDataORV().data();
    const uint32_t start = Le32(info, info::kWorkRamStart);
    const uint32_t size = Le32(info, info::kWorkRamSize);
    uint8_t flags[area::kMaxAreas];
    if (size != 0 && ChkRamArea(start, start + size - 1, flags) == 1) {
        if (uint32_t r = SetRegRamEnable(1, flags)) {
            return r;
        }
    }
    s_write.ramEnabled = true;
    return 0;
}

// The memory wait the work RAM needs while the write program runs in it.
uint32_t InsertWorkRamWait()
{
    const uint8_t* info = GetMcuInfoDataORV().data();
    const uint32_t start = Le32(info, info::kWorkRamStart);
    const uint32_t size = Le32(info, info::kWorkRamSize);
    uint8_t kind = 0;
    // A size of 0 is treated as one byte, which keeps the inclusive end from falling below the
    // start: start 0x1000 with size 0 gives end 0x1000, and size 0x800 gives 0x17FF.
    const uint32_t r = InsertMemWait(start, uint32_t(start + std::max<uint64_t>(size, 1) - 1), &kind);
    // Recorded before the result is returned, so a wait that was reported along with a failure is
    // still taken back by the restore.
    s_write.memWait = kind != 0;
    return r;
}

// Saves the work RAM in units of `size` and puts the write program after
// the first 0x110 bytes of it.
uint32_t SaveWorkRamAndLoadProgram(QMXENM_MACCESS_SIZE size, QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record)
{
    const uint8_t* info = GetMcuInfoDataORV().data();
    s_write.workStart = Le32(info, info::kWorkRamStart);
    NewEscWorkRamCacheMem(Le32(info, info::kWorkRamSize));
    // The buffer may hold less than the MCU's work RAM, so the smaller of the two sizes bounds
    // both the dump and the later restore.
    const uint32_t bytes = std::min(Le32(info, info::kWorkRamSize), GetEscWorkRamSize());
    s_write.workEnd = s_write.workStart + bytes - 1;
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(s_write.workStart, &order)) {
        return r;
    }
    // Whole units only: a tail shorter than one unit is neither saved nor restored. With too few
    // bytes for one unit nothing is dumped and workRamSaved stays false.
    if (bytes >= AccessUnit(size)) {
        const uint32_t units = bytes / AccessUnit(size);
        if (uint32_t r = DumpForEmulator(false, s_write.workStart, size, units, GetEscWorkRamBuffer(), order)) {
            return r;
        }
        // Raised only after the dump succeeded; otherwise the restore would write a buffer that
        // never received the target's contents. It also precedes the program load, so a load that
        // fails halfway is still undone.
        s_write.workRamSaved = true;
    }
    // No program loaded: nothing to place.
    const uint32_t programUnits = GetDownloadWtrDataSize() / 4;
    if (programUnits == 0) {
        return 0;
    }
    const uint32_t at = s_write.workStart + kProgramOffset;
    // Access size 2 means 4-byte units, which matches the division of the program size by 4 above.
    const QMXENM_MACCESS_SIZE lng = 2;
    if (uint32_t r = WriteForEmulator(verify, at, lng, programUnits, GetDownloadWtrDataAddr(), record, 0)) {
        return r;
    }
    // With verify 1 the program is checked after it has been written, before anything relies on it
    // in the work RAM.
    return verify == 1 ? ChkVerifyWriteData(at, lng, programUnits, GetDownloadWtrDataAddr(), record, 0) : 0;
}

uint32_t SaveWorkAreas(QMXENM_MACCESS_SIZE size, QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record)
{
    if (uint32_t r = SaveWorkRamAndLoadProgram(size, verify, record)) {
        return r;
    }
    if (FcuOptionOn()) {
        if (uint32_t r = getFcuRam()) {
            return r;
        }
        s_write.fcuRamSaved = true;
    }
    return 0;
}

// Opens the register protection when present and saves the flash access registers.
uint32_t SaveFlashRegisters(uint32_t* opened)
{
    // The opened flag is handed back rather than acted on here: the caller has to close the
    // protection when it is 1, also when the register save below fails.
    if (ProtectPresent()) {
        if (uint32_t r = EscMcuPrcrProtect(1, kFlashProtectBit, opened)) {
            return r;
        }
    }
    if (uint32_t r = EscFlashAccessSfr(1)) {
        return r;
    }
    s_write.sfrSaved = true;
    return 0;
}

// Writes the saved bytes back with the byte order read anew for the area. The size should be the
// one used for the save, since the unit count is worked out again from the saved range: 0x1000 to
// 0x1FFF in 4-byte units gives 0x1000 / 4 = 1024 units.
uint32_t RestoreWorkRam(QMXENM_MACCESS_SIZE size)
{
    if (!s_write.workRamSaved) {
        return 0;
    }
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(s_write.workStart, &order)) {
        return r;
    }
    QMX_VERIFYERR_DATA record{};
    const uint32_t units = (s_write.workEnd - s_write.workStart + 1) / AccessUnit(size);
    return WriteForEmulator(GetVerifySet(), s_write.workStart, size, units, GetEscWorkRamBuffer(), &record, order);
}

// After a failed end only the work RAM and the FCU RAM are put back.
uint32_t RestoreAfterFailedEnd(QMXENM_MACCESS_SIZE workUnit, uint32_t failure)
{
    // A failure while restoring replaces the failure of the end; if the restores succeed, the
    // end's own failure is returned.
    if (uint32_t r = RestoreWorkRam(workUnit)) {
        return r;
    }
    if (s_write.fcuRamSaved && FcuOptionOn()) {
        if (uint32_t r = setFcuRam()) {
            return r;
        }
    }
    return failure;
}

// Undoes what the start changed, in reverse order of dependence. The
// protection is opened around the registers' restore, unless the caller
// holds it open (heldOpen: 1 when the caller's opening must be closed).
uint32_t RestoreAfterWrite(QMXENM_MACCESS_SIZE workUnit, bool holdsOpen = false, uint32_t heldOpen = 0)
{
    // The work RAM goes first, while its enabling and its memory wait are still in force; both are
    // taken back last. Each step returns on failure, so the steps after it are not done.
    if (uint32_t r = RestoreWorkRam(workUnit)) {
        return r;
    }
    if (s_write.fcuRamSaved && FcuOptionOn()) {
        if (uint32_t r = setFcuRam()) {
            return r;
        }
    }
    // Starting from the caller's flag lets the close below serve both cases: an opening made here
    // and one the caller has held since the save.
    uint32_t opened = heldOpen;
    if (ProtectPresent() && !holdsOpen) {
        if (uint32_t r = EscMcuPrcrProtect(1, kFlashProtectBit, &opened)) {
            return r;
        }
    }
    if (s_write.sfrSaved) {
        if (uint32_t r = EscFlashAccessSfr(0)) {
            return r;
        }
    }
    if (opened == 1) {
        if (uint32_t r = EscMcuPrcrProtect(0, kFlashProtectBit, &opened)) {
            return r;
        }
    }
    if (McuClass() != 0 && s_write.ramEnabled) {
        if (uint32_t r = SetRegRamEnable(0, nullptr)) {
            return r;
        }
    }
    if (s_write.memWait) {
        if (uint32_t r = SetMemWait(0)) {
            return r;
        }
        s_write.memWait = false;
    }
    return 0;
}

uint32_t Progress(uint64_t written, uint64_t total)
{
    // The gauge runs in thousandths: 16384 of 65536 bytes gives 250. The product is 64 bits wide
    // because written * 1000 would no longer fit 32 bits from about 4.3 million bytes on. An empty
    // plan counts as complete, which also avoids dividing by zero.
    SetGageCount(total == 0 ? 1000 : uint32_t(written * 1000 / total));
    SetMsgGageCount("Internal Flash");
    return 0;
}

// Folds two kinds of failure into one result: a failed exchange returns its own code, and an
// exchange that went well but whose record reports a mismatch returns kErrVerify. The byte count
// should be a whole number of units, as the command counts units.
uint32_t WriteOne(uint8_t target, uint32_t start, uint32_t bytes, const uint8_t* data, QMXENM_MACCESS_SIZE size,
                  QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record, uint8_t order)
{
    if (uint32_t r = PROT_MCU_FWRITE(target, verify, start, size, bytes / AccessUnit(size), data, record, order)) {
        return r;
    }
    return record->result == 1 ? qmx::kErrVerify : 0;
}

// A run in write commands of at most `piece` bytes, each of at least one
// unit; the first failure ends it.
uint32_t McuFlashWriteDivide(uint8_t target, uint32_t start, uint32_t bytes, const uint8_t* data,
                             QMXENM_MACCESS_SIZE size, QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record,
                             uint8_t order, uint32_t piece)
{
    // Rounded down to whole units so that no unit is split between two commands. With 4-byte units
    // and a piece of 512 the step is 128 * 4 = 512, and a run of 1300 bytes goes out as 512, 512
    // and 276.
    const uint32_t step = std::max(piece / AccessUnit(size), uint32_t(1)) * AccessUnit(size);
    for (uint32_t done = 0; done < bytes; done += step) {
        const uint32_t n = std::min(step, bytes - done);
        if (uint32_t r = WriteOne(target, start + done, n, data + done, size, verify, record, order)) {
            return r;
        }
    }
    return 0;
}

// The Qub takes flash writes of at most 512 bytes, all to target 0.
constexpr uint32_t kQubFlashPiece = 512;

uint32_t WritePiece(uint8_t target, uint32_t start, uint32_t bytes, const uint8_t* data, QMXENM_MACCESS_SIZE size,
                    QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record, uint8_t order)
{
    if (qmx::kFirstVersion && CachedEmulatorType() == emu::kQub) {
        return McuFlashWriteDivide(0, start, bytes, data, size, verify, record, order, kQubFlashPiece);
    }
    return WriteOne(target, start, bytes, data, size, verify, record, order);
}

// The block erase's steps before its write start; the protection stays
// open from the registers' save until the erase has put them back.
uint32_t PrepareBlockErase(uint32_t* opened)
{
    // The state check comes first, before anything in the target has changed. The work RAM is
    // enabled before its contents are read and saved.
    if (uint32_t r = StateCheck()) {
        return r;
    }
    if (uint32_t r = EnableWorkRam()) {
        return r;
    }
    if (uint32_t r = SaveFlashRegisters(opened)) {
        return r;
    }
    if (uint32_t r = InsertWorkRamWait()) {
        return r;
    }
    QMX_VERIFYERR_DATA record{};
    // Byte units and no verify; EraseFlashRomBlock passes the same unit size 0 to its restores,
    // which must match this save.
    return SaveWorkAreas(0, 0, &record);
}

}  // namespace

uint32_t PROT_MCU_FWRITESTART(uint32_t open, uint32_t listFlag, const QMX_FCLR_DATA_ORV& list, uint8_t program,
                              uint8_t endian)
{
    // The Qub takes a long erase list in pieces.
    if constexpr (qmx::kFirstVersion) {
        if (CachedEmulatorType() == emu::kQub) {
            return firstgen::PROT_MCU_FWRITESTART_Qub(int32_t(open), int32_t(listFlag), &list, program, endian);
        }
    }
    // The payload is the 16-bit list flag, then for flag 1 the count and five bytes per block,
    // then program and byte order. Two blocks make 2 + 4 + 10 + 1 + 1 = 18 bytes; without a list
    // it is 4 bytes.
    WireBytes w;
    w.Put16(listFlag);
    if (listFlag == 1) {
        w.Put32(list.count);
        for (uint32_t i = 0; i < list.count; ++i) {
            w.Put32(list.start[i]);
            w.Put8(list.kind[i]);
        }
    }
    w.Put8(program);
    w.Put8(endian);
    return ProtCommandBytes(kCmdFlashWriteStart, w);
}

// One write command: the command code, a 14-byte header with the data behind it, the status, then
// a reply that fills the record and a closing halt code. A record of a mismatch is not an error
// here; WriteOne turns it into one.
uint32_t PROT_MCU_FWRITE(uint8_t target, QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size,
                         uint32_t units, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian)
{
    const uint32_t unit = AccessUnit(size);
    WireBytes w;
    w.Put8(target);
    w.Put8(verify);
    w.Put16(0);
    w.Put16(1);
    w.Put8(size);
    w.Put24(units);
    w.Put32(start);
    // Every unit goes most significant byte first; the data stay as they are.
    std::vector<uint8_t> bytes(data, data + size_t(units) * unit);
    // Swapping works on the copy, because the source is the flash cache, which must keep the
    // target's own order. Byte order 1 already has the most significant byte first; otherwise the
    // 4-byte unit 78 56 34 12 goes out as 12 34 56 78.
    if (endian != 1) {
        ReplaceEndian(bytes.data(), size, uint32_t(bytes.size()));
    }
    w.Append(bytes.data(), bytes.size());
    if (uint32_t r = ProtSendCmd(kCmdFlashWrite)) {
        return r;
    }
    if (uint32_t r = ProtPut(PutDataN(uint32_t(w.Bytes().size()), w.Bytes().data()))) {
        return r;
    }
    if (uint32_t r = ProtGetStatus(kCmdFlashWrite)) {
        return r;
    }
    uint8_t result = 0, accessSize = 0;
    uint32_t address = 0, written = 0, read = 0;
    // The braces evaluate in order, so all five reads are made in the order of the reply before
    // the first result is looked at. The record is filled only if all of them succeeded.
    for (uint32_t r : {GetData1(&result), GetData1(&accessSize), GetData4(&address), GetData4(&written),
                       GetData4(&read)}) {
        if (uint32_t e = ProtPut(r)) {
            return e;
        }
    }
    *record = {result, accessSize, address, written, read};
    return ProtRcvHaltCode();
}

uint32_t PROT_MCU_FWRITEEND() { return ProtCommandBytes(kCmdFlashWriteEnd, WireBytes{}); }

// Builds the erase list for the write start and returns 1 if it holds any block. A block gets in
// either because an open download clears it or because the cache marks it for writing. An
// erase-only run leaves out user and user-boot mats and looks at the data mat alone.
uint32_t GetFlashRomInitInfo(QMX_FCLR_DATA_ORV* list)
{
    *list = QMX_FCLR_DATA_ORV{};
    const bool open = GetDwnpOpenData() == 1;
    const bool eraseOnly = GetDataFlashEraseFlag() == 1;
    const MatCache& user = GetMatCache(fmat::kUser);
    for (uint32_t n = 0; !eraseOnly && n < user.write.size(); ++n) {
        uint32_t s = 0, e = 0, size = 0;
        GetFlashRomBlockNoInf(fmat::kUser, n, &s, &e, &size);
        // The TM area exception holds back only the clearing. A block in that area that is marked
        // for writing is still listed through its mark.
        const bool clear = open && FlashClearEligible(s, e) && GetUmCacheDataInit() == 1 && StartListed(GetUserFclrData(), s) &&
                           !(GetTMEnable() == 1 && ChkTmArea(s) == 1);
        if (clear || user.write[n] == 1) {
            list->Add(s, 0);
        }
    }
    const MatCache& data = GetMatCache(fmat::kData);
    for (uint32_t n = 0; n < data.write.size(); ++n) {
        uint32_t s = 0, e = 0, size = 0;
        GetFlashRomBlockNoInf(fmat::kData, n, &s, &e, &size);
        const bool clear = open && FlashClearEligible(s, e) && StartListed(GetDataFclrData(), s);
        // A block due for clearing is settled in this branch: if the init flag is set it is not
        // listed, even when it carries a write mark, since the mark is tested only in the other
        // branch. Once listed, its cached copy is dropped, as the erase makes it out of date.
        if (clear) {
            if (GetDataFlashInitFlag() == 0) {
                list->Add(s, 1);
                ClearBlockLoaded(fmat::kData, n);
            }
        } else if (data.write[n] == 1) {
            list->Add(s, 1);
        }
    }
    const MatCache& boot = GetMatCache(fmat::kBoot);
    // The user boot mat is handled as a whole, with one entry at its start address, not block by
    // block.
    if (!eraseOnly && boot.allocated) {
        const bool clear = open && FlashClearEligible(boot.geometry.start, boot.geometry.end) && GetUserBootMatFclr() == 1;
        if (clear || GetUbmBlockWrite() == 1) {
            list->Add(boot.geometry.start, 1);
        }
    }
    return list->count > 0 ? 1 : 0;
}

uint32_t WriteFlashStart(QMXENM_VERIFY_SET verify)
{
    QMX_VERIFYERR_DATA record{};
    // The flags go first: the end that follows a refused start must find
    // none of an earlier write's saves.
    s_write = WriteState{};
    if (GetDataFlashEraseFlag() == 0 && GetHponOffInfo() != 1 && GetSkipMdeMskResetOsmFwrite() != 1) {
        if (uint32_t r = MaskMdeUbCodeArea()) {
            return r;
        }
    }
    maskBanDwnpExtraAArea();
    SetVerifySet(verify);
    if (uint32_t r = StateCheck()) {
        return r;
    }
    // Static, so it keeps the last list between calls; GetFlashRomInitInfo empties it before
    // filling it.
    static QMX_FCLR_DATA_ORV list;
    const uint32_t listFlag = GetFlashRomInitInfo(&list);
    const uint32_t open = GetDwnpOpenData() == 1 ? 0 : 1;
    uint32_t opened = 0;
    // The result is held instead of returned at once, so that the protection is closed on both
    // paths. If both the save and the close fail, the save's failure is reported.
    uint32_t saved = SaveFlashRegisters(&opened);
    // The protection opened for the save is closed again, after a failed save too.
    if (opened == 1) {
        const uint32_t closed = EscMcuPrcrProtect(0, kFlashProtectBit, &opened);
        saved = saved != 0 ? saved : closed;
    }
    if (saved != 0) {
        return saved;
    }
    if (uint32_t r = EnableWorkRam()) {
        return r;
    }
    // Without the insertion memWait stays false, so the end will not take back a wait this write
    // did not set.
    if (GetStepContinueStartFlg() != 1) {
        if (uint32_t r = InsertWorkRamWait()) {
            return r;
        }
    }
    // Size 2 has to match the size WriteFlashEnd hands to its restores.
    if (uint32_t r = SaveWorkAreas(2, verify, &record)) {
        return r;
    }
    Notify(fnotify::kStart);
    // Raised before the command is sent, so that a start which fails on the way is still followed
    // by an end command.
    s_write.startSent = true;
    if (uint32_t r = PROT_MCU_FWRITESTART(open, listFlag, list, 0, HostByteOrder())) {
        Notify(fnotify::kFail);
        return r;
    }
    return 0;
}

// Needs a successful WriteFlashStart before it. The plan points into the caches instead of copying
// them, so the caches must not change until the last piece is sent.
uint32_t WriteFlashData(QMXENM_MACCESS_SIZE size, QMXENM_VERIFY_SET verify, QMX_VERIFYERR_DATA* record)
{
    SetVerifySet(verify);
    const MatCache& user = GetMatCache(fmat::kUser);
    const MatCache& data = GetMatCache(fmat::kData);
    const MatCache& boot = GetMatCache(fmat::kBoot);
    struct Piece {
        uint32_t start;
        uint32_t bytes;
        const uint8_t* data;
        uint8_t target = 0;
    };
    // The plan: user-mat runs of non-blank units, flagged data-mat units,
    // non-blank user-boot units.
    std::vector<Piece> plan;
    auto unitsOf = [](const MatCache& m, uint32_t s, uint32_t e, auto&& take) {
        const uint32_t unit = m.geometry.unit;
        // The 64-bit address lets the loop end when the range reaches 0xFFFFFFFF, where a 32-bit
        // one would wrap to 0. A unit of 0 yields nothing. The last piece is clipped to the range:
        // 0 to 0x2FF in units of 0x200 gives 512 bytes and then 256.
        for (uint64_t a = s; unit != 0 && a <= e; a += unit) {
            take(uint32_t(a), uint32_t(std::min<uint64_t>(unit, uint64_t(e) - a + 1)),
                 m.data.data() + (a - m.geometry.start));
        }
    };
    for (uint32_t n = 0; n < user.write.size(); ++n) {
        if (user.group[n / fmat::kGroupBlocks] == 0 || user.write[n] == 0) {
            continue;
        }
        uint32_t s = 0, e = 0, bsize = 0;
        GetFlashRomBlockNoInf(fmat::kUser, n, &s, &e, &bsize);
        // Declared inside the block loop, so a run never spans two blocks. Blank units split it:
        // with 256-byte units, the sequence data, data, blank, data becomes one run of 512 bytes
        // and one of 256.
        Piece run{0, 0, nullptr};
        unitsOf(user, s, e, [&](uint32_t a, uint32_t bytes, const uint8_t* p) {
            if (Blank(p, bytes)) {
                if (run.bytes != 0) {
                    plan.push_back(run);
                }
                run.bytes = 0;
                return;
            }
            if (run.bytes == 0) {
                run = {a, 0, p};
            }
            run.bytes += bytes;
            if (run.bytes > kMaxRunBytes) {
                plan.push_back(run);
                run.bytes = 0;
            }
        });
        if (run.bytes != 0) {
            plan.push_back(run);
        }
    }
    for (uint32_t n = 0; n < data.write.size(); ++n) {
        if (data.write[n] == 0) {
            continue;
        }
        uint32_t s = 0, e = 0, bsize = 0, first = 0;
        GetFlashRomBlockNoInf(fmat::kData, n, &s, &e, &bsize);
        GetDmProgSizeWriteFlagInf(s, &first);
        // Counts units through the whole data mat, beginning at this block's first one. It must
        // advance for unflagged units too, or the flags would slip against the addresses.
        uint32_t k = first;
        unitsOf(data, s, e, [&](uint32_t a, uint32_t bytes, const uint8_t* p) {
            // Only the flag decides here; a flagged unit full of 0xFF is sent as well.
            if (k < data.unitWrite.size() && data.unitWrite[k] == 1) {
                plan.push_back({a, bytes, p});
            }
            ++k;
        });
    }
    if (GetUbmBlockWrite() == 1) {
        unitsOf(boot, boot.geometry.start, boot.geometry.end, [&](uint32_t a, uint32_t bytes, const uint8_t* p) {
            if (!Blank(p, bytes)) {
                plan.push_back({a, bytes, p});
            }
        });
    }
    if (GetExtraAreaWrite() == 1) {
        const ExtraLayout x = GetExtraLayout();
        // Stops at the cache's line count or the area's size, whichever comes first. Lines go out
        // singly with target 1, addressed from writeBase, while their data come from the same
        // offset in the extra cache.
        for (uint32_t n = 0; n < xcache::kLines && n * xcache::kLineBytes < x.size; ++n) {
            if (GetExtraLineWrite(n) == 1) {
                const uint32_t o = n * xcache::kLineBytes;
                plan.push_back({x.writeBase + o, xcache::kLineBytes, GetExtraCacheAddr(o), 1});
            }
        }
    }
    uint64_t total = 0;
    for (const Piece& p : plan) {
        total += p.bytes;
    }
    uint64_t written = 0;
    for (const Piece& p : plan) {
        uint8_t order = GetEndianDataORV() == 0 ? 0 : 1;
        // Target 0 has its byte order looked up by address, as it can differ between areas; other
        // targets keep the general data setting.
        if (p.target == 0) {
            if (uint32_t r = GetEndianType2(p.start, &order)) {
                return r;
            }
        }
        if (uint32_t r = WritePiece(p.target, p.start, p.bytes, p.data, size, verify, record, order)) {
            Notify(fnotify::kFail);
            return r;
        }
        written += p.bytes;
        Progress(written, total);
    }
    return 0;
}

// Has to follow WriteFlashStart whatever that returned. If the start stopped before its command,
// no end command is sent, yet the saves already made are still restored.
uint32_t WriteFlashEnd()
{
    if (s_write.startSent) {
        // Cleared before sending, so a second call cannot send the end command again.
        s_write.startSent = false;
        if (uint32_t r = PROT_MCU_FWRITEEND()) {
            Notify(fnotify::kFail);
            return RestoreAfterFailedEnd(2, r);
        }
    }
    Notify(fnotify::kEnd);
    return RestoreAfterWrite(2);
}

uint32_t WriteFlashExec(QMXENM_VERIFY_SET verify)
{
    QMX_VERIFYERR_DATA record{};
    uint32_t r = WriteFlashStart(verify);
    if (r == 0) {
        r = WriteFlashData(2, verify, &record);
    }
    const uint32_t end = WriteFlashEnd();
    // The first failure wins; the result of the end counts only when start and data both
    // succeeded.
    r = r != 0 ? r : end;
    // An open download's checksum record takes only a write that succeeded:
    // it clears every write mark, and after a failure (a mismatch included)
    // the marks stay, so the next run programs everything again.
    if (r == 0 && GetDwnpOpenData() == 1 && GetDataFlashEraseFlag() == 0) {
        r = SetResultCheckSum();
    }
    if (r == 0) {
        ClearAllBlockWriteFlg();
        SetExtraCacheSet(0);
    }
    return r;
}

// Erases the blocks named in the user and data clear tables and, if selected, the user boot mat,
// regardless of the cache's write marks. With nothing eligible it returns 0 before touching the
// target or telling the host.
uint32_t EraseFlashRomBlock()
{
    s_write = WriteState{};
    static QMX_FCLR_DATA_ORV list;
    list = QMX_FCLR_DATA_ORV{};
    const UserFclrTable& user = GetUserFclrData();
    for (uint32_t i = 0; i < std::min<uint32_t>(user.count, fmat::kMaxUserBlocks); ++i) {
        if (FlashClearEligible(user.start[i], user.end[i]) &&
            !(GetTMEnable() == 1 && ChkTmArea(user.start[i]) == 1)) {
            list.Add(user.start[i], 0);
        }
    }
    const DataFclrTable& data = GetDataFclrData();
    for (uint32_t i = 0; i < std::min<uint32_t>(data.count, fmat::kMaxDataBlocks); ++i) {
        if (FlashClearEligible(data.start[i], data.end[i])) {
            list.Add(data.start[i], 1);
        }
    }
    const MatCache& boot = GetMatCache(fmat::kBoot);
    if (boot.allocated && GetUserBootMatFclr() == 1 && FlashClearEligible(boot.geometry.start, boot.geometry.end)) {
        list.Add(boot.geometry.start, 1);
    }
    if (list.count == 0) {
        return 0;
    }
    // A failed preparation leaves no write start to end: what it changed
    // is undone here, as the end would, and its failure stays the result.
    uint32_t opened = 0;
    if (uint32_t r = PrepareBlockErase(&opened)) {
        // The result of this restore is dropped on purpose of the rule above; the opened flag goes
        // along so that a protection opened by the preparation is closed again.
        RestoreAfterWrite(0, true, opened);
        return r;
    }
    // The block erase tells the host always, erase-only writes or not.
    const auto notify = [](unsigned long code) {
        if (CallbackFromQmx2Target != nullptr) {
            CallbackFromQmx2Target(code);
        }
    };
    notify(fnotify::kStart);
    s_write.startSent = true;
    const uint32_t start = PROT_MCU_FWRITESTART(0, 1, list, 0, HostByteOrder());
    if (start != 0) {
        notify(fnotify::kFail);
    }
    // The end follows the start whatever it gave; a failed start is the
    // result once the end and its restores are done.
    s_write.startSent = false;
    if (uint32_t end = PROT_MCU_FWRITEEND()) {
        notify(fnotify::kFail);
        const uint32_t r = RestoreAfterFailedEnd(0, end);
        return start != 0 ? start : r;
    }
    notify(fnotify::kEnd);
    const uint32_t restored = RestoreAfterWrite(0, true, opened);
    if (start != 0 || restored != 0) {
        return start != 0 ? start : restored;
    }
    // Reached only after a successful erase and restore: cached copies of the erased blocks no
    // longer match the flash and must be read anew. The mat is looked up by address because the
    // list's kind 1 covers both data flash and user boot.
    for (uint32_t i = 0; i < list.count; ++i) {
        uint64_t length = 0;
        uint32_t kind = 0, valid = 0;
        if (uint32_t r = ChkBlockArea(list.start[i], list.start[i], &length, &kind, marea::kRead, &valid)) {
            return r;
        }
        const uint32_t mat = kind == marea::kUserMat ? fmat::kUser : kind == marea::kDataMat ? fmat::kData : fmat::kBoot;
        uint32_t s = 0, e = 0, n = 0, size = 0;
        GetFlashRomBlockInf(mat, list.start[i], &s, &e, &n, &size);
        ClearBlockLoaded(mat, n);
    }
    ClearAllBlockWriteFlg();
    return 0;
}

// Forgets every save along with the buffer that holds it, so it must not run between a start and
// its end: the flags would be down and the target's work RAM and registers would not be put back.
void InitMcuData_Flash()
{
    s_write = WriteState{};
    InitFlashRomCacheMemFlg();
    ClrResultCheckSum();
    ClrFlashAccessSfrSave();
    DeleteEscWorkRamCacheMem();
}
