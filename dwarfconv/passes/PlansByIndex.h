#pragma once
// Plans kept by the index of their abbreviation in its table, each in the
// place of its index until an entry of another table takes that place. The
// room goes to the plans made, not to the tables: an index costs a number,
// and every plan stays where it is while more are made.
#include <cstdint>
#include <deque>
#include <vector>

namespace dwc {

template <class Plan>
class PlansByIndex {
public:
    // The plan in the place of an index, of whichever entry; null where none
    // was made.
    Plan* at(uint32_t index)
    {
        return index < slots_.size() && slots_[index] != 0 ? &plans_[slots_[index] - 1] : nullptr;
    }
    // The plan in the place of an index, made empty where there was none.
    Plan& place(uint32_t index)
    {
        if (index >= slots_.size()) slots_.resize(size_t(index) + 1, 0);
        if (slots_[index] == 0) {
            plans_.emplace_back();
            slots_[index] = uint32_t(plans_.size());
        }
        return plans_[slots_[index] - 1];
    }

private:
    std::vector<uint32_t> slots_;  // by index: one more than the plan's place in plans_, or 0
    std::deque<Plan> plans_;
};

}  // namespace dwc
