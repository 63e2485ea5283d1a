/*
 * Runs SecureFactoryFile::Check over small files that a Python script builds from the two format
 * versions, some valid and others broken in one place. The script writes them into a temporary
 * folder, then each is read back and checked for the returned code, the message left with the last
 * result and the version reported. Version 1 has a fixed header before its records, while version
 * 2 also carries a part of variable length.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/core/Result.h"
#include "image/SecureFactoryFile.h"
#include "TempFolder.h"
#include "ToolRunner.h"

namespace {

// Secure-factory files, built from their layout by python's struct.
constexpr const char* kFactoryScript = R"PY(
import struct, sys, os
out = sys.argv[1]
def put(name, b):
    open(os.path.join(out, name), 'wb').write(b)
def v1(records=b'', area=None):
    area = len(records) if area is None else area
    return b'sfpr' + struct.pack('>I', 0x10000) + bytes(260) + struct.pack('>I', area) + records
def v2(var=b'', records=b'', L=None, area=None):
    L = len(var) if L is None else L
    area = len(records) if area is None else area
    return (b'sfpr' + struct.pack('>I', 0x20000) + bytes(84) + bytes(60) + struct.pack('>I', L) + var
            + bytes(28) + struct.pack('>I', area) + records)
rec = bytes([0x21]) + (2).to_bytes(3, 'big') + bytes(8)
put('magic_only.bin', b'sfpr')
put('v1_empty.bin', v1())
put('v1_records.bin', v1(rec + bytes([5, 0, 0, 0])))
put('v1_short_record.bin', v1(bytes([1, 0, 0, 1]) + bytes(3)))
put('v1_short_head.bin', v1(rec + bytes([1, 0])))
put('v1_area_length.bin', v1(rec, area=len(rec) + 4))
put('v1_cut_header.bin', v1()[:200])
put('v2_ok.bin', v2(b'xyz', rec))
put('v2_var_past_end.bin', v2(b'xyz', rec, L=0x1000))
put('v2_var_wraps.bin', v2(b'', rec, L=0xFFFFFFF0))
put('v2_cut_before_length.bin', v2()[:150])
put('version3.bin', b'sfpr' + struct.pack('>I', 0x30000) + bytes(300))
put('foreign.bin', b'sfpq' + bytes(300))
)PY";

// A record is a type byte, a 3-byte big-endian count of 4-byte words and the data, so a count of 2
// is followed by 8 bytes. In v1_short_record.bin a count of 1 promises 4 bytes but 3 follow. In
// v2_var_wraps.bin the variable part starts at offset 156, and adding 0xFFFFFFF0 in 32 bits would
// wrap to 140, back inside the file.
TEST(SecureFactoryFileTest, ChecksTheLayout)
{
    TempFolder folder;
    folder.Write("factory.py", kFactoryScript);
    // The folder is the script's first argument. RunTool waits for the script to end, so the files
    // exist before the loop reads them.
    RunTool("/usr/bin/python3 " + folder.Path("factory.py") + " " + folder.Root().string());
    struct Case {
        const char* name;
        u32 code;
        const char* detail;
        u32 version;
    } cases[] = {
        {"magic_only.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v1_empty.bin", 0, "", SecureFactoryFile::VERSION_1},
        {"v1_records.bin", 0, "", SecureFactoryFile::VERSION_1},
        {"v1_short_record.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v1_short_head.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v1_area_length.bin", qvlerr::FILE_CORRUPTED, "TLV length error", 0},
        {"v1_cut_header.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v2_ok.bin", 0, "", SecureFactoryFile::VERSION_2},
        {"v2_var_past_end.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v2_var_wraps.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"v2_cut_before_length.bin", qvlerr::FILE_CORRUPTED, "Not enough data", 0},
        {"version3.bin", qvlerr::FILE_TYPE_NOT_SUPPORTED, "Unsupported Format Version", 0},
        {"foreign.bin", qvlerr::FILE_TYPE_NOT_SUPPORTED, "", 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = folder.Read(c.name);
        // Reset for each case, as a refused file is expected to leave the version at 0.
        u32 version = 0;
        EXPECT_EQ(SecureFactoryFile::Check(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), version), c.code)
            << c.name;
        // The message must be replaced on success too: v1_empty.bin comes right after a case that
        // left "Not enough data" and expects an empty one.
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
    // Checks the fixture itself: 4 bytes of magic, 4 of version, 260 of header and 4 of area
    // length make 272.
    EXPECT_EQ(folder.Read("v1_empty.bin").size(), 272u);
}

}  // namespace
