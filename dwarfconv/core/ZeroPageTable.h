#pragma once
// Numbers by index that all start at one value, held on memory the system
// gives as zeros: a page of the table that is only ever read takes no memory
// of the process's own, so a large table of which little is written costs
// what is written, not what it spans.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace dwc {

class ZeroPageTable {
public:
    ZeroPageTable() = default;
    ZeroPageTable(size_t count, int32_t start)
        : numbers_(static_cast<uint32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(uint32_t)))),
          start_(uint32_t(start))
    {
        if (!numbers_) throw std::bad_alloc();
    }

    bool empty() const { return !numbers_; }
    int32_t operator[](size_t index) const { return int32_t(numbers_.get()[index] + start_); }
    void set(size_t index, int32_t value) { numbers_.get()[index] = uint32_t(value) - start_; }

private:
    struct Free {
        void operator()(uint32_t* numbers) const { std::free(numbers); }
    };
    std::unique_ptr<uint32_t[], Free> numbers_;  // each less the start
    uint32_t start_ = 0;
};

}  // namespace dwc
