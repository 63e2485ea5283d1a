#pragma once
// Appends a unit's DIEs to the output a run at a time: DIEs that follow each
// other in the input, with the null entries between them, are one copy
// rather than one each.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dwc {

class RunWriter {
public:
    // input: the unit's bytes, the only ones a run may span.
    RunWriter(std::vector<uint8_t>& out, std::span<const uint8_t> input) : out_(out), input_(input) {}
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;
    ~RunWriter() { flush(); }

    // Where the next byte goes in the output.
    size_t size() const { return out_.size() + runLength_; }

    void append(std::span<const uint8_t> bytes)
    {
        if (runLength_ > 0 && bytes.data() == run_ + runLength_ && inInput(bytes.data() + bytes.size())) {
            runLength_ += bytes.size();
            return;
        }
        flush();
        if (inInput(bytes.data()) && inInput(bytes.data() + bytes.size())) {
            run_ = bytes.data();
            runLength_ = bytes.size();
        } else {
            out_.insert(out_.end(), bytes.begin(), bytes.end());
        }
    }

    // A null entry: the input's own when it is the byte that follows the run.
    void appendNull()
    {
        if (runLength_ > 0 && inInput(run_ + runLength_ + 1) && run_[runLength_] == 0) {
            ++runLength_;
            return;
        }
        flush();
        out_.push_back(0);
    }

    void flush()
    {
        if (runLength_ > 0) out_.insert(out_.end(), run_, run_ + runLength_);
        runLength_ = 0;
    }

private:
    // Whether end lies within the input or just past it; a node's own copy
    // of its bytes never does.
    bool inInput(const uint8_t* end) const
    {
        const std::less_equal<const uint8_t*> notAfter;
        return notAfter(input_.data(), end) && notAfter(end, input_.data() + input_.size());
    }

    std::vector<uint8_t>& out_;
    std::span<const uint8_t> input_;
    const uint8_t* run_ = nullptr;
    size_t runLength_ = 0;
};

}  // namespace dwc
