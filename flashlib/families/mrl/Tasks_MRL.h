/*
 * Declares the work units that the MRL engine queues: connecting, session steps and range
 * operations. Each is built with its parameters and does its work when Run is called, returning 0
 * or an error code. Sessions and images are held by reference, so they must outlive the tasks that
 * use them.
 */
#pragma once

#include <string>

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"
#include "families/mrl/MRLDevice.h"

class HexBuffer;

// The tasks of the MRL engine. Each keeps the engine's MRL session, which
// names the same parts as the session record it is run with.
class Task_Connect_MRL : public AbstractTask {
public:
    Task_Connect_MRL(const MRLSession& s, u32 selector, u32 swdSpeed) : s_(s), selector_(selector), swdSpeed_(swdSpeed) {}
    u32 Run(const FlashSession& session) override;

private:
    // Does the connection itself; Run adds the events around it. It calls _DebuggerConnect on the
    // SWD routes and ends with _SetDeviceInfo.
    u32 _Connect();
    // Sets both outputs from the chip that answers over SWD; they are meaningful only when it
    // returns 0.
    u32 _DebuggerConnect(u32* chipId, MRLDeviceFamily* family);
    // Fills an empty device record, or checks a loaded one and reports a mismatch.
    u32 _SetDeviceInfo(u32 chipId, MRLDeviceFamily family, bool bridge);

    const MRLSession& s_;
    // Together with the interface type this picks the route, and on serial connections the family
    // too.
    u32 selector_;
    // Used on the SWD routes only.
    u32 swdSpeed_;
};

class Task_DownloadUserImage_MRL : public AbstractTask {
public:
    Task_DownloadUserImage_MRL(const MRLSession& s, u32 selector) : s_(s), selector_(selector) {}
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
    u32 selector_;
};

// Needs no MRL session: the driver comes from the session record given to Run.
class Task_Disconnect_MRL : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};

class Task_SetupBaudrate_MRL : public AbstractTask {
public:
    Task_SetupBaudrate_MRL(const MRLSession& s, u32 rate) : s_(s), rate_(rate) {}
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
    // Applied to the device and then to the host; it has no effect over SWD.
    u32 rate_;
};

class Task_ChipErase_MRL : public AbstractTask {
public:
    explicit Task_ChipErase_MRL(const MRLSession& s) : s_(s) {}
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
};

// The range tasks address each area relative to its base offset.
class Task_Erase_MRL : public AbstractRangeTask {
public:
    Task_Erase_MRL(const MRLSession& s, const AddressRange& range) : AbstractRangeTask(range), s_(s) {}
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
};

class Task_Write_MRL : public AbstractRangeTask {
public:
    Task_Write_MRL(const MRLSession& s, const AddressRange& range, const HexBuffer& image)
        : AbstractRangeTask(range), s_(s), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
    // The source of the bytes, read block by block while the task runs, so it must stay unchanged
    // until then.
    const HexBuffer& image_;
};

class Task_ReadVerify_MRL : public AbstractRangeTask {
public:
    Task_ReadVerify_MRL(const MRLSession& s, const AddressRange& range, const HexBuffer& image)
        : AbstractRangeTask(range), s_(s), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
    // The expected content; the first difference found ends the task.
    const HexBuffer& image_;
};

class Task_Read_MRL : public AbstractRangeTask {
public:
    Task_Read_MRL(const MRLSession& s, const AddressRange& range, HexBuffer& image)
        : AbstractRangeTask(range), s_(s), image_(image)
    {
    }
    u32 Run(const FlashSession& session) override;

private:
    const MRLSession& s_;
    // Not const, unlike in the write and verify tasks, because the blocks read are stored here.
    HexBuffer& image_;
};
