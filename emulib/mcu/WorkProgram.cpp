/*
 * Keeps the host's work-program settings and turns them into code images ready to be written to
 * target RAM. An image is built in a fixed order: choose the program by floating-point unit kind,
 * adapt its pieces to the core, then patch in addresses from the settings. The builders work on
 * copies, so the code tables stay unchanged and an image depends only on the arguments and the
 * build variant. The settings check is a separate step that neither the store nor the builders
 * call.
 */
#include "mcu/WorkProgram.h"

#include <algorithm>
#include <initializer_list>

#include "base/Variant.h"
#include "mcu/McuCheck.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/WorkProgramCode.h"

namespace {

// One record shared by the whole process, with no locking here.
QMX_SRM_DATA s_SrmData{};

constexpr uint8_t kNop = 0x03, kShortBranch = 0x2E;
constexpr uint32_t kPieceEnd1 = 164, kPieceEnd2 = 370;

// Addresses go into the code least significant byte first.
struct PatchAt {
    uint32_t at;
    uint32_t value;
};
// Overwrites four bytes at each offset without a bounds check, so offsets must lie at least four
// bytes before the end of the code. The value 0x80001000 at offset 11 puts 00 10 00 80 into bytes
// 11 to 14.
void PatchAll(uint8_t* code, std::initializer_list<PatchAt> patches)
{
    for (const PatchAt& p : patches) {
        for (uint32_t i = 0; i < 4; ++i) {
            code[p.at + i] = uint8_t(p.value >> (8 * i));
        }
    }
}

// Writes pieces one after the other into the program.
class Assembler {
public:
    explicit Assembler(SrmProgram& out) : out_(out) {}
    void Standard(uint32_t from, uint32_t to) { Put(s_bySrmWorkProgram.data() + from, to - from); }
    // The later-core table is consumed in order by a cursor that runs on across both halves. With
    // the accumulator piece each half takes 36 + 6 bytes, and the two halves use up exactly the
    // table's 84.
    void Later(uint32_t count)
    {
        Put(s_bySrmWorkProgramOrvv2.data() + later_, count);
        later_ += count;
    }
    // Jumps over what the chosen pieces left free before a fixed offset:
    // a short branch to it, then no-operation bytes (a single free byte is
    // one no-operation).
    void PadTo(uint32_t offset)
    {
        // The pieces must not have passed `offset`, or this unsigned difference wraps. The fullest
        // first half ends exactly on it: 110 + 6 + 6 + 36 + 6 = 164, leaving nothing to fill.
        const uint32_t free = offset - at_;
        if (free >= 2) {
            out_[at_] = kShortBranch;
            // The branch distance counts from the branch opcode itself, so it equals the free
            // space including the two bytes of the branch. A first-generation core with every
            // piece fills up to 134, and the distance to 164 is 30.
            out_[at_ + 1] = uint8_t(free);
            at_ += 2;
        }
        std::fill(out_.begin() + at_, out_.begin() + offset, kNop);
        at_ = offset;
    }

private:
    void Put(const uint8_t* from, uint32_t count)
    {
        std::copy_n(from, count, out_.begin() + at_);
        at_ += count;
    }
    SrmProgram& out_;
    uint32_t at_ = 0;
    uint32_t later_ = 0;
};

// The variable pieces of one half of the standard program: those at `from`
// in the standard program (the accumulator piece `accumulator` bytes long)
// and the later-core pieces that follow on.
void CorePieces(Assembler& a, const srm::Core& core, uint32_t from, uint32_t accumulator)
{
    // The order of the pieces fixes their place in the output: a piece left out moves the
    // following ones down, and PadTo takes up the difference afterwards.
    if (core.fpuKind == 1) {
        a.Standard(from, from + 6);
    }
    if (core.floatingPoint == 1) {
        a.Standard(from + 6, from + 12);
    }
    if (core.accumulator == 1) {
        // Later cores replace the standard accumulator piece by a 36-byte one; a first-generation
        // core copies 12 or 14 bytes, depending on the half.
        if (core.coreType != 0) {
            a.Later(36);
        } else {
            a.Standard(from + 12, from + 12 + accumulator);
        }
    }
    if (core.coreType != 0) {
        a.Later(6);
    }
}

}  // namespace

