#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"
#include "image/TextReader.h"

class FileReader;

// Reads an open file front to back in pieces of whole lines, so that the
// lines of a large file pass through a window of about the piece size
// instead of the whole file being held. A line longer than the window
// widens it.
class FileChunkReader : public TextSource {
public:
    static constexpr u32 PIECE_SIZE = 128u << 10;

    explicit FileChunkReader(const FileReader& file, u32 pieceSize = PIECE_SIZE);

    bool NextPiece(const u8*& data, u32& size) override;
    // Whether reading stopped on a system error; the file's GetLastError
    // then says why.
    bool Failed() const { return failed_; }

private:
    const FileReader& file_;
    std::vector<u8> buffer_;
    u32 offset_ = 0;  // file offset of the byte after the buffered ones
    // Bytes of the buffer from carried_ on belong to the next piece.
    u32 carried_ = 0;
    u32 filled_ = 0;
    bool failed_ = false;
};
