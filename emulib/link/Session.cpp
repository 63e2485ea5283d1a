#include "link/Session.h"

#include <cstring>

#include "base/Shims.h"
#include "base/Variant.h"
#include "base/WarningLatch.h"
#include "link/EmuInfo.h"

QMX_NotifyCallback CallbackFromQmx2Target = nullptr;

namespace {

QMX_OS_VERSION s_winVersion{};
int32_t s_levelEml = 0;
uint32_t s_gageCount = 0;
uint32_t* s_hostGageCount = nullptr;
char* s_hostMessage = nullptr;
constexpr size_t kHostMessageSize = 256;
void* s_module = nullptr;

}  // namespace

void SetHandle(void* module) { s_module = module; }
void* GetHandle() { return s_module; }

void SetWinVersion(const QMX_OS_VERSION& version) { s_winVersion = version; }
const QMX_OS_VERSION& GetWinVersion() { return s_winVersion; }

int32_t GetLevelEML() { return s_levelEml; }
void SetLevelEML(int32_t level) { s_levelEml = level; }

void SetProgressHooks(uint32_t* hostCount, char* hostMessage)
{
    s_hostGageCount = hostCount;
    s_hostMessage = hostMessage;
}

void SetGageCount(uint32_t count)
{
    s_gageCount = count;
    if constexpr (qmx::kFirstVersion) {
        if (s_hostGageCount != nullptr) {
            *s_hostGageCount = count;
        }
    }
}

uint32_t GetGageCount() { return s_gageCount; }

void SetMsgGageCount(const char* text)
{
    // At most 255 characters: a longer text is cut here, never handed to a
    // bounded copy that ends the process on Windows.
    if (s_hostMessage != nullptr) {
        const size_t length = strnlen(text, kHostMessageSize - 1);
        std::memcpy(s_hostMessage, text, length);
        s_hostMessage[length] = '\0';
    }
}

// Module initialisation: each aggregator calls its modules' initialisers in
// the session start's fixed order (modules without state have none).
void InitErrorData() { InitErrorData_Errchk(); }

void InitQmxIfData() { InitQmxIfData_Sys(); }

void InitQmxCmdData() { InitQmxCmdData_Sys(); }