srm::Core srm::CoreOf(const uint8_t* info)
{
    using namespace mcu;
    return Core{Le32(info, info::kAccFlag), Le32(info, info::kCrFlag), Le32(info, info::kCoreType),
                Le32(info, info::kFpuKind)};
}

// Returns a reference to the kept record, so a later SetSrmData or clear shows through it.
const QMX_SRM_DATA& GetSrmData() { return s_SrmData; }
void SetSrmData(const QMX_SRM_DATA& settings) { s_SrmData = settings; }
void InitQmxIfMcuData_Srm() { s_SrmData = QMX_SRM_DATA{}; }

SrmProgram GetSrmWorkProgramCode(const QMX_SRM_DATA& settings, const srm::Core& core)
{
    SrmProgram code{};
    Assembler a(code);
    a.Standard(0, 110);
    CorePieces(a, core, 110, 12);
    // Padding to a fixed offset keeps everything behind it in place whatever the core, which is
    // what lets the patch offsets below be constants.
    a.PadTo(kPieceEnd1);
    a.Standard(kPieceEnd1, 312);
    CorePieces(a, core, 312, 14);
    a.PadTo(kPieceEnd2);
    a.Standard(kPieceEnd2, srm::kProgramSize);
    // Patching comes last because the copied pieces would overwrite the addresses. All five
    // offsets lie outside the two variable stretches, 110 to 163 and 312 to 369.
    PatchAll(code.data(), {{11, settings.address1},
                           {387, settings.address2},
                           {19, settings.workArea + 4},
                           {212, settings.workArea + 4},
                           {404, settings.workArea + 556}});
    return code;
}

SrmProgramDpfpu GetSrmWorkProgramCodeDPFPU(const QMX_SRM_DATA& settings, const srm::Core& core)
{
    SrmProgramDpfpu code = s_bySrmWorkProgramDPFPU;
    // This program is not assembled from pieces: the six-byte stretches are blanked in place, so
    // no offset moves and no padding is needed.
    if (core.coreType == 3) {
        std::fill_n(code.begin() + 152, 6, kNop);
        std::fill_n(code.begin() + 632, 6, kNop);
    }
    PatchAll(code.data(), {{11, settings.address1},
                           {947, settings.address2},
                           {19, settings.workArea + 4},
                           {490, settings.workArea + 4},
                           {964, settings.workArea + 1276}});
    return code;
}

SrmProgramOlderDpfpu GetSrmWorkProgramCodeOlderDPFPU(const QMX_SRM_DATA& settings, const srm::Core& core)
{
    SrmProgramOlderDpfpu code = s_bySrmWorkProgramOlderDPFPU;
    if (core.floatingPoint != 1) {
        std::fill_n(code.begin() + 116, 6, kNop);
        std::fill_n(code.begin() + 566, 6, kNop);
    }
    PatchAll(code.data(), {{11, settings.address1},
                           {887, settings.address2},
                           {19, settings.workArea + 4},
                           {460, settings.workArea + 4},
                           {904, settings.workArea + 1199}});
    return code;
}

