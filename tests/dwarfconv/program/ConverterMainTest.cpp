#include "program/ConverterMain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dwarfconv/support/ElfBuilder.h"
#include "dwarfconv/support/Growth.h"
#include "dwarfconv/support/LocationLists.h"
#include "dwarfconv/support/ScaleImages.h"
#include "fakes/AccessLists.h"
#include "fakes/FailingAllocations.h"

namespace dwc {
namespace {

namespace fs = std::filesystem;

class ConverterMainTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("dwc_main_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        input = (folder / "in.elf").string();
        output = (folder / "out.elf").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the program with the arguments after its name; returns its status.
    // With failing, the program's failing-th allocation fails (allocationFailed
    // tells whether the run made that many).
    int run(std::vector<std::string> arguments, long failing = 0)
    {
        arguments.insert(arguments.begin(), "tessaro_cc_converter");
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        ::test::failAllocation(failing);
        const int status = runConverter(int(argv.size()), argv.data());
        allocationFailed = ::test::stopFailingAllocations();
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
        return status;
    }

    void writeInput(const std::vector<uint8_t>& bytes)
    {
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    static std::vector<uint8_t> smallElf()
    {
        test::ElfBuilder b;
        b.machine = 42;
        test::TestSection code;
        code.name = "P";
        code.flags = 6;
        code.data = {1, 2, 3, 4};
        b.add(code);
        return b.build();
    }

    // The bytes of the section of that name in file; none when it has none.
    static std::vector<uint8_t> sectionBytes(const std::vector<uint8_t>& file, const std::string& name)
    {
        const test::ElfBuilder b;
        for (int i = 1; i < b.get16(file, 48); ++i)
            if (b.sectionName(file, i) == name) {
                const auto at = file.begin() + b.sectionField(file, i, 4);
                return std::vector<uint8_t>(at, at + b.sectionField(file, i, 5));
            }
        return {};
    }

    // What a run of the program on the image costs: processor seconds (the
    // least of runs) or bytes asked for.
    double secondsToConvert(const std::vector<uint8_t>& image, int runs = 1)
    {
        writeInput(image);
        int status = 0;
        const double seconds = test::processorSeconds([&] { status = run({input, output}); }, runs);
        EXPECT_EQ(status, 0) << printed;
        return seconds;
    }
    double bytesToConvert(const std::vector<uint8_t>& image)
    {
        writeInput(image);
        const size_t before = ::test::allocatedBytes();
        EXPECT_EQ(run({input, output}), 0) << printed;
        return double(::test::allocatedBytes() - before);
    }

    // Starts the program as a process of its own, with no objcopy on its
    // path and its output to printedTo; -1 when it cannot be started.
    static pid_t start(std::vector<std::string> arguments, const char* printedTo)
    {
        arguments.insert(arguments.begin(), DWC_CONVERTER_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string path = "PATH=/nonexistent";
        char* environment[] = {path.data(), nullptr};
        posix_spawn_file_actions_t printing;
        posix_spawn_file_actions_init(&printing);
        posix_spawn_file_actions_addopen(&printing, STDOUT_FILENO, printedTo, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = -1;
        const int started = posix_spawn(&child, argv[0], &printing, nullptr, argv.data(), environment);
        posix_spawn_file_actions_destroy(&printing);
        return started == 0 ? child : -1;
    }

    // Whether a process has a file mapped (its mappings name the file).
    static bool holdsMapped(pid_t process, const std::string& path)
    {
        std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
                return true;
        return false;
    }

    std::vector<uint8_t> outputBytes() const
    {
        std::ifstream in(output, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The folder's names in order, each followed by a space.
    std::string files() const
    {
        std::set<std::string> sorted;
        for (const auto& entry : fs::directory_iterator(folder)) sorted.insert(entry.path().filename().string());
        std::string names;
        for (const std::string& name : sorted) names += name + " ";
        return names;
    }

    fs::path folder;
    std::string input, output, printed;
    bool allocationFailed = false;
};

TEST_F(ConverterMainTest, ArgumentCountsOtherThanTwoToFourPrintTheBanner)
{
    const std::string banner =
        "\nDWARF converter tool v2.5.4\n"
        "This tool modifies DWARF debug information generated by Tessaro proprietary\n"
        "toolchains to enable debugging with the GNU debugger (GDB).\n\n"
        "Usage tessaro_cc_converter <inputfile> <outputfile> [-dsp_section=<section1>,<section2>,...<sectionn> "
        "[-rom=<rom1>=<ram1>,<rom2>=<ram2>,...<romn>=<ramn>]]\n";
    EXPECT_EQ(run({}), -1);
    EXPECT_EQ(printed, banner);
    EXPECT_EQ(run({"a"}), -1);
    EXPECT_EQ(run({"a", "b", "c", "d", "e"}), -1);
    EXPECT_EQ(printed, banner);
}

TEST_F(ConverterMainTest, TwoArgumentsConvertAndSave)
{
    writeInput(smallElf());
    EXPECT_EQ(run({input, output}), 0);
    EXPECT_EQ(printed, "Loading input file " + input + "\nParsing the ELF input file.....\n"
                       "Converting the DWARF information....\nConstructing the output ELF image....\n"
                       "Saving the ELF output file " + output + "\n");
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(files(), "in.elf out.elf ") << "no temporary left";
}

TEST_F(ConverterMainTest, InputsThatCannotBeReadOrParsed)
{
    struct Case {
        const char* title;
        std::vector<uint8_t> bytes;
        bool create;
        std::string printed;
    } cases[] = {
        {"missing", {}, false, "Error in opening file\nInput File Error \n"},
        {"empty", {}, true, "Input File Error \n"},
        {"not ELF32", std::vector<uint8_t>(60, 0), true,
         "Parsing the ELF input file.....\nIllegal endian-type\nError in parsing the elf-file.....\n"},
        {"cut", [] { auto b = smallElf(); b.resize(b.size() - 1); return b; }(), true,
         "Parsing the ELF input file.....\nError, the section header table lies outside the file\n"
         "Error in parsing the elf-file.....\n"},
    };
    for (const Case& c : cases) {
        fs::remove(input);
        if (c.create) writeInput(c.bytes);
        EXPECT_EQ(run({input, output}), -1) << c.title;
        EXPECT_EQ(printed, "Loading input file " + input + "\n" + c.printed) << c.title;
        EXPECT_FALSE(fs::exists(output)) << c.title;
    }
}

TEST_F(ConverterMainTest, AnOutputImageThatCannotBeBuiltIsNotWritten)
{
    // Address ranges point into a .debug_info that the image lacks, so
    // nothing converts them.
    test::ElfBuilder b;
    b.machine = 42;
    test::TestSection ranges;
    ranges.name = ".debug_aranges";
    ranges.data.assign(16, 0);
    b.add(ranges);
    writeInput(b.build());
    EXPECT_EQ(run({input, output}), -1);
    EXPECT_EQ(printed, "Loading input file " + input + "\nParsing the ELF input file.....\n"
                       "Converting the DWARF information....\nConstructing the output ELF image....\n"
                       "Error while constructing output ELF image.....\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(ConverterMainTest, RefusedLocationListsEndTheRunWithNothingWritten)
{
    // An entry whose length leaves .debug_loc with an ending pair behind it
    // ends the run with 1; a PYK entry whose registers grow it past 0xFFFF
    // bytes is refused like any other conversion.
    struct Case {
        const char* what;
        uint16_t machine;
        test::Bytes loc;
        int status;
        std::string printed;
    } cases[] = {
        {"past its list", 173, test::entryPastItsList(), 1, "Error allocating memory!\n"},
        {"grown too long", 197, test::joined({test::locationEntry(0, 4, test::Bytes(32768, 0x50), 2), test::endingPair()}),
         -1,
         "Error, the location list entry at offset 0x0 of .debug_loc grows to 65536 bytes of expression with the "
         "debugger's register numbers, more than its 2-byte length holds\n"
         "Error in converting the dwarf information.....\n"},
    };
    for (const Case& c : cases) {
        test::ElfBuilder b;
        b.machine = c.machine;
        test::addUnitNamingLists(b, "Tessaro ORVC V3.08.00", {0}, c.loc);
        writeInput(b.build());
        EXPECT_EQ(run({input, output}), c.status) << c.what;
        const std::string converting = "Converting the DWARF information....\n";
        ASSERT_NE(printed.find(converting), std::string::npos) << c.what;
        EXPECT_EQ(printed.substr(printed.find(converting) + converting.size()), c.printed) << c.what;
        EXPECT_FALSE(fs::exists(output)) << c.what;
    }
}

TEST_F(ConverterMainTest, MemoryThatRunsShortEndsTheRunWithNothingWritten)
{
    // Every allocation of a run fails in turn, those of the units' node
    // stores (one of a dozen nodes grows past its first chunks) and of the
    // sections' reading among them: each run ends with a message and -1,
    // and no file is left.
    const test::Bytes images[] = {test::scale::unitsImage(3), test::scale::clonesImage(8, 12)};
    for (const test::Bytes& image : images) {
        writeInput(image);
        long failures = 0;
        for (long n = 1;; ++n) {
            const int status = run({input, output}, n);
            if (!allocationFailed) {
                EXPECT_EQ(status, 0) << printed;
                fs::remove(output);
                break;
            }
            ++failures;
            ASSERT_EQ(status, -1) << n << "\n" << printed;
            // Where the input is read into memory, its buffer's failure is
            // the input's.
            const bool ranShort = printed.ends_with("Error, the converter ran out of memory\n") ||
                                  printed.ends_with("Failed to allocate buffer for original file\nInput File Error \n");
            EXPECT_TRUE(ranShort) << n << "\n" << printed;
            ASSERT_EQ(files(), "in.elf ") << n;
        }
        EXPECT_GT(failures, 100);
    }
}

TEST_F(ConverterMainTest, ASectionNameTableOfZerosAndOneLongNameCostsNoMoreThanItsBytes)
{
    // Besides the input and the rebuilt name table, a run asks for little.
    const std::vector<uint8_t> image = test::scale::zeroNamesImage(1 << 21);
    writeInput(image);
    const size_t before = ::test::allocatedBytes();
    ASSERT_EQ(run({input, output}), 0) << printed;
    EXPECT_LT(::test::allocatedBytes() - before, 3 * image.size());
    const test::ElfBuilder b;
    const std::vector<uint8_t> written = outputBytes();
    EXPECT_EQ(b.sectionName(written, 1), test::scale::LONG_SECTION_NAME);
    EXPECT_EQ(b.sectionField(written, 2, 5), b.sectionField(image, 2, 5) + 25);
}

TEST_F(ConverterMainTest, HeadersOverOneCodeRegionShareItsPadding)
{
    // Big-endian code that ends off a word boundary, under 1 and under 64
    // headers: it is written with its padding, and the headers cost the run
    // no copy of the code.
    constexpr uint32_t SIZE = (1 << 18) + 2;
    size_t asked[2] = {};
    for (const uint32_t headers : {1u, 64u}) {
        writeInput(test::scale::codeHeadersImage(headers, SIZE));
        const size_t before = ::test::allocatedBytes();
        ASSERT_EQ(run({input, output}), 0) << printed;
        asked[headers > 1] = ::test::allocatedBytes() - before;
        test::ElfBuilder b;
        b.bigEndian = true;
        const std::vector<uint8_t> written = outputBytes();
        const uint32_t at = b.sectionField(written, 1, 4);
        ASSERT_EQ(b.sectionField(written, 1, 5), SIZE + 2);
        ASSERT_LE(at + SIZE + 2, written.size());
        std::vector<uint8_t> expected(SIZE, 0xC3);
        expected.resize(SIZE + 2, 0);
        EXPECT_EQ(std::vector<uint8_t>(written.begin() + at, written.begin() + at + SIZE + 2), expected) << headers;
    }
    EXPECT_LT(asked[1] - asked[0], SIZE) << asked[0] << " " << asked[1];
}

TEST_F(ConverterMainTest, AnOutputThatCannotBeWrittenFailsAndLeavesNothing)
{
    writeInput(smallElf());
    const std::string into = (folder / "missing" / "out.elf").string();
    EXPECT_EQ(run({input, into}), -1);
    EXPECT_NE(printed.find("Error in writing the ELF output file " + into + "\n"), std::string::npos);
    // A folder in the output's place is not replaced, and no part is left.
    fs::create_directory(output);
    EXPECT_EQ(run({input, output}), -1);
    EXPECT_TRUE(fs::is_directory(output));
    EXPECT_EQ(files(), "in.elf out.elf ") << "no temporary left";
}

TEST_F(ConverterMainTest, AnExistingOutputIsReplacedWhole)
{
    writeInput(smallElf());
    std::ofstream(output) << "an older output that is much longer than the new one will be, surely";
    ASSERT_EQ(run({input, output}), 0);
    const std::vector<uint8_t> written = outputBytes();
    EXPECT_EQ(written[0], 0x7F);
    EXPECT_EQ(written[1], 'E');
    EXPECT_EQ(files(), "in.elf out.elf ") << "no temporary left";
}

// An output replaced whole keeps what writing it in place would have kept:
// its permission bits, its access list and, for a privileged run, its owner
// and group; never its set-id bits. A new one gets what creating it does,
// 0666 less the process's mask.
TEST_F(ConverterMainTest, AnOutputKeepsItsAccess)
{
    writeInput(smallElf());
    struct Case {
        const char* name;
        mode_t mode;         // of an older output; 0 for none
        const char* list;    // its access list, or nullptr
        bool givenAway;      // to a user and group the process is not
        mode_t expected;
    };
    const Case cases[] = {
        {"private", 0600, nullptr, false, 0600},
        {"read by its group", 0640, nullptr, false, 0640},
        {"another user's", 0606, nullptr, true, 0606},
        {"set-id", 06755, nullptr, false, 0755},
        {"with an access list", 0600, ::test::kListWithAUser, false, 0660},
        {"new", 0, nullptr, false, 0664},
    };
    const mode_t mask = ::umask(002);
    for (const Case& c : cases) {
        fs::remove(output);
        if (c.mode != 0) {
            std::ofstream(output) << "older";
            ASSERT_EQ(::chmod(output.c_str(), c.mode), 0) << c.name;
            // Only a privileged process gives a file away.
            if (c.givenAway && ::chown(output.c_str(), 4321, 4322) != 0) continue;
            if (c.list != nullptr && !::test::SetAccessList(output, c.list)) continue;  // no lists here
        }
        struct stat before {};
        ::stat(output.c_str(), &before);
        const std::string list = ::test::AccessList(output);
        EXPECT_EQ(run({input, output}), 0) << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(output.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode & 07777, c.expected) << c.name;
        if (c.mode != 0) {
            EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
            EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
            EXPECT_EQ(::test::AccessList(output), list) << c.name;
        }
        EXPECT_EQ(files(), "in.elf out.elf ") << c.name;
    }
    ::umask(mask);
}

// An output that is no regular file takes the bytes where it is, as writing
// it in place would: a pipe's reader gets the image, a device stays one.
TEST_F(ConverterMainTest, AnOutputThatIsNoFileTakesTheBytesWhereItIs)
{
    writeInput(smallElf());
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(run({input, output}), 0);
    std::vector<uint8_t> got(65536);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    ASSERT_GT(n, 4);
    EXPECT_EQ(got[0], 0x7F);
    EXPECT_EQ(got[1], 'E');
    EXPECT_TRUE(fs::is_fifo(output));

    const std::string device = (folder / "null").string();
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "only a privileged process makes a device";
    }
    EXPECT_EQ(run({input, device}), 0);
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, makedev(1, 3));
    EXPECT_EQ(files(), "in.elf null out.elf ") << "no temporary left";
}

TEST_F(ConverterMainTest, RejectedDspOptionsPrintTheirUsageAfterTheOutputIsWritten)
{
    writeInput(smallElf());
    const std::string shortUsage =
        "Usage tessaro_cc_converter <inputfile> <outputfile> [-dsp_section=<section1>,<section2>,...<sectionn>]\n";
    for (const char* option : {"-dsp_section", "-DSP_SECTION=a"}) {
        fs::remove(output);
        EXPECT_EQ(run({input, output, option}), -1);
        EXPECT_TRUE(fs::exists(output));
        ASSERT_GE(printed.size(), shortUsage.size());
        EXPECT_EQ(printed.substr(printed.size() - shortUsage.size()), shortUsage);
    }
    for (const char* rom : {"-rom=R1", "-rom==M1"}) {
        EXPECT_EQ(run({input, output, "-dsp_section=a", rom}), -1);
        EXPECT_NE(printed.find("Usage tessaro_cc_converter <inputfile> <outputfile> [-dsp_section=<section1>,"
                               "<section2>,...<sectionn> [-rom="),
                  std::string::npos)
            << rom;
    }
}

TEST_F(ConverterMainTest, ADspRequestThatNamesNoSectionRunsNoToolAndRereadsTheOutput)
{
    writeInput(smallElf());
    EXPECT_EQ(run({input, output, "-dsp_section=a,b", "-rom=R=a"}), 0);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(printed.find("objcopy"), std::string::npos);
    const std::string reread = "Saving the ELF output file " + output + "\nParsing the ELF input file.....\n" +
                               "Saving the ELF output file " + output + "\n";
    EXPECT_NE(printed.find(reread), std::string::npos) << printed;
}

TEST_F(ConverterMainTest, UnitsThatNameOneLongProducerOrItsSuffixesCostWhatTheImageDoes)
{
    // Units whose DW_AT_producer names one long .debug_str string, at one
    // offset or at suffixes of it: the string is neither copied for each
    // unit nor looked through for each, and .debug_info is written as it is.
    for (const bool suffixes : {false, true}) {
        const auto bytes = [&](uint32_t units) { return bytesToConvert(test::scale::sharedProducerImage(units, suffixes)); };
        const auto seconds = [&](uint32_t units) {
            return secondsToConvert(test::scale::sharedProducerImage(units, suffixes));
        };
        EXPECT_TRUE(test::growsWithTheInput(bytes, 1000, test::BYTES_FLOOR)) << suffixes;
        EXPECT_TRUE(test::growsWithTheInput(seconds, 1000, test::TIME_FLOOR)) << suffixes;
        // The last run's.
        const std::vector<uint8_t> image = test::scale::sharedProducerImage(4000, suffixes);
        EXPECT_TRUE(sectionBytes(outputBytes(), ".debug_info") == sectionBytes(image, ".debug_info")) << suffixes;
    }
    // An ORV image is the maker's when every unit's producer names
    // "Tessaro": a unit that names the suffix behind its "T" is not.
    std::vector<uint8_t> image = test::scale::sharedProducerImage(8, true);
    image[0x12] = 173;  // e_machine
    writeInput(image);
    EXPECT_EQ(run({input, output}), 0) << printed;
    const std::string producer = test::scale::sharedProducer(8);
    const test::ElfBuilder b;
    const uint32_t info = b.sectionField(image, 2, 4), unit = 5 * 16;
    test::scale::set32(image, info + unit + 12, uint32_t(1 + producer.size() - 6));
    writeInput(image);
    EXPECT_EQ(run({input, output}), -1);
    EXPECT_NE(printed.find("Error, the producer of the compile unit at 0x50 of .debug_info names no \"Tessaro\""),
              std::string::npos)
        << printed;
}

TEST_F(ConverterMainTest, NamelessVariablesOfOneStructureGiveItOneLinkageNameAtACostThatGrowsWithThem)
{
    // Variables of one structure at one symbol: the structure takes the
    // symbol's name once, so that .debug_info grows by one name.
    const auto linked = [&](uint32_t variables) { return bytesToConvert(test::scale::linkedStructureImage(variables)); };
    EXPECT_TRUE(test::growsWithTheInput(linked, 250, test::BYTES_FLOOR));
    const std::vector<uint8_t> image = test::scale::linkedStructureImage(1000);  // the last run's
    EXPECT_EQ(sectionBytes(outputBytes(), ".debug_info").size(), sectionBytes(image, ".debug_info").size() + 4001);
    // The structure's long name is that of the symbol after its "_": nothing
    // is added, and the names are not compared again for each variable.
    const auto underscored = [&](uint32_t variables) {
        return secondsToConvert(test::scale::underscoreStructureImage(variables));
    };
    EXPECT_TRUE(test::growsWithTheInput(underscored, 8000, test::TIME_FLOOR));
    EXPECT_TRUE(sectionBytes(outputBytes(), ".debug_info") ==
                sectionBytes(test::scale::underscoreStructureImage(32000), ".debug_info"));
    // Variables whose one chain of pointer types leads to the structure: the
    // chain is followed once, and the first variable's symbol names it.
    const auto chained = [&](uint32_t variables) {
        return secondsToConvert(test::scale::typeChainImage(variables, variables));
    };
    EXPECT_TRUE(test::growsWithTheInput(chained, 2000, test::TIME_FLOOR));
    const std::vector<uint8_t> written = outputBytes();
    const std::vector<uint8_t> before = sectionBytes(test::scale::typeChainImage(8000, 8000), ".debug_info"),
                               after = sectionBytes(written, ".debug_info");
    ASSERT_EQ(after.size(), before.size() + 4);
    // Behind the unit's header and DIE, the structure's code, name and size.
    const auto name = after.begin() + 11 + 1 + 1 + 4 + 1;
    EXPECT_EQ(std::string(name, name + 4), std::string("sym\0", 4));
}

TEST_F(ConverterMainTest, DeclarationsOfManyValuesWithoutBytesCostWhatTheirDiesHold)
{
    // DIEs of declarations that hold as many values without bytes in the DIE
    // (DW_FORM_flag_present, DW_FORM_implicit_const) as there are DIEs: a
    // look at one value, a walk over a DIE, the declaration a rewrite gives
    // a DIE and the plans of units whose tables take turns cost what the
    // DIEs' bytes do, not their declaration's length for each.
    constexpr uint32_t LARGE = 8000;
    // "sym<k>" and its zero for each variable or structure.
    size_t names = 0;
    for (uint32_t k = 0; k < LARGE; ++k) names += 4 + std::to_string(k).size();
    struct Family {
        const char* name;
        test::Bytes (*make)(uint32_t);
        size_t grown;  // the bytes .debug_info gains at LARGE
    } families[] = {
        {"named variables", test::scale::flagAttributesImage, names},
        {"nameless variables", test::scale::flagNamelessVariablesImage, names},
        // A copy of the member after each variable: its code, name and
        // location.
        {"union members", test::scale::flagUnionMembersImage, LARGE * 9},
        {"kept unit", test::scale::flagKeptUnitImage, 0},
        // DW_AT_ranges in each unit DIE.
        {"tables taking turns", test::scale::flagTablesTakingTurnsImage, LARGE * 4},
    };
    for (const Family& family : families) {
        const auto seconds = [&](uint32_t count) { return secondsToConvert(family.make(count), 3); };
        EXPECT_TRUE(test::growsWithTheInput(seconds, LARGE / 4, test::TIME_FLOOR)) << family.name;
        EXPECT_EQ(sectionBytes(outputBytes(), ".debug_info").size(),
                  sectionBytes(family.make(LARGE), ".debug_info").size() + family.grown)
            << family.name;
    }
    // A named variable's DIE takes a declaration of its values and
    // DW_AT_MIPS_linkage_name, appended to the table, and its symbol's name.
    const std::vector<uint8_t> image = test::scale::flagAttributesImage(LARGE);
    writeInput(image);
    ASSERT_EQ(run({input, output}), 0) << printed;
    const std::vector<uint8_t> abbrev = sectionBytes(outputBytes(), ".debug_abbrev");
    std::vector<uint8_t> declared = sectionBytes(image, ".debug_abbrev");
    declared.pop_back();  // the table's end
    const size_t second = 5;  // behind the unit's declaration
    std::vector<uint8_t> added(declared.begin() + second, declared.end() - 2);
    added[0] = 3;
    added.insert(added.end(), {0x87, 0x40, 0x08, 0, 0, 0});
    declared.insert(declared.end(), added.begin(), added.end());
    EXPECT_TRUE(abbrev == declared);
    const std::vector<uint8_t> info = sectionBytes(outputBytes(), ".debug_info");
    const uint8_t first[] = {3, 'v', 0, 5, 0x03, 0x00, 0x10, 0, 0, 's', 'y', 'm', '0', 0, 3};
    ASSERT_GT(info.size(), 12 + sizeof first);
    EXPECT_TRUE(std::equal(first, first + sizeof first, info.begin() + 12));
}

TEST_F(ConverterMainTest, ShapesThatAnUnkeyedHashWouldPileUpCostNoMoreThanOthers)
{
    // Declarations of distinct shapes that an unkeyed FNV-1a of their values
    // gives one hash: the unit DIE's new declaration, looked for among them,
    // is appended as the table's last, and the search costs no look at every
    // shape for each shape.
    // Past 4,096 codes a table finds codes through a tree: the small run is
    // taken as at least a bench image's.
    const auto seconds = [&](uint32_t count) {
        return secondsToConvert(test::scale::collidingShapesImage(count), 3);
    };
    EXPECT_TRUE(test::growsWithTheInput(seconds, 4000, test::TIME_FLOOR));
    const std::vector<uint8_t> image = test::scale::collidingShapesImage(16000);  // the last run's
    std::vector<uint8_t> declared = sectionBytes(image, ".debug_abbrev");
    declared.pop_back();
    test::scale::uleb(declared, 16002);
    declared.insert(declared.end(), {0x11, 0, 0x13, 0x05, 0x55, 0x06, 0, 0, 0});
    EXPECT_TRUE(sectionBytes(outputBytes(), ".debug_abbrev") == declared);
    // The DIE's code takes a byte more, and the list's offset 4.
    EXPECT_EQ(sectionBytes(outputBytes(), ".debug_info").size(), sectionBytes(image, ".debug_info").size() + 5);
}

// Whether the sanitizers run in the process: they take memory of their own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DWC_SANITIZED_MEMORY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(DWC_SANITIZED_MEMORY)
#define DWC_SANITIZED_MEMORY 1
#endif

TEST_F(ConverterMainTest, ManyUnitsOfOneDieEachPeakUnderEightTimesTheirInputAnd64MiBAtAnyCount)
{
#ifdef DWC_SANITIZED_MEMORY
    GTEST_SKIP() << "the sanitizers' memory is not the program's";
#else
    // Units of a unit DIE each, 100,000 and 400,000 of them (3 to 40 MB):
    // units that name one producer, of DWARF 2 or of DWARF 5, which is
    // written as it is; units that name range lists, rewritten for a DSP
    // split whose objcopy cannot be started; and units that each gain
    // DW_AT_ranges from their .debug_aranges set, over one table or each over
    // a table and a line program of its own. The program
    // runs as a process of its own, whose peak resident memory counts, and
    // the images are made by a child of their own, so that they do not count
    // in this process's. Each run peaks under the bound, and the peak grows
    // by less than 8 bytes for each byte more of input: what a unit keeps
    // costs about its bytes, so the bound holds at every larger count too.
    struct Family {
        const char* name;
        std::vector<uint8_t> (*make)(uint32_t units);
        std::vector<std::string> options;
        int status;
    } families[] = {
        {"one producer", [](uint32_t units) { return test::scale::sharedProducerImage(units, false); }, {}, 0},
        {"kept as they are", [](uint32_t units) { return test::scale::sharedProducerImage(units, false, true); }, {}, 0},
        {"range lists", [](uint32_t units) { return test::scale::unitRangeListsImage(units); },
         {std::string("-dsp_section=") + test::scale::KEEP_NAMES_DSP_SECTION}, 255},
        {"gaining ranges over one table", [](uint32_t units) { return test::scale::sharedTableImage(1, units); }, {},
         0},
        {"gaining ranges, each with its own table and line program",
         [](uint32_t units) { return test::scale::unitsImage(units); }, {}, 0},
    };
    for (const Family& family : families) {
        double size[2] = {}, peak[2] = {};
        for (const int k : {0, 1}) {
            const uint32_t units = k ? 400000 : 100000;
            const pid_t maker = fork();
            ASSERT_GE(maker, 0);
            if (maker == 0) {
                writeInput(family.make(units));
                _exit(0);
            }
            int made = 0;
            ASSERT_EQ(waitpid(maker, &made, 0), maker);
            ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << family.name;
            size[k] = double(fs::file_size(input));
            std::vector<std::string> arguments = {input, output};
            arguments.insert(arguments.end(), family.options.begin(), family.options.end());
            const pid_t child = start(arguments, "/dev/null");
            ASSERT_GT(child, 0) << family.name;
            int status = 0;
            rusage usage{};
            ASSERT_EQ(wait4(child, &status, 0, &usage), child) << family.name;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == family.status) << family.name << " " << status;
            peak[k] = double(usage.ru_maxrss) * 1024;
            EXPECT_LT(peak[k], 8.0 * size[k] + 64.0 * (1 << 20))
                << family.name << ", " << units << " units: " << peak[k] / (1 << 20) << " MiB";
        }
        EXPECT_LT((peak[1] - peak[0]) / (size[1] - size[0]), 8.0)
            << family.name << ": " << peak[0] / (1 << 20) << " MiB, then " << peak[1] / (1 << 20) << " MiB";
    }
#endif
}

// Another program cuts the input short, or writes over it in place, at
// moments spread over a conversion of it: every run ends by itself, with
// the output of the whole input or with a failure that leaves no output
// (one that the change reached after the open says the input changed). A
// cut reaches a mapped input's pages, which then read as zeros, and no run
// ends on a signal.
TEST_F(ConverterMainTest, AnInputCutOrWrittenOverDuringAConversionConvertsWholeOrFailsCleanly)
{
    const std::vector<uint8_t> image = test::scale::typeChainImage(400000);
    writeInput(image);
    ASSERT_EQ(run({input, output}), 0) << printed;
    const std::vector<uint8_t> whole = outputBytes();
    const double seconds = test::processorSeconds([&] { run({input, output}); }, 1);
    const std::string log = (folder / "printed.txt").string();
    struct Change {
        const char* what;
        void (*make)(const std::string& path, size_t size);
    } changes[] = {
        {"cut to a page", [](const std::string& path, size_t) { fs::resize_file(path, 4096); }},
        {"cut to half", [](const std::string& path, size_t size) { fs::resize_file(path, size / 2); }},
        {"written over in place",
         [](const std::string& path, size_t size) {
             const std::vector<char> zeros(size / 2);
             std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
                 .write(zeros.data(), std::streamsize(zeros.size()));
         }},
    };
    constexpr int MOMENTS = 12;
    int told = 0;
    for (const Change& change : changes) {
        for (int moment = 0; moment < MOMENTS; ++moment) {
            SCOPED_TRACE(std::string(change.what) + ", moment " + std::to_string(moment));
            writeInput(image);
            fs::remove(output);
            const pid_t child = start({input, output}, log.c_str());
            ASSERT_GT(child, 0);
            // The moments are counted from when the child holds the input,
            // however late a loaded machine starts it.
            int status = 0;
            bool ended = false;
            for (int look = 0; look < 5000 && !ended && !holdsMapped(child, input); ++look) {
                ended = waitpid(child, &status, WNOHANG) == child;
                ::usleep(1000);
            }
            ::usleep(useconds_t(1e6 * seconds * moment / MOMENTS));
            change.make(input, image.size());
            if (!ended) ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            std::ifstream in(log);
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (WEXITSTATUS(status) == 0) {
                EXPECT_EQ(outputBytes(), whole);
                continue;
            }
            told += said.find("Error, the input file changed while it was converted\n") != std::string::npos;
            EXPECT_EQ(WEXITSTATUS(status), 255) << said;
            EXPECT_FALSE(fs::exists(output));
            EXPECT_EQ(files(), "in.elf printed.txt ");
        }
    }
    // The changes reached some runs while they read the input.
    EXPECT_GT(told, 0);
}

}  // namespace
}  // namespace dwc
