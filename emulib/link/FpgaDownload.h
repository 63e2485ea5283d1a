#pragma once

#include <cstdint>
#include <optional>

// FPGA configuration from a bitstream file image: the open, the blocks
// (the file's header of tagged fields is passed over) and the close.

// Where the bitstream of a block lies: its offset from the block start and
// the length to send. No value when the header's tags or lengths do not fit
// the block.
struct BitstreamPart {
    uint32_t offset = 0;
    uint32_t length = 0;
};
// `veska`: the header of the Veska's design files (name and "ID=" field,
// the sent length counts the header).
std::optional<BitstreamPart> ParseBitstreamHeader(const uint8_t* data, uint32_t size, bool veska);

uint32_t PROT_DCNF_OPEN(uint16_t parameter);
uint32_t PROT_DCNF_SEND(uint32_t length, const uint8_t* data);
uint32_t DO_DurraDCNF_OPEN(uint32_t totalLength, uint16_t parameter);
uint32_t DO_DCNF_SEND(uint32_t length, const uint8_t* data);
uint32_t DO_DCNF_CLOSE();
// Session start: no earlier block failed, nothing is counted.
void ClrFpgaDownloadFailure();
void ClrFpgaDownloadCounters();
