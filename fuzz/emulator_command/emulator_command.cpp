// The emulator command protocol over its USB transport, with the fuzz input
// as every reply of the emulator. The first byte picks the emulator, the
// second the command; a few commands run in a row so that one reply can
// leave the next command out of step.
#include <array>
#include <string>

#include "fakes/FakeClock.h"
#include "fuzz/common/FuzzSupport.h"
#include "link/AbstractUsb.h"
#include "link/QMXInterface.h"

namespace {

// Open, SetTimeout and Send succeed whatever they are given, so the replies that Recv hands out
// are the only thing the transport varies.
class ReplyUsb : public AbstractUsb {
public:
    explicit ReplyUsb(fuzz::ByteStream& replies) : replies_(replies) {}
    u32 Find(const std::string&, std::string& name) override { return name = "fuzz", 0; }
    u32 Open(const std::string&) override { return 0; }
    void Close() override {}
    bool SetTimeout(u32) override { return true; }
    bool Send(u32, const u8*) override { return true; }
    // Replies come from the same stream as the command choices, so the bytes one command reads
    // here decide where the next command's selector byte lies.
    bool Recv(u32 length, u8* buffer) override { return replies_.Take(buffer, length); }
    std::string GetName() const override { return "fuzz"; }

private:
    // Held by reference, so the stream must outlive this object.
    fuzz::ByteStream& replies_;
};

constexpr u32 kTools[] = {10, 11, 12};

void RunCommand(QMXInterface& qmx, u8 which, fuzz::ByteStream& input)
{
    // Receives the replies of the reading commands; the longest length asked for below, 1021, fits
    // with room to spare.
    std::array<u8, 2048> buffer{};
    const u8 frame[] = {0x01, 0x00, 0x02, 0x00, 0xFE, 0x03};
    const u16 words[] = {0x4008, 0x4003, 0x4005};
    EINFData info;
    u32 value = 0;
    u16 a = 0, b = 0, c = 0, d = 0;
    bool stopped = false;
    // Taken for every command, even one that ignores it. A byte of 0 gives 1 and 255 gives 1021,
    // so the length is never zero nor a multiple of four.
    const u16 length = static_cast<u16>(1 + input.Byte() * 4);
    // The modulus must match the number of cases, or some would never run; a byte of 255 picks
    // case 15.
    switch (which % 24) {
    case 0: qmx.GetEINF(&info); break;
    case 1: qmx.DCNF(sizeof frame, frame); break;
    case 2: qmx.SetUSBT(1); break;
    case 3: qmx.GetUSBT(&value); break;
    case 4: qmx.GetUSBS(&a); break;
    case 5: qmx.SetPower(330, 1); break;
    case 6: qmx.MONPPRG_Send(0x100, sizeof frame, frame); break;
    case 7: qmx.MONPPRG_Close(); break;
    case 8: qmx.Trans(1); break;
    case 9: qmx.CPU_R(length, 0x1000, buffer.data()); break;
    case 10: qmx.CPU_W(sizeof frame, 0x1000, frame); break;
    case 11: qmx.SetInterface(1); break;
    case 12: qmx.SetBaudrateCnt(12); break;
    case 13: qmx.SetReset(1, 0); break;
    case 14: qmx.GetPort(&a, &b, &c, &d); break;
    case 15: qmx.ExConfig(3, words); break;
    case 16: qmx.SendRecv(frame, sizeof frame, buffer.data(), length); break;
    case 17: qmx.SendRecvBurst(frame, sizeof frame, buffer.data(), 1, sizeof frame, frame, &stopped); break;
    case 18: qmx.GetTimeout(&value); break;
    case 19: qmx.SetIntervalTime(5, 10); break;
    // Takes one more input byte, ahead of any reply.
    case 20: qmx.ReadApDp(input.Byte(), true, &value); break;
    // The count runs from 1 to 256: a length of 1021 gives 255 + 1.
    case 21: qmx.ReadMemory(0x20000000, 4, length / 4 + 1, buffer.data()); break;
    case 22: qmx.WriteMemory(0x20000000, 4, 2, buffer.data()); break;
    case 23: qmx.SetMode(16, 2); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    fuzz::ByteStream input(data, size);
    FakeClock clock;
    ReplyUsb usb(input);
    QMXInterface qmx(usb, kTools[input.Byte() % std::size(kTools)]);
    // The selector is taken before RunCommand takes its length byte. All four rounds share one
    // qmx, so state left by one command carries over.
    for (int i = 0; i < 4 && input.Left() > 0; ++i) RunCommand(qmx, input.Byte(), input);
    return 0;
}
