/*
 * Checks how a write, verify or erase request is turned into an ordered list of steps, without an
 * engine, a link or a simulator. The planning functions take a device description, the task
 * family, the image and the wanted area or ranges, and return either steps or a refusal code. Each
 * plan is rendered as one line of text and compared with the expected line, so the order of steps,
 * their ranges and their flags are checked together. The fixture's device and image are the shared
 * starting point, and the tests add options or special areas where they need them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/DeviceInfo.h"
#include "api/core/ApiConstants.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "families/classic/OrvMemoryPlan.h"
#include "families/kilnf/Task_Option_KilnF.h"
#include "image/HexBuffer.h"

namespace {

// Inclusive bounds. With blocks of 0x400 the code flash has four blocks, and with blocks of 0x100
// so has the data flash, so a plan can show whether it takes one block or the whole area.
constexpr u32 CODE = 0x0, CODE_END = 0xFFF;
constexpr u32 DATA = 0x100000, DATA_END = 0x1003FF;
// These 0x40 bytes are exactly one write unit of 64.
constexpr u32 CONFIG = 0x120040, CONFIG_END = 0x12007F;

// A device with 1 KiB code-flash blocks, 256-byte data-flash blocks and a
// configuration area; the image holds one word in each flash and the whole
// configuration area.
class OrvMemoryPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddArea(AREA_CODE_FLASH_1, CODE, CODE_END, 0x400, 4);
        AddArea(AREA_DATA_FLASH_1, DATA, DATA_END, 0x100, 4);
        // The erase unit 0 marks an area that cannot be erased in blocks, so write plans contain
        // no erase step for it.
        AddArea(AREA_CONFIG, CONFIG, CONFIG_END, 0, 64);
        Fill(image);
    }

    static void Fill(HexBuffer& target)
    {
        const u8 word[4] = {1, 2, 3, 4};
        // The word covers 0x10-0x13, well inside the first block. An erase must widen to
        // 0x0-0x3FF, while the write and the read-back stay at 0x10-0x13. The data word does the
        // same at 0x100000, with the block ending at 0x1000FF.
        target.SetData(0x10, 4, word, 0);
        target.SetData(DATA, 4, word, 0);
        const std::vector<u8> config(CONFIG_END - CONFIG + 1, 0x5A);
        target.SetData(CONFIG, static_cast<u32>(config.size()), config.data(), 0);
    }

    void AddArea(u32 type, u32 start, u32 end, u32 erase, u32 write)
    {
        tag_QVL_MemoryAreaInfo a = MemoryInfo::CreateMemoryArea(type, 10);
        a.start = start;
        // The end is inclusive, hence the added 1: 0x0 to 0xFFF gives 0x1000 bytes.
        a.size = end - start + 1;
        a.eraseUnit = erase;
        a.writeUnit = write;
        a.readUnit = write;
        device.memory.AddArea(a);
    }

    OrvTarget Target(OrvFlash flash, bool kilnF2 = false) const { return OrvTarget{device, flash, kilnF2}; }

    static std::string Refusal(u32 code) { return string_Format("refused 0x%X", code); }

    // "Erase 0-3FF; Write 10-13", or "refused 0x..." for a refusal.
    static std::string Show(const OrvPlan& plan)
    {
        // A refusal is shown alone, so a refused plan is compared by its code and not by steps it
        // might hold.
        if (plan.refusal != 0) return Refusal(plan.refusal);
        // Indexed by the step's kind, so the names must stay in the order of those enumerators; a
        // new kind needs a name here.
        static const char* const names[] = {"Erase",       "Write",        "DeviceVerify", "ReadVerify",
                                            "ClearConfig", "WriteOptions", "VerifyOptions"};
        std::string text;
        for (const OrvStep& s : plan.steps) {
            if (!text.empty()) text += "; ";
            text += names[s.kind];
            if (s.idFromImage) text += "(id)";
            if (s.force) text += "(force)";
            // The first range follows a space and later ones a comma, as in "Erase 0-3FF,800-FFF".
            // A step without ranges shows just its name, such as "ClearConfig".
            const char* separator = " ";
            for (const Address& a : s.ranges.GetList()) {
                text += string_Format("%s%X-%X", separator, a.start, a.end);
                separator = ",";
            }
        }
        return text;
    }

    static AddressRange Ranges(std::initializer_list<Address> list)
    {
        AddressRange r;
        for (const Address& a : list) r.AddTail(a);
        return r;
    }

    DeviceInfo device;
    HexBuffer image;
};

TEST_F(OrvMemoryPlanTest, TheDeviceCodeChoosesTheTaskFamily)
{
    // An empty code is valid input and gives the generic family. A leading 0x20 is enough for
    // KilnF, whether the code has one byte or eight.
    EXPECT_EQ(OrvFlashOf({}), OrvFlash::Generic);
    EXPECT_EQ(OrvFlashOf({1, 2, 3, 4}), OrvFlash::Generic);
    EXPECT_EQ(OrvFlashOf({0x20}), OrvFlash::KilnF);
    EXPECT_EQ(OrvFlashOf({0x20, 0x02, 0, 0, 0, 0x22, 0, 0}), OrvFlash::KilnF);
}

TEST_F(OrvMemoryPlanTest, RangeWriteAndVerifyPlans)
{
    const AddressRange code = Ranges({{CODE, CODE_END}});
    // Lets a case show that the steps for code flash, its verify included, are finished before the
    // configuration area is written.
    const AddressRange codeAndConfig = Ranges({{CODE, CODE_END}, {CONFIG, CONFIG_END}});
    // The ranges are narrowed to where the image has data: asking for 0x0-0xFFF writes just
    // 0x10-0x13. A device verify goes the other way and widens to the full block 0x0-0x3FF. A
    // range with no image data, or one that crosses areas, refuses the whole plan.
    struct Case {
        const char* what;
        OrvFlash flash;
        bool kilnF2;
        AddressRange ranges;
        bool write, verify;
        u32 opts;
        std::string plan;
    } cases[] = {
        {"write erases the touched blocks first", OrvFlash::KilnF, false, code, true, false, 0,
         "Erase 0-3FF; Write 10-13"},
        {"either no-erase bit skips the erase", OrvFlash::KilnF, false, code, true, true, 0x20,
         "Write 10-13; ReadVerify 10-13"},
        {"the other no-erase bit", OrvFlash::KilnF, false, code, true, false, 0x40, "Write 10-13"},
        {"device verify compares whole 1 KiB blocks", OrvFlash::KilnF, false, code, false, true, OPT_DEVICE_VERIFY,
         "DeviceVerify 0-3FF"},
        {"KilnF2 devices have no device verify", OrvFlash::KilnF, true, code, false, true, OPT_DEVICE_VERIFY,
         "ReadVerify 10-13"},
        {"generic devices have no device verify", OrvFlash::Generic, false, code, false, true, OPT_DEVICE_VERIFY,
         "ReadVerify 10-13"},
        {"configuration last, never erased, never device-verified", OrvFlash::KilnF, false, codeAndConfig, true,
         true, OPT_DEVICE_VERIFY, "Erase 0-3FF; Write 10-13; DeviceVerify 0-3FF; Write 120040-12007F; ReadVerify "
                                  "120040-12007F"},
        {"the ID code from the image in every read-back", OrvFlash::KilnF, false, codeAndConfig, false, true,
         OPT_ID_FROM_IMAGE, "ReadVerify(id) 10-13; ReadVerify(id) 120040-12007F"},
        {"generic devices write code and data in one go", OrvFlash::Generic, false,
         Ranges({{CODE, CODE_END}, {DATA, DATA_END}}), true, true, 0,
         "Erase 0-3FF,100000-1000FF; Write 10-13,100000-100003; ReadVerify 10-13,100000-100003"},
        {"a range without image data", OrvFlash::KilnF, false, Ranges({{0x800, CODE_END}}), true, true, 0,
         Refusal(qvlerr::NO_DATA_IN_RANGE)},
        {"a range across two areas", OrvFlash::KilnF, false, Ranges({{0xF00, DATA_END}}), true, false, 0,
         Refusal(qvlerr::INVALID_ADDRESS)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(PlanOrvRangeWrite(Target(c.flash, c.kilnF2), image, c.ranges, c.write, c.verify, c.opts)),
                  c.plan)
            << c.what;
    }
}

TEST_F(OrvMemoryPlanTest, AreaWriteAndVerifyPlans)
{
    // A separate copy of the image, so that the shared one stays without options for the case that
    // expects a refusal.
    HexBuffer withOption;
    Fill(withOption);
    withOption.SetOption(KilnFOption::LOCK_BITS, std::vector<u32>{CODE, CODE + 0x3FF});
    struct Case {
        const char* what;
        bool kilnF2;
        const HexBuffer* source;
        u32 area;
        bool write, verify;
        u32 opts;
        std::string plan;
    } cases[] = {
        {"one area", false, &image, AREA_CODE_FLASH_1, true, false, 0, "Erase 0-3FF; Write 10-13"},
        {"options written and read back", false, &withOption, AREA_SELECT_OPTIONS, true, true, 0,
         "WriteOptions; VerifyOptions"},
        {"options without the read-back", false, &withOption, AREA_SELECT_OPTIONS, true, true,
         OPT_NO_OPTION_VERIFY, "WriteOptions"},
        {"an image without options", false, &image, AREA_SELECT_OPTIONS, true, true, 0,
         Refusal(qvlerr::NO_DATA_IN_RANGE)},
        {"every option kind when asked", false, &image, AREA_SELECT_OPTIONS, false, true, FILL_OTHER,
         "VerifyOptions(force)"},
        {"KilnF2 devices have no option settings", true, &withOption, AREA_SELECT_OPTIONS, true, false, 0,
         Refusal(qvlerr::AREA_TYPE_NOT_SUPPORTED)},
        {"an area the device lacks", false, &image, AREA_CODE_FLASH_2, true, false, 0,
         Refusal(qvlerr::AREA_TYPE_NOT_SUPPORTED)},
    };
    for (const Case& c : cases) {
        // The family is KilnF throughout this table; what varies is the KilnF2 flag, which takes
        // the option settings away.
        const OrvPlan plan =
            PlanOrvAreaWrite(Target(OrvFlash::KilnF, c.kilnF2), *c.source, c.area, c.write, c.verify, c.opts);
        EXPECT_EQ(Show(plan), c.plan) << c.what;
    }
    // Everything: the memory steps, then the options.
    const std::string all = Show(PlanOrvAreaWrite(Target(OrvFlash::KilnF), withOption, AREA_SELECT_ALL, true, false, 0));
    // Code and data share one erase and one write, the configuration follows in a write of its
    // own, and the options come last.
    EXPECT_EQ(all, "Erase 0-3FF,100000-1000FF; Write 10-13,100000-100003; Write 120040-12007F; WriteOptions");
}

TEST_F(OrvMemoryPlanTest, ErasePlans)
{
    // Each entry is an enabled flag with its first and last address. Erasing the code area must
    // leave out the enabled 0x400-0x7FF, which splits 0x0-0xFFF in two, while the disabled
    // 0x800-0xBFF is erased like the rest.
    device.specialAreas = {{true, 0x400, 0x7FF}, {false, 0x800, 0xBFF}};
    struct Case {
        const char* what;
        OrvFlash flash;
        u32 area;
        std::string plan;
    } cases[] = {
        {"KilnF devices keep the enabled trusted areas", OrvFlash::KilnF, AREA_CODE_FLASH_1, "Erase 0-3FF,800-FFF"},
        {"generic devices erase the whole area", OrvFlash::Generic, AREA_CODE_FLASH_1, "Erase 0-FFF"},
        {"erasing everything clears the configuration", OrvFlash::KilnF, AREA_SELECT_ALL,
         "Erase 0-3FF,800-FFF,100000-1003FF; ClearConfig"},
        {"generic devices have no configuration to clear", OrvFlash::Generic, AREA_SELECT_ALL,
         "Erase 0-FFF,100000-1003FF"},
        {"an area the device lacks", OrvFlash::KilnF, AREA_DATA_FLASH_2, Refusal(qvlerr::AREA_TYPE_NOT_SUPPORTED)},
    };
    for (const Case& c : cases) EXPECT_EQ(Show(PlanOrvErase(Target(c.flash), c.area)), c.plan) << c.what;

    // A range erase is not widened as the erase before a write is: 0x400-0x5FF covers half a block
    // and is refused. The first case also names the enabled special area 0x400-0x7FF and is still
    // planned, so that area is kept when erasing by area but not when it is named as a range.
    struct RangeCase {
        const char* what;
        AddressRange ranges;
        std::string plan;
    } ranges[] = {
        {"whole blocks", Ranges({{0x400, 0x7FF}, {DATA, DATA + 0xFF}}), "Erase 400-7FF,100000-1000FF"},
        {"part of a block", Ranges({{0x400, 0x5FF}}), Refusal(qvlerr::INVALID_ADDRESS)},
        {"across two areas", Ranges({{0x0, DATA_END}}), Refusal(qvlerr::INVALID_ADDRESS)},
    };
    for (const RangeCase& c : ranges) {
        EXPECT_EQ(Show(PlanOrvRangeErase(Target(OrvFlash::KilnF), c.ranges)), c.plan) << c.what;
    }
}

}  // namespace
