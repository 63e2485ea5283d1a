#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"
#include "image/TextReader.h"

class FileReader;

// Reads an open file front to back in pieces of whole lines, so that the
// lines of a large file pass through a window of about the piece size
// instead of the whole file being held. The window never grows: a line
// longer than the window is handed out cut to the line limit, as the readers
// that take these lines cut every line, and the rest of it is passed over
// unread until the next piece is asked for. Cut to the limit, every line is
// the same as when the file is read whole.
class FileChunkReader : public TextSource {
public:
    static constexpr u32 PIECE_SIZE = 128u << 10;

    FileChunkReader(const FileReader& file, u32 lineLimit, u32 pieceSize = PIECE_SIZE);

    bool NextPiece(const u8*& data, u32& size) override;
    // Whether reading stopped on a system error; the file's GetLastError
    // then says why.
    bool Failed() const { return failed_; }

private:
    enum class Tail { None, Line, LineFeed };

    // Reads behind the buffered bytes until the window is full or the file
    // ends; false on a system error.
    bool Fill();
    // Removes from the front of the window what is left of a cut line: its
    // bytes, its line end and the LF that may pair with a CR.
    void DropTail();

    const FileReader& file_;
    const u32 lineLimit_;
    std::vector<u8> buffer_;
    u32 offset_ = 0;  // file offset of the byte after the buffered ones
    // Bytes of the buffer from carried_ on belong to the next piece.
    u32 carried_ = 0;
    u32 filled_ = 0;
    bool atEnd_ = false;
    Tail tail_ = Tail::None;
    bool failed_ = false;
};
