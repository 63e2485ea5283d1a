/*
 * Answers queries on a record file by reading only the blocks they need. Load checks the header,
 * replaces the shared calibration table with the record's values and notes the first clock and
 * number of each type. Scan then has FindBlock search the block heads for a starting slot and
 * walks on with NextBlock, decoding words into frames and writing out those within the bounds. The
 * current head, its words and the decoder are members that a scan overwrites, so one reader serves
 * one scan at a time.
 */
#include "recorder/RecordReader.h"

#include <cstring>

#include "recorder/RecordErrors.h"
#include "recorder/SampleRecords.h"
#include "recorder/SampleTime.h"

namespace recorder {

namespace {

// Bits 28 to 47 and bits 8 to 27 of a clock. Frames may omit these parts, while the low part is
// taken from each frame: clock 0x12345 has the middle part 0x12300 and the low part 0x45.
constexpr uint64_t kHighMask = 0xFFFFFULL << 28;
constexpr uint64_t kMiddleMask = 0xFFFFFULL << 8;

}  // namespace

bool RecordReader::Load(const std::string& path)
{
    Unload();
    // Clearing the header first means that after a failed open no type has a frame, so Scan
    // returns at once.
    header_ = RecordHeader{};
    firstClock_ = firstCount_ = PerType{};
    decoder_.Reset();
    if (!file_.Open(path)) {
        KTW_RAISE(qyn_fopen_err);
    }
    // A short header is taken as far as it goes; the rest keeps the reset values.
    if (file_.Read(&header_, sizeof header_, nullptr) == 0) {
        file_.Close();
        KTW_RAISE(qyn_fread_err);
    }
    if (std::memcmp(header_.magic, kRecordMagic, sizeof kRecordMagic) != 0 || header_.version != 1) {
        file_.Close();
        return false;
    }
    // A ring whose ends lie outside it is not ours: a walk round it would
    // never come back to its newest block. Slots the file lacks are found
    // when a query reaches them.
    if (!RingIndicesValid(header_)) {
        file_.Close();
        return false;
    }
    std::memcpy(KtwQynClkCalib().data(), header_.clk_calib, sizeof header_.clk_calib);
    // Heads are read from the oldest block on until each type with a last clock has been seen. If
    // types 1 and 3 are in use and both occur in the oldest block, one head is enough.
    std::array<bool, kFrameTypes> found{};
    const uint64_t blocks = BlockCount(header_);
    try {
        for (uint64_t i = 0; i < blocks; ++i) {
            bool missing = false;
            for (uint32_t t = 0; t < kFrameTypes; ++t) {
                missing = missing || (header_.last_clk[t] != 0 && !found[t]);
            }
            if (!missing) {
                break;
            }
            const BlockHead head = ReadBlockHead(BlockSlot(header_, i));
            for (uint32_t t = 0; t < kFrameTypes; ++t) {
                // A head also carries clock and number for types without a frame in its block, so
                // only exist tells that they belong to a real first frame.
                if (header_.last_clk[t] != 0 && head.exist[t] != 0 && !found[t]) {
                    found[t] = true;
                    firstClock_[t] = head.clk[t];
                    firstCount_[t] = head.cnt[t];
                }
            }
        }
    } catch (...) {
        file_.Close();
        throw;
    }
    // A type with a last number above 0 that no head holds is treated as having no frames, and
    // Range then gives it a count of 0.
    for (uint32_t t = 0; t < kFrameTypes; ++t) {
        if (!found[t] && header_.last_cnt[t] != 0) {
            header_.last_clk[t] = header_.last_cnt[t] = 0;
        }
    }
    return true;
}

// The header and the first keys stay until the next Load; only the word buffer and the file go.
bool RecordReader::Unload()
{
    words_.reset();
    return file_.Close();
}

BlockHead RecordReader::ReadBlockHead(uint64_t slot)
{
    BlockHead head;
    // The slot is checked before BlockOffset is used, since the offset of a later slot would wrap
    // to a wrong place in the file.
    if (slot > kLastSlot || !file_.Seek(BlockOffset(slot))) {
        KTW_RAISE(qyn_fseek_err);
    }
    // A head cut short by the end of the file keeps zeros in its remaining fields; only a read
    // that yields nothing raises.
    if (file_.Read(&head, sizeof head, nullptr) == 0) {
        KTW_RAISE(qyn_fread_err);
    }
    return head;
}

void RecordReader::LoadBlock(uint64_t slot)
{
    // One buffer serves every block of the record. Only the words a block
    // uses are read, and only they are ever looked at; those past the end
    // of the file read as zero.
    if (!words_) {
        words_ = std::make_unique_for_overwrite<uint32_t[]>(kBlockDataWords);
    }
    head_ = ReadBlockHead(slot);
    // A block holds no more words than its slot; a larger size is not ours.
    if (head_.data_size > kBlockDataWords) {
        KTW_RAISE(fpga_format_err);
    }
    const size_t bytes = size_t(head_.data_size) * 4;
    uint8_t* data = reinterpret_cast<uint8_t*>(words_.get());
    // ReadBlockHead leaves the file position right behind the head, so the words follow without
    // another seek.
    const size_t got = file_.Read(data, bytes, nullptr);
    std::memset(data + got, 0, bytes - got);
}

// Loads the block after *slot into head_ and words_, or returns false at the newest one. In a ring
// of 8 slots, slot 7 is followed by slot 0.
bool RecordReader::NextBlock(uint64_t* slot)
{
    if (*slot == header_.last_blk) {
        return false;
    }
    uint64_t next = *slot + 1;
    if (header_.max_blkcnt != 0 && next >= header_.max_blkcnt) {
        next = 0;
    }
    *slot = next;
    LoadBlock(next);
    return true;
}

// Binary search for the first block whose key is not below value, reading one head per probe. It
// relies on keys that never fall from block to block. With first clocks 100, 500 and 900, the
// value 600 leads to index 2 and then back to index 1.
uint64_t RecordReader::FindBlock(uint32_t type, KeyKind kind, uint64_t value)
{
    const uint64_t count = BlockCount(header_);
    auto key = [&](uint64_t i) {
        const BlockHead head = ReadBlockHead(BlockSlot(header_, i));
        return kind == KeyKind::Clock ? head.clk[type] : head.cnt[type];
    };
    uint64_t first = 0, n = count;
    while (n > 0) {
        const uint64_t step = n / 2;
        if (key(first + step) < value) {
            first += step + 1;
            n -= step + 1;
        } else {
            n = step;
        }
    }
    // Every first key is below value, so only the newest block can still hold it.
    if (first == count) {
        return header_.last_blk;
    }
    // A key belongs to the first frame of a block, so a value below it may lie among the later
    // frames of the block before.
    if (first != 0 && key(first) > value) {
        --first;
    }
    return BlockSlot(header_, first);
}

void RecordReader::Scan(uint32_t type, KeyKind kind, uint64_t low, uint64_t high, ScanOutput& out)
{
    out.written = 0;
    if (out.total != nullptr) {
        *out.total = 0;
    }
    if (out.next != nullptr) {
        *out.next = 0;
    }
    // The walk goes on from block to block until the newest one: a line ends
    // there or at the first slot the file lacks, and a ring, whose ends the
    // load found within it, comes round to it.
    if (BlockCount(header_) == 0) {
        return;
    }
    const int64_t calibration = KtwQynClkCalib()[type];
    const uint32_t size = SampleRecordSize(type);
    uint64_t slot = FindBlock(type, kind, low);
    LoadBlock(slot);
    // The first frame in a block may lack its high or middle clock part, so both start from the
    // head's clock for the type.
    uint64_t high28 = head_.clk[type] & kHighMask;
    uint64_t middle = head_.clk[type] & kMiddleMask;
    uint64_t number = head_.cnt[type];
    bool ended = false;
    while (!ended) {
        if (head_.exist[type] != 0) {
            number = head_.cnt[type];
        }
        // The writer never splits a frame over two blocks, so an incomplete one is dropped at the
        // block's end.
        decoder_.Reset();
        for (uint32_t w = 0; w < head_.data_size && !ended; ++w) {
            if (!decoder_.Feed(words_[w])) {
                continue;
            }
            if (decoder_.type != type) {
                decoder_.Reset();
                continue;
            }
            // A part that the frame brings replaces the running one; otherwise the last one holds.
            // High 0x10000000, middle 0x12300 and low 0x45 give 0x10012345.
            high28 = decoder_.hasHigh ? decoder_.clk_hi : high28;
            middle = decoder_.hasMiddle ? decoder_.clk_mid : middle;
            const uint64_t clock = high28 + middle + decoder_.clk_low;
            const uint64_t key = kind == KeyKind::Clock ? clock : number;
            // The bounds are compared with uncalibrated clocks; calibration is applied only to the
            // times handed out.
            const uint64_t resume = kind == KeyKind::Clock ? CalibratedTime(clock, calibration) : number;
            auto markNext = [&] {
                if (out.next != nullptr && *out.next == 0) {
                    *out.next = resume;
                }
            };
            // Keys rise along the walk, so the first one above the range ends it and marks where a
            // continuation starts.
            if (key > high) {
                markNext();
                ended = true;
            } else if (key >= low) {
                if (out.buffer == nullptr) {
                    out.used += size;
                } else if (out.used + size <= out.capacity) {
                    // A type whose record size is 0 writes nothing, yet its frames still count in
                    // the total.
                    if (size != 0) {
                        SampleFrame frame{type, {}, decoder_.sfifo_ovf, CalibratedTime(clock, calibration)};
                        // The clock words are part of the frame's size but not of its payload: 6
                        // words with both clock parts leave 4.
                        const uint32_t payloadWords = decoder_.SizeInWords() - (decoder_.hasHigh ? 1 : 0) -
                                                      (decoder_.hasMiddle ? 1 : 0);
                        for (uint32_t k = 0; k < 5 && k < payloadWords; ++k) {
                            frame.P[k] = decoder_.PayloadWord(k);
                        }
                        FillSampleRecord(frame, out.calibration, out.calibrationWanted, out.buffer + out.used);
                        out.used += size;
                        ++out.written;
                    }
                } else {
                    // The size is the same for all records of a type, so no later frame fits
                    // either. The walk goes on only when a total is wanted, and next keeps the
                    // first frame left out.
                    markNext();
                    ended = out.total == nullptr;
                }
                if (out.total != nullptr) {
                    ++*out.total;
                }
            }
            // Frames outside the bounds are numbered too; those of other types were skipped above
            // without counting.
            ++number;
            decoder_.Reset();
        }
        if (ended || !NextBlock(&slot)) {
            break;
        }
        high28 = head_.clk[type] & kHighMask;
        middle = head_.clk[type] & kMiddleMask;
    }
}

// Numbers are inclusive at both ends: first 40 and last 99 give a count of 60. A last clock of 0
// stands for a type without frames.
SampleRange RecordReader::Range(uint32_t type) const
{
    const int64_t calibration = KtwQynClkCalib()[type];
    if (header_.last_clk[type] == 0) {
        return {CalibratedTime(0, calibration), CalibratedTime(0, calibration), 0};
    }
    return {CalibratedTime(firstClock_[type], calibration), CalibratedTime(header_.last_clk[type], calibration),
            header_.last_cnt[type] - firstCount_[type] + 1};
}

}  // namespace recorder
