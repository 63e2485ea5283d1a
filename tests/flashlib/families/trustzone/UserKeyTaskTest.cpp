/*
 * Runs the tasks that write and verify user keys against a simulated device and checks the frames
 * it receives, the notices raised and the errors returned. A Python script builds key files, the
 * image loads them, and a write then sends a command frame followed by a data frame for a key. The
 * expected key bytes come from one formula that stands both in the script and in a C++ helper, so
 * the two must change together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/trustzone/Task_UserKey_TZ.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;

// Key files of format 2 whose data are `size` bytes of index * 16 + i.
constexpr const char* kKeyFiles = R"PY(
import base64, struct, sys, os, crcmod
crc = crcmod.predefined.mkCrcFun('crc-32-mpeg')
out = sys.argv[1]
for spec in sys.argv[2:]:
    index, size = (int(x) for x in spec.split(':'))
    data = bytes((index * 16 + i) & 0xFF for i in range(size))
    b = b'JXV4' + struct.pack('>I', 2) + bytes(7) + bytes([2]) + struct.pack('>I', size) + data
    b += struct.pack('>I', crc(b))
    t = base64.b64encode(b).decode()
    body = '\n'.join(t[i:i + 64] for i in range(0, len(t), 64))
    open(os.path.join(out, 'k%d.key' % index), 'w').write(
        '-----BEGIN TESSARO KEY-----\n' + body + '\n-----END TESSARO KEY-----\n')
)PY";

// Must yield the same bytes as the script above. KeyData(1, 84) runs from 0x10 to 0x63, since 16 +
// 83 = 99; larger sums wrap to a byte, as the script's mask does.
Bytes KeyData(u32 index, u32 size)
{
    Bytes data(size);
    for (u32 i = 0; i < size; ++i) data[i] = static_cast<u8>(index * 16 + i);
    return data;
}

template <class Fixture>
class UserKeyTest : public Fixture {
protected:
    // Loads keys given as (index, size) through key files.
    void Load(const std::vector<std::pair<u32, u32>>& keys)
    {
        // The script takes its keys as index:size words, so (7, 16) becomes " 7:16" and gives the
        // file k7.key.
        std::string specs;
        for (auto [index, size] : keys) specs += " " + std::to_string(index) + ":" + std::to_string(size);
        folder.Write("keys.py", kKeyFiles);
        RunTool("/usr/bin/python3 " + folder.Path("keys.py") + " " + folder.Root().string() + specs);
        for (auto [index, size] : keys) {
            // A failed ASSERT leaves this helper but not the test that called it, which would then
            // go on with fewer keys.
            ASSERT_EQ(image.LoadUserKey(index, folder.Path("k" + std::to_string(index) + ".key"), 0), 0u);
        }
    }
    std::vector<sim::KindAFrameIn> Commands(u8 code) const
    {
        std::vector<sim::KindAFrameIn> found;
        // A code's frames hold commands and data mixed; dropping the data frames leaves one entry
        // per command sent.
        for (const auto& f : this->FramesOf(code))
            if (!f.data) found.push_back(f);
        return found;
    }
    std::vector<u32> KeyNotices() const
    {
        std::vector<u32> indices;
        for (const auto& n : this->recorder.OfKind(EVENT_INFO_NOTICE)) {
            EXPECT_EQ(n.words[1], AREA_SELECT_USER_KEYS);
            // The notice carries the key index twice, as the first and last of a range of one key.
            EXPECT_EQ(n.words[3], n.words[4]);
            indices.push_back(n.words[3]);
        }
        return indices;
    }
    TempFolder folder;
    HexBuffer image;
};
using UserKeyA = UserKeyTest<TzFixture>;
using UserKeyP = UserKeyTest<TzFixtureP>;

TEST_F(UserKeyA, KeysGoOutInAscendingIndex)
{
    // Loaded out of order on purpose: the order 2, 5, 7 below can then not come from the order of
    // loading.
    Load({{7, 16}, {2, 16}, {5, 16}});
    ASSERT_EQ(Task_WriteUserKey_LYXTZ(image).Run(Session()), 0u);
    std::vector<u8> indices;
    // The index leads the payload as four bytes, high byte first, so byte 3 alone tells these
    // small indices apart.
    for (const auto& f : Commands(0x2A)) indices.push_back(f.payload[3]);
    EXPECT_EQ(indices, (std::vector<u8>{2, 5, 7}));
    EXPECT_EQ(KeyNotices(), (std::vector<u32>{2, 5, 7}));

    // Without this the notices of the write would stand in front of those of the verify.
    recorder.information.clear();
    ASSERT_EQ(Task_VerifyUserKey_LYXTZ(image).Run(Session()), 0u);
    EXPECT_EQ(Commands(0x2B).front().payload, (Bytes{0, 0, 0, 2, 2}));
    EXPECT_EQ(KeyNotices(), (std::vector<u32>{2, 5, 7}));
}

TEST_F(UserKeyA, ProtocolCode40DropsTheFirstFourBytes)
{
    Load({{1, 84}});
    info.protocolCode = 40;
    ASSERT_EQ(Task_WriteUserKey_LYXTZ(image).Run(Session()), 0u);
    const Bytes data = KeyData(1, 84);
    // Frame 0 is the command and frame 1 the data. Of the 84 bytes 80 remain, starting at 0x14.
    EXPECT_EQ(FramesOf(0x2A)[1].payload, Bytes(data.begin() + 4, data.end()));

    info.protocolCode = 44;
    // Empties the log so that index 1 is again the data frame of the latest run.
    device.received.clear();
    ASSERT_EQ(Task_WriteUserKey_LYXTZ(image).Run(Session()), 0u);
    EXPECT_EQ(FramesOf(0x2A)[1].payload, data);
}

TEST_F(UserKeyA, RefusedKeyStopsTheWalk)
{
    Load({{1, 16}, {2, 16}, {3, 16}});
    device.errorStatus[0x2A] = 0xD0;
    // Key 1 passes and key 2 is refused, so key 3 is not sent. Key 2 still has its notice: a
    // notice marks a key that was tried, not one that was stored.
    device.passesBeforeError[0x2A] = 1;
    EXPECT_EQ(Task_WriteUserKey_LYXTZ(image).Run(Session()), qvlerr::DEVICE_PARAMETER);
    EXPECT_EQ(Commands(0x2A).size(), 2u);
    EXPECT_EQ(KeyNotices(), (std::vector<u32>{1, 2}));
}

TEST_F(UserKeyA, KeyShorterThanItsHeaderIsRefused)
{
    // Three bytes cannot give up the four that protocol code 40 drops, and the task must find this
    // out before it sends anything.
    Load({{1, 3}});
    info.protocolCode = 40;
    EXPECT_EQ(Task_WriteUserKey_LYXTZ(image).Run(Session()), qvlerr::OPTION_FORMAT);
    EXPECT_TRUE(FramesOf(0x2A).empty());
}

TEST_F(UserKeyP, WrappedKeyCarriesItsKeySize)
{
    // Key 4 goes out before key 5 is refused for its 51 bytes, so lengths are checked key by key
    // during the walk and an error can leave earlier keys written.
    Load({{4, 84}, {5, 51}});
    EXPECT_EQ(Task_WriteUserKey_ORVPZ(image).Run(Session()), qvlerr::OPTION_FORMAT);
    const auto commands = Commands(0x2A);
    ASSERT_EQ(commands.size(), 1u);
    // The payload is the index 4, the byte 2 and then the key size 32 in two bytes. The size
    // differs from the 84 data bytes, which follow whole.
    EXPECT_EQ(commands[0].payload, (Bytes{0, 0, 0, 4, 2, 0, 32}));
    EXPECT_EQ(FramesOf(0x2A)[1].payload, KeyData(4, 84));
}

}  // namespace
