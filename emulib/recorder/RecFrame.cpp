#include "recorder/RecFrame.h"

#include "recorder/RecordErrors.h"

namespace recorder {

void KtwQynRecFrame::Reset()
{
    // The words past the count carry no meaning, so they are left as they are.
    type = kNoFrameType;
    clk_hi = clk_mid = clk_low = 0;
    hasHigh = hasMiddle = sfifo_ovf = false;
    count_ = clockWords_ = remaining_ = 0;
    started_ = inClock_ = false;
}

bool KtwQynRecFrame::Feed(uint32_t w)
{
    if (w == kFillWord) {
        return false;
    }
    const bool startBit = (w & 1) != 0;
    const uint32_t t = (w >> 4) & 0xF;
    if (startBit && t == 0) {
        Reset();  // a type-0 frame (sample memory overflow) ends the frame in progress
    }
    if (remaining_ != 0) {
        if (startBit) {
            Reset();
            KTW_RAISE(fpga_start_bit_twice_err);
        }
        Append(w);
        --remaining_;
    } else {
        if (!started_) {
            if (!startBit) {
                Reset();
                KTW_RAISE(none_fpga_start_bit_err);
            }
            started_ = true;
        } else if (startBit) {
            Reset();
            KTW_RAISE(fpga_start_bit_twice_err);
        }
        if (type == kNoFrameType) {
            type = t;
        } else if (type != t) {
            Reset();
            KTW_RAISE(illegal_fpga_data_sequence_err);
        }
        const uint32_t low12 = w & 0xFFF;
        if (low12 == 0x101 + 16 * type && !hasHigh && !hasMiddle) {
            Append(w);
            clk_hi = uint64_t(w >> 12) << 28;
            inClock_ = hasHigh = true;
            ++clockWords_;
        } else if (low12 == 16 * type + (hasHigh ? 0 : 1) && !hasMiddle) {
            Append(w);
            clk_mid = uint64_t(w >> 12) << 8;
            inClock_ = hasMiddle = true;
            ++clockWords_;
        } else {
            const uint32_t code = (w >> 1) & 7;
            // Size code 0 announces no word count at all: such a frame could
            // never end, so it is refused like the reserved code 6.
            if (FrameWordsForSizeCode(code) == 0) {
                Reset();
                KTW_RAISE(illegal_fpga_size_err);
            }
            Append(w);
            clk_low = (w >> 8) & 0xFF;
            inClock_ = false;
            remaining_ = FrameWordsForSizeCode(code) - 1;
            sfifo_ovf = code == 7 && type != 0;
        }
    }
    return !inClock_ && remaining_ == 0;
}

}  // namespace recorder
