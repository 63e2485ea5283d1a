// Device parameter files through the device description's loader. The
// checksum trailer is recomputed first so that mutations reach the content.
// A file that loads is saved, and the saved file loads and saves to the
// same text.
#include "api/DeviceInfo.h"
#include "fuzz/common/FuzzSupport.h"
#include "fuzz/common/IniChecksum.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    const std::string text = fuzz::WithFixedChecksum(data, size);
    fuzz::ScratchFile input("device.ini");
    input.Write(reinterpret_cast<const u8*>(text.data()), text.size());
    DeviceInfo device;
    if (device.LoadParameter(input.Path().c_str()) != 0) return 0;

    fuzz::ScratchFile first("device-1.ini");
    if (device.SaveParameter(first.Path().c_str()) != 0) return 0;  // a description this library does not write
    DeviceInfo again;
    FUZZ_CHECK(again.LoadParameter(first.Path().c_str()) == 0);
    fuzz::ScratchFile second("device-2.ini");
    FUZZ_CHECK(again.SaveParameter(second.Path().c_str()) == 0);
    FUZZ_CHECK(first.Read() == second.Read());
    return 0;
}
