#include "image/TemporaryImage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fakes/wholefile/SignalAtCreation.h"

namespace dwc {
namespace {

namespace fs = std::filesystem;

// A signal that would end the run just as the temporary image has been
// made, before the converter's handler could find it, waits until the image
// is held: the handler removes it, and the run ends by that signal.
TEST(TemporaryImageTest, ASignalAsTheImageIsMadeWaitsUntilTheHandlerFindsIt)
{
    const fs::path folder = fs::temp_directory_path() / ("dwc_temporary_image_" + std::to_string(getpid()));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const pid_t run = fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            test::RaiseAsTheTemporaryIsMade(signal);
            TemporaryImage image((folder / "out.elf").string());
            image.write(ByteBuffer(64, 0x7f));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(fs::is_empty(folder)) << "the temporary image is left";
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace dwc
