#include "recorder/RecordWriter.h"

#include <cstring>
#include <ctime>

#include "recorder/FacilityCode.h"
#include "recorder/RecordErrors.h"

namespace recorder {

namespace {

uint32_t FromStream(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

bool RecordWriter::Create(const std::string& path)
{
    Abandon();
    header_ = RecordHeader{};
    frameCount_ = lastHigh_ = lastMiddle_ = lastLow_ = lastClock_ = PerType{};
    seenHigh_ = {};
    decoder_.Reset();
    // A target that the finished record could not replace is refused before
    // anything is converted; a device or a pipe is written where it is.
    if (!file_.Create(path)) {
        return false;
    }
    if (!file_.Seek(kHeaderBytes)) {
        Abandon();
        return false;
    }
    return true;
}

void RecordWriter::Abandon()
{
    block_.reset();
    file_.Discard();
}

void RecordWriter::StartBlock()
{
    ++header_.last_blk;
    block_ = std::make_unique<Block>();
    for (uint32_t t = 0; t < kFrameTypes; ++t) {
        block_->head.clk[t] = lastHigh_[t] + lastMiddle_[t] + lastLow_[t];
        block_->head.cnt[t] = frameCount_[t];
    }
}

void RecordWriter::FlushBlock()
{
    for (uint32_t t = 0; t < kFrameTypes; ++t) {
        header_.last_clk[t] = lastHigh_[t] + lastMiddle_[t] + lastLow_[t];
        header_.last_cnt[t] = frameCount_[t] == 0 ? 0 : frameCount_[t] - 1;
    }
    const std::unique_ptr<Block> block = std::move(block_);
    if (!file_.Seek(BlockOffset(header_.last_blk))) {
        KTW_RAISE(qyn_fseek_err);
    }
    if (!file_.Write(block.get(), sizeof(Block))) {
        KTW_RAISE(qyn_fwrite_err);
    }
}

void RecordWriter::AddWords(const uint8_t* bytes, size_t words)
{
    if (!block_) {
        StartBlock();
        header_.last_blk = 0;
    }
    for (size_t i = 0; i < words; ++i) {
        bool complete = false;
        try {
            complete = decoder_.Feed(FromStream(bytes + 4 * i));
        } catch (const none_fpga_start_bit_err&) {
            // A stream may begin inside a cut frame: skip to the first start bit.
            bool anyHigh = false;
            for (const bool seen : seenHigh_) {
                anyHigh = anyHigh || seen;
            }
            if (anyHigh) {
                throw;
            }
        }
        if (complete) {
            Record(decoder_);
        }
    }
}

void RecordWriter::Record(const KtwQynRecFrame& frame)
{
    const uint32_t t = frame.type;
    if (!seenHigh_[t] && !frame.hasHigh) {
        decoder_.Reset();  // no time base for this type yet
        return;
    }
    const uint32_t size = frame.SizeInWords();
    if (block_->head.data_size + size >= kBlockDataWords) {
        FlushBlock();
        StartBlock();
    }
    const uint64_t high = frame.hasHigh ? frame.clk_hi : lastHigh_[t];
    const uint64_t middle = frame.hasMiddle ? frame.clk_mid : lastMiddle_[t];
    const uint64_t clock = high + middle + frame.clk_low;
    // The last clock of a type starts at 0, which the record also keeps for
    // a type without frames: a frame at clock 0 could never be found again.
    if (clock <= lastClock_[t]) {
        decoder_.Reset();
        KTW_RAISE(clk_ovf_err);
    }
    lastClock_[t] = clock;
    if (frame.hasHigh) {
        seenHigh_[t] = true;
        lastHigh_[t] = frame.clk_hi;
    }
    if (frame.hasMiddle) {
        lastMiddle_[t] = frame.clk_mid;
    }
    lastLow_[t] = frame.clk_low;
    BlockHead& head = block_->head;
    std::memcpy(&block_->data[head.data_size], frame.Words(), size * 4);
    head.data_size += size;
    if (head.exist[t] == 0) {
        head.clk[t] = clock;
        head.cnt[t] = frameCount_[t];
        head.exist[t] = 1;
    }
    ++frameCount_[t];
    const bool overflowMark = frame.sfifo_ovf;
    decoder_.Reset();
    if (t == 0) {
        KTW_RAISE(sram_ovf_err);
    }
    if (overflowMark) {
        KTW_RAISE(sfifo_ovf_err);
    }
}

void RecordWriter::Finish()
{
    try {
        if (block_) {
            FlushBlock();
        }
        std::memcpy(header_.clk_calib, KtwQynClkCalib().data(), sizeof header_.clk_calib);
        header_.mtime = int64_t(std::time(nullptr));
        if (!file_.Seek(0)) {
            KTW_RAISE(qyn_fseek_err);
        }
        if (!file_.Write(&header_, sizeof header_)) {
            KTW_RAISE(qyn_fwrite_err);
        }
    } catch (...) {
        Abandon();
        throw;
    }
    if (!file_.Close()) {
        KTW_RAISE(qyn_fclose_err);
    }
    if (!file_.Replace()) {
        KTW_RAISE(qyn_fwrite_err);
    }
}

uint32_t RecordStream(const std::string& path, const PieceSource& source)
{
    RecordWriter writer;
    if (!writer.Create(path)) {
        return ktw::kErrFileOpen;
    }
    uint32_t code = ktw::kOk;
    // Running out of memory leaves the record unfinished, and so does a
    // record that cannot be written whole: the writer then takes its
    // temporary file with it and the target stays as it was. A frame or the
    // source that ends the stream leaves the frames before it recorded.
    try {
        code = source([&](const uint8_t* bytes, size_t length) { writer.AddWords(bytes, length / 4); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const qyn_fio_err&) {
        writer.Abandon();
        return RecordErrorCode(false);
    } catch (...) {
        code = RecordErrorCode(false);
    }
    try {
        writer.Finish();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        if (code == ktw::kOk) {
            code = RecordErrorCode(false);
        }
    }
    return code;
}

}  // namespace recorder
