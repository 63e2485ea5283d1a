#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/ReportLine.h"
#include "flashlib/image/ToolRunner.h"
#include "sim/FlashBytes.h"

// Judges a programming job by tools nobody here wrote: srec_cat says what the
// flash must hold after the input file is programmed, python's crcmod what its
// CRC-32/MPEG-2 (the CRC-32 kind of the checksum report) must be.
class ProgrammingJobOracle {
public:
    ProgrammingJobOracle(const TempFolder& folder, std::string input) : folder_(folder), input_(std::move(input)) {}

    // The input over [start, end] as srec_cat lays it out, blank as 0xFF.
    std::string Expected(u32 start, u32 end) const
    {
        const std::string size = std::to_string(u64{end} - start + 1);
        RunTool("srec_cat " + input_ + " -intel -offset -" + std::to_string(start) + " -crop 0 " + size +
                " -fill 0xFF 0 " + size + " -o " + folder_.Path("cut.bin") + " -binary");
        return folder_.Read("cut.bin");
    }

    std::string Crc(u32 start, u32 end) const
    {
        Expected(start, end);
        std::string text = RunTool("/usr/bin/python3 -c \"import sys,crcmod.predefined as p;print('%08X' % p.mkCrcFun("
                                   "'crc-32-mpeg')(open(sys.argv[1],'rb').read()))\" " + folder_.Path("cut.bin"));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // A simulator's flash over [start, end], unprogrammed bytes as 0xFF.
    static std::string Dump(const std::map<u32, u8>& memory, u32 start, u32 end)
    {
        return sim::FlashBytes(memory, start, end);
    }

    // The report lines under one heading, up to the next heading.
    static std::vector<std::string> ReportSection(const CallbackRecorder& recorder, const std::string& heading)
    {
        std::vector<std::string> lines;
        bool in = false;
        for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) {
            if (m.text == heading) {
                in = true;
            } else if (in && !m.text.empty() && m.text.back() == ':') {
                break;
            } else if (in && !m.text.empty()) {
                lines.push_back(m.text);
            }
        }
        return lines;
    }

    // Every "Device checksum" and "File checksum" line ("start - end: sum")
    // holds crcmod's sum of the expected bytes; each section has `lines` lines.
    void ExpectReportedChecksums(const CallbackRecorder& recorder, size_t lines) const
    {
        for (const char* heading : {"Device checksum:", "File checksum:"}) {
            const auto section = ReportSection(recorder, heading);
            ASSERT_EQ(section.size(), lines) << heading;
            for (const std::string& text : section) {
                const auto fields = RangeAndSum(text, 8);
                ASSERT_EQ(fields.size(), 3u) << text;
                const u32 start = static_cast<u32>(std::stoul(fields[0], nullptr, 16));
                const u32 end = static_cast<u32>(std::stoul(fields[1], nullptr, 16));
                EXPECT_EQ(fields[2], Crc(start, end)) << heading << " " << text;
            }
        }
    }


private:
    const TempFolder& folder_;
    std::string input_;
};