SrmImage SrmWorkProgramImage(const QMX_SRM_DATA& settings, const srm::Core& core)
{
    // An empty code vector is the sign for nothing to write, and callers test for it before using
    // the address.
    if ((settings.flags & (srm::kFunction1 | srm::kFunction2)) == 0) {
        return {};
    }
    // This test must stand before the next one, which matches the same unit kind and would
    // otherwise choose the newer program in the first version too.
    if (qmx::kFirstVersion && core.fpuKind == srm::kDpfpuKind) {
        const SrmProgramOlderDpfpu code = GetSrmWorkProgramCodeOlderDPFPU(settings, core);
        return {settings.workArea + srm::kOlderDpfpuOffset, {code.begin(), code.end()}};
    }
    if (core.fpuKind == srm::kDpfpuKind) {
        const SrmProgramDpfpu code = GetSrmWorkProgramCodeDPFPU(settings, core);
        return {settings.workArea + srm::kDpfpuOffset, {code.begin(), code.end()}};
    }
    const SrmProgram code = GetSrmWorkProgramCode(settings, core);
    return {settings.workArea + srm::kProgramOffset, {code.begin(), code.end()}};
}

MonitorPointProgram GetMonitorPointProgramCode(const QMX_SRM_DATA& settings)
{
    MonitorPointProgram code = s_byMonitorPointProgram;
    PatchAll(code.data(), {{49, settings.workArea}, {24, settings.workArea + 85}});
    return code;
}

SrmImage SrmMonitorPointImage(const QMX_SRM_DATA& settings)
{
    if ((settings.flags & srm::kMonitorPoint) == 0) {
        return {};
    }
    const MonitorPointProgram code = GetMonitorPointProgramCode(settings);
    return {settings.workArea + srm::kMonitorOffset, {code.begin(), code.end()}};
}

uint32_t CheckSrmSettings(const QMX_SRM_DATA& s, const SrmContext& c)
{
    constexpr uint32_t kKnown = srm::kFunction1 | srm::kFunction2 | srm::kMonitorPoint;
    constexpr uint32_t kHigh = 0x80000000;
    if ((s.flags & ~kKnown) != 0) {
        return qmx::kErrArgument;
    }
    // With every function off the addresses are not looked at, so a record of zeros is accepted.
    if (s.flags == 0) {
        return qmx::kOk;
    }
    if (s.workArea > c.addressLimit || s.workArea % 4 != 0) {
        return qmx::kErrArgument;
    }
    // The range is every byte the programs use: the scratch bytes and, for
    // each program on, its code.
    const bool work = (s.flags & (srm::kFunction1 | srm::kFunction2)) != 0;
    uint32_t bytes = srm::kScratchBytes;
    if ((s.flags & srm::kMonitorPoint) != 0) {
        bytes = srm::kMonitorOffset + srm::kMonitorSize;
    }
    if (work) {
        // The work program's size replaces the monitor-point size because it reaches further: 132
        // + 428 = 560 bytes against 96 + 160 = 256.
        bytes = c.fpuKind == srm::kDpfpuKind ? srm::kDpfpuWorkAreaBytes : srm::kWorkAreaBytes;
    }
    if (!mcu::RangeCovered(s.workArea, bytes, c.ramStarts, c.ramEnds, c.ramCount)) {
        return qmx::kErrArgument;
    }
    // The current version's work area and the addresses patched into its
    // programs lie in the address half with bit 31 set; the first version's
    // need not.
    if (!qmx::kFirstVersion &&
        ((s.workArea & kHigh) == 0 || ((s.flags & srm::kFunction1) != 0 && (s.address1 & kHigh) == 0) ||
         ((s.flags & srm::kFunction2) != 0 && (s.address2 & kHigh) == 0) ||
         ((s.flags & srm::kMonitorPoint) != 0 && (s.monitorPoint & kHigh) == 0))) {
        return qmx::kErrArgument;
    }
    if ((s.flags & srm::kMonitorPoint) != 0 && c.emulatorType != 5) {
        return qmx::kErrArgument;
    }
    // The monitor-point program lies inside the work program's bytes.
    if ((s.flags & srm::kMonitorPoint) != 0 && work) {
        // The monitor-point code would fill bytes 96 to 255 of the work area, while the standard
        // work program starts at 132. This distinct error is returned only when all the other
        // checks have passed.
        return qmx::kErrSrmOverlap;
    }
    return qmx::kOk;
}
