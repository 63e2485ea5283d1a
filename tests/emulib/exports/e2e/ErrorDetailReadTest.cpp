#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "emulib/harness/QmxHost.h"
#include "sim/emu/EmuSim.h"

// The error-detail read as a host makes it, in both versions and both DLLs,
// before the first session start and after one: either output may be left
// out (a null pointer), and gets nothing; the outputs given get the record;
// every read succeeds and empties the record.
namespace {

namespace fs = std::filesystem;

// The library copied beside itself under a name of this process's own and
// loaded from there, in the state a host meets before its first session
// start, whatever the other tests of this program did to the one they share.
class FreshLibrary {
public:
    FreshLibrary()
    {
        const fs::path original(QMX_LIBRARY);
#ifdef _WIN32
        const unsigned long id = GetCurrentProcessId();
#else
        const unsigned long id = static_cast<unsigned long>(getpid());
#endif
        path_ = original.parent_path() / ("fresh" + std::to_string(id) + "_" + original.filename().string());
        fs::copy_file(original, path_, fs::copy_options::overwrite_existing);
        host = std::make_unique<QmxHost>(path_.string());
    }
    ~FreshLibrary()
    {
        host.reset();
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;

    std::unique_ptr<QmxHost> host;

private:
    fs::path path_;
};

struct Texts {
    char text[16][32];
};

void ExpectEmpty(int32_t code, const Texts& t, const char* what)
{
    EXPECT_EQ(code, 0) << what;
    for (const auto& text : t.text) {
        EXPECT_STREQ(text, "No Message") << what;
    }
}

// Every combination of outputs given and left out. Where the library shows
// its record (the Linux builds export it), the read finds one filled in
// first; the DLLs' record is the empty one.
void ExpectEveryCombinationOfOutputs(QmxHost& host)
{
    struct Outputs {
        const char* what;
        bool code, texts;
    };
    const Outputs rows[] = {
        {"code and texts", true, true},
        {"the code alone", true, false},
        {"the texts alone", false, true},
        {"neither", false, false},
    };
    for (const Outputs& row : rows) {
        SCOPED_TRACE(row.what);
        QMX_ERROR_DETAIL filled{};
        if (host.errorDetail != nullptr) {
            filled.code = 0x0103012A;
            for (size_t i = 0; i < 16; ++i) {
                std::snprintf(filled.text[i], sizeof filled.text[i], "text %zu", i);
            }
            *host.errorDetail = filled;
        } else {
            for (auto& text : filled.text) {
                std::memcpy(text, "No Message", sizeof "No Message");
            }
        }
        int32_t code = -7;
        Texts texts;
        std::memset(&texts, 'x', sizeof texts);
        ASSERT_EQ(host.GetErrorDetail(row.code ? &code : nullptr, row.texts ? texts.text : nullptr), 0u);
        if (row.code) {
            EXPECT_EQ(code, filled.code);
        }
        for (size_t i = 0; row.texts && i < 16; ++i) {
            EXPECT_STREQ(texts.text[i], filled.text[i]) << i;
        }
        // The read emptied the record, and the next one reads it whole.
        Texts after;
        int32_t afterCode = -1;
        ASSERT_EQ(host.GetErrorDetail(&afterCode, after.text), 0u);
        ExpectEmpty(afterCode, after, "the read after");
    }
}

TEST(ErrorDetailRead, BeforeTheFirstSessionStart)
{
    FreshLibrary library;
    QmxHost& host = *library.host;
    Texts texts;
    int32_t code = -1;
    ASSERT_EQ(host.GetErrorDetail(&code, texts.text), 0u);
    ExpectEmpty(code, texts, "the first read");
    ExpectEveryCombinationOfOutputs(host);
}

TEST(ErrorDetailRead, AfterASessionStart)
{
    emusim::EmuSim sim;
    QmxHost host{QMX_LIBRARY};
    ASSERT_EQ(host.Init(sim), 0u);
    ExpectEveryCombinationOfOutputs(host);
    QMXDurra_EINF_DATA info{};
    EXPECT_EQ(host.GetEINF(&info), 0u) << "the session goes on";
}

}  // namespace
