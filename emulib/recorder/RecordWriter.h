#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "recorder/RecFrame.h"
#include "recorder/RecordFio.h"
#include "recorder/RecordFormat.h"

// Records a sample stream into a record file. The file is written beside
// its target under a temporary name and moved over the target only once
// it is finished, so a target is replaced whole or left as it was. A
// target that is no regular file is written where it is.
namespace recorder {

class RecordWriter {
public:
    RecordWriter() = default;
    // A record left unfinished takes its temporary file with it.
    ~RecordWriter() { Abandon(); }

    // False when the target cannot be written in its place (a folder of that
    // name, a file that cannot be opened for writing) or the temporary file
    // cannot be created or positioned. A target that is no regular file (a
    // device, a pipe) is written in place, never replaced: false when it
    // cannot be positioned.
    bool Create(const std::string& path);
    // Words as the stream stores them, most significant byte first. Raises
    // the file, frame-format and recording errors.
    void AddWords(const uint8_t* bytes, size_t words);
    // Writes the last block and the header and puts the file in place;
    // raises the file errors, after which a replaced target is untouched.
    void Finish();
    // Drops the record being written; the target is untouched.
    void Abandon();

private:
    void StartBlock();
    void FlushBlock();
    void Record(const KtwQynRecFrame& frame);

    RecordHeader header_{};
    PerType frameCount_{}, lastHigh_{}, lastMiddle_{}, lastLow_{}, lastClock_{};
    std::array<bool, kFrameTypes> seenHigh_{};
    std::unique_ptr<Block> block_;
    KtwQynRecFrame decoder_;
    KtwQynFio file_;
};

// Gives the stream's pieces to add, in order; returns 0 or the code of a
// piece that could not be had.
using PieceSource = std::function<uint32_t(const std::function<void(const uint8_t*, size_t)>& add)>;

// The conversion that saving and raw-file conversion share: a facility code.
// A frame that ends the conversion leaves every frame before it recorded;
// a record that cannot be written leaves its target as it was.
uint32_t RecordStream(const std::string& path, const PieceSource& source);

}  // namespace recorder
