/*
 * Steps through a configuration descriptor by each entry's own length byte and picks out the IN
 * and OUT endpoints with their packet sizes and positions.
 */
#include "windows/link/UsbEndpointWalk.h"

namespace {

constexpr u8 ENDPOINT_DESCRIPTOR = 5;
constexpr u8 ENDPOINT_DESCRIPTOR_SIZE = 7;
constexpr u8 DIRECTION_IN = 0x80;

}  // namespace

UsbEndpoints WalkConfigurationDescriptor(const u8* bytes, size_t size)
{
    UsbEndpoints endpoints;
    u8 nextIndex = 0;
    size_t at = 0;
    // Since length never exceeds size - at, the unsigned subtraction cannot wrap. Entries of 9, 9,
    // 7 and 7 bytes move at through 9, 18 and 25 to 32, where a 32-byte descriptor ends.
    while (size - at >= 2) {
        const u8 length = bytes[at];
        if (length < 2 || length > size - at) break;
        if (bytes[at + 1] == ENDPOINT_DESCRIPTOR) {
            if (length < ENDPOINT_DESCRIPTOR_SIZE) break;
            // Counted before the packet size is tested, so a skipped endpoint still takes up its
            // position and later ones keep theirs.
            const u8 index = nextIndex++;
            // The size is stored low byte first: 0x00, 0x02 gives 512.
            const u16 packetSize = static_cast<u16>(bytes[at + 4] | (bytes[at + 5] << 8));
            if (packetSize != 0) {
                if ((bytes[at + 2] & DIRECTION_IN) != 0) {
                    endpoints.hasIn = true;
                    endpoints.inPacketSize = packetSize;
                    endpoints.inIndex = index;
                } else {
                    endpoints.hasOut = true;
                    endpoints.outPacketSize = packetSize;
                    endpoints.outIndex = index;
                }
            }
        }
        at += length;
    }
    return endpoints;
}
