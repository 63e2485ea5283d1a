/*
 * Drives MemBuffer as a sparse image of the 32-bit address space, in which an address is blank
 * until written and blank again after Delete. The tests write through Write or Fill, then check
 * the outcome through Read, ReadCells, Find, IsBlank and IsFull, so content and bookkeeping must
 * agree. Two further tests measure memory use by taking the process's resident size before and
 * after filling a buffer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/MemBuffer.h"

namespace {

// Resident memory of this process in bytes.
u64 ResidentBytes()
{
    // The file is read word by word until the "VmRSS:" label, whose next word is the size in KiB.
    // The result is 0 if the label never appears.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            u64 kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

TEST(MemBufferTest, NewBufferIsEmptyEverywhere)
{
    MemBuffer m;
    u32 start = 0;
    u64 size = 0;
    EXPECT_TRUE(m.IsBlank(0, 0xFFFFFFFF));
    EXPECT_FALSE(m.Find(0, start, size));
    u8 out[3] = {0, 0, 0};
    // Three bytes from 0xFFFFFFFD end exactly on 0xFFFFFFFF, so the read must not step past the
    // last address.
    m.Read(0xFFFFFFFD, out, 3);
    EXPECT_EQ(std::vector<u8>(out, out + 3), std::vector<u8>(3, 0xFF));
}

TEST(MemBufferTest, WrittenDataReadsBackAcrossBlockAndPageBorders)
{
    MemBuffer m;
    std::vector<u8> data(0x3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + 3);
    const u32 at = 0x3FFFF - 0x1800;  // straddles a 4 KiB block and a 256 KiB page border
    m.Write(at, data.data(), static_cast<u32>(data.size()));
    // One extra byte on either side shows that the write did not spill: the data covers 0x3E7FF to
    // 0x417FE, and its neighbours must still read as 0xFF.
    std::vector<u8> back(data.size() + 2);
    m.Read(at - 1, back.data(), static_cast<u32>(back.size()));
    EXPECT_EQ(back.front(), 0xFF);
    EXPECT_EQ(back.back(), 0xFF);
    EXPECT_EQ(std::vector<u8>(back.begin() + 1, back.end() - 1), data);

    u32 start = 0;
    u64 size = 0;
    ASSERT_TRUE(m.Find(0, start, size));
    EXPECT_EQ(start, at);
    EXPECT_EQ(size, data.size());
    EXPECT_TRUE(m.IsFull(at, at + 0x2FFF));
    EXPECT_FALSE(m.IsFull(at - 1, at + 1));
}

TEST(MemBufferTest, WrittenFFIsDataAndDeleteMakesItBlank)
{
    MemBuffer m;
    const u8 ff = 0xFF;
    m.Write(0x1234, &ff, 1);
    EXPECT_FALSE(m.IsBlank(0, 0xFFFFFFFF));
    EXPECT_TRUE(m.IsBlank(0x1235, 0x1235));
    EXPECT_FALSE(m.IsBlank(0x1234, 0x1234));
    // Read gives 0xFF for both a blank and a written 0xFF. The 16-bit cells tell them apart:
    // 0x00FF is data, 0xFFFF is blank.
    u16 cells[2];
    m.ReadCells(0x1234, cells, 2);
    EXPECT_EQ(cells[0], 0x00FF);
    EXPECT_EQ(cells[1], 0xFFFF);

    const u8 x = 0x5A;
    m.Write(0x1235, &x, 1);
    m.Delete(0x1234, 1);
    u32 start = 0;
    u64 size = 0;
    ASSERT_TRUE(m.Find(0, start, size));
    EXPECT_EQ(start, 0x1235u);
    EXPECT_EQ(size, 1u);
    m.Delete(0x1000, 0x1000);
    EXPECT_TRUE(m.IsBlank(0, 0xFFFFFFFF));
    u8 back = 0;
    m.Read(0x1235, &back, 1);
    EXPECT_EQ(back, 0xFF);
}

TEST(MemBufferTest, BlocksAtTheTopOfTheAddressSpace)
{
    MemBuffer m;
    const u8 one = 1;
    m.Write(0xFFFFFFFF, &one, 1);
    u32 start = 0;
    u64 size = 0;
    // The run's end plus one would be 2^32, which wraps to 0 in 32 bits, so this catches a length
    // computed that way.
    ASSERT_TRUE(m.Find(0xFFFFFFFF, start, size));
    EXPECT_EQ(start, 0xFFFFFFFFu);
    EXPECT_EQ(size, 1u);

    m.Fill(0xFFFFF000, 0xAA, 0x1000);
    ASSERT_TRUE(m.Find(0, start, size));
    EXPECT_EQ(start, 0xFFFFF000u);
    EXPECT_EQ(size, 0x1000u);
    // A bounded search cuts the run at its end.
    ASSERT_TRUE(m.Find(0xFFFFF800, 0xFFFFF80F, start, size));
    EXPECT_EQ(start, 0xFFFFF800u);
    EXPECT_EQ(size, 0x10u);
    EXPECT_FALSE(m.Find(0, 0xFFFFEFFF, start, size));
}

TEST(MemBufferTest, DenseDataCostsLittleMoreThanItsSize)
{
    const u64 before = ResidentBytes();
    MemBuffer m;
    std::vector<u8> chunk(0x10000, 0x5A);
    // 256 chunks of 64 KiB make 16 MiB, and the limit below allows 24 MiB.
    for (u32 a = 0; a < 0x1000000; a += 0x10000) m.Write(a, chunk.data(), 0x10000);
    const u64 used = ResidentBytes() - before;
    EXPECT_LE(used, 0x1000000u * 3 / 2) << used;
}

TEST(MemBufferTest, SpreadDataCostsBlocksNotPages)
{
    // One byte every 256 KiB touches all 16,384 pages; it must cost blocks,
    // not whole pages (which would be gigabytes).
    const u64 before = ResidentBytes();
    MemBuffer m;
    // The counter has 64 bits because a 32-bit one would wrap to 0 after the last page and the
    // loop would not end.
    for (u64 a = 0; a < (u64{1} << 32); a += 0x40000) {
        const u8 v = static_cast<u8>(a >> 18);
        m.Write(static_cast<u32>(a), &v, 1);
    }
    u32 start = 0;
    u64 size = 0;
    ASSERT_TRUE(m.Find(0x40001, start, size));
    EXPECT_EQ(start, 0x80000u);
    EXPECT_EQ(size, 1u);
    EXPECT_TRUE(m.IsBlank(0x80001, 0xBFFFF));
    const u64 used = ResidentBytes() - before;
    // 160 MiB over 16,384 pages is 10 KiB a page, room for one 4 KiB block and its bookkeeping.
    EXPECT_LE(used, u64{160} << 20) << used;
}

}  // namespace
