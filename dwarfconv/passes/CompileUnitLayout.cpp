#include "passes/CompileUnit.h"

#include <algorithm>

#include "core/Endian.h"
#include "core/Format.h"

namespace dwc {

bool CompileUnit::leftOut(uint32_t at) const
{
    // Reading noted its edits in input order.
    const auto edit = std::lower_bound(readEdits_.begin(), readEdits_.end(), at,
                                       [](const UnitEdit& e, uint32_t offset) { return e.at < offset; });
    return edit != readEdits_.end() && edit->at == at && edit->kind == UnitEdit::DROP && edit->end > at;
}

const UnitLayout& CompileUnit::layout()
{
    if (layout_) return *layout_;
    std::vector<UnitEdit> edits = readEdits_;
    nodes_.forEach([&](size_t index, const DieNode& node) {
        if (node.inputOffset < 0 || !node.changed()) return;
        const uint32_t at = uint32_t(node.inputOffset) - inputOffset_;
        // A rewrite may change a DIE that is not written, such as a
        // left-out block that names a variable: the change goes with it.
        if (leftOut(at)) return;
        edits.push_back({at, at + nodeSizes_[index], uint32_t(node.bytes().size()), 0, UnitEdit::REPLACE,
                         int32_t(index)});
    });
    for (UnitEdit edit : listsHeld().copyEdits) {
        edit.length = chainSize(edit.node);
        edits.push_back(edit);
    }
    return layout_.emplace(std::move(edits));
}

uint32_t CompileUnit::chainSize(int32_t head) const
{
    // Every DIE of the chain and of its children's chains, and a null entry
    // for each that has children: summed chain by chain, however deep.
    uint32_t size = 0;
    std::vector<int32_t> chains = {head};
    while (!chains.empty()) {
        const int32_t first = chains.back();
        chains.pop_back();
        for (int32_t index = first; index != DieNode::NONE; index = at(index)->nextSibling) {
            const DieNode* node = at(index);
            size += uint32_t(node->bytes().size());
            if (!node->effective().hasChildren()) continue;
            size += 1;
            if (node->hasChild()) chains.push_back(index + 1);
        }
    }
    return size;
}

bool CompileUnit::layOut(UnitContext& context)
{
    if (kept_ || !hasRoot_ || writable()) return true;
    context.error = formatText("Input File Error \nThe changes to the compile unit at 0x%x of .debug_info overlap\n",
                               unsigned(inputOffset_));
    return false;
}

bool CompileUnit::writable()
{
    const UnitLayout& plan = layout();
    return plan.sound() && (plan.edits().empty() || plan.edits().back().end <= readEnd_);
}

uint32_t CompileUnit::outputSize()
{
    if (kept_) return inputLength();
    if (!hasRoot_ || !writable()) return 0;
    return uint32_t(int64_t(readEnd_) + layout().growth());
}

void CompileUnit::emitChain(int32_t head, std::vector<uint8_t>& out)
{
    // Each DIE before its children's chain and that chain's null entry; the
    // DIEs whose children are being written wait for their next siblings.
    std::vector<int32_t> parents;
    int32_t index = head;
    for (;;) {
        if (index == DieNode::NONE) {
            if (parents.empty()) return;
            out.push_back(0);
            index = at(parents.back())->nextSibling;
            parents.pop_back();
            continue;
        }
        DieNode* node = at(index);
        node->newOffset = int32_t(out.size());
        out.insert(out.end(), node->bytes().begin(), node->bytes().end());
        if (node->effective().hasChildren() && node->hasChild()) {
            parents.push_back(index);
            index = index + 1;
            continue;
        }
        if (node->effective().hasChildren()) out.push_back(0);
        index = node->nextSibling;
    }
}

void CompileUnit::serialize(std::vector<uint8_t>& out)
{
    if (kept_) {
        newOffset_ = int64_t(out.size());
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        newLength_ = int64_t(bytes_.size());
        return;
    }
    if (!hasRoot_ || !writable()) return;
    const UnitLayout& plan = *layout_;
    newOffset_ = int64_t(out.size());
    // The length is written once the unit is.
    uint8_t header[HEADER_SIZE];
    store32(header, 0, swap_);
    store16(header + 4, version_, swap_);
    store32(header + 6, abbrevOffset_, swap_);
    header[10] = addressSize_;
    out.insert(out.end(), header, header + HEADER_SIZE);
    // The input's bytes between the changes, copied a run at a time.
    uint32_t from = HEADER_SIZE;
    for (const UnitEdit& edit : plan.edits()) {
        out.insert(out.end(), bytes_.begin() + from, bytes_.begin() + edit.at);
        switch (edit.kind) {
        case UnitEdit::REPLACE: {
            const std::span<const uint8_t> changed = nodes_[size_t(edit.node)].bytes();
            out.insert(out.end(), changed.begin(), changed.end());
            break;
        }
        case UnitEdit::NULL_ENTRY: out.push_back(0); break;
        case UnitEdit::COPIES: emitChain(edit.node, out); break;
        case UnitEdit::DROP: break;
        }
        from = edit.end;
    }
    out.insert(out.end(), bytes_.begin() + from, bytes_.begin() + readEnd_);
    newLength_ = int64_t(out.size()) - newOffset_;
    store32(out.data() + newOffset_, uint32_t(newLength_ - 4), swap_);
}

void CompileUnit::releaseTree()
{
    nodes_.clear();
    readCount_ = 0;
    std::vector<uint32_t>().swap(nodeSizes_);
    std::vector<Subtree>().swap(subtrees_);
    std::vector<UnitEdit>().swap(readEdits_);
    std::vector<DieNode*>().swap(unitDies_);
    lists_.reset();
}

std::optional<uint32_t> CompileUnit::newDieOffset(uint32_t inputOffset) const
{
    const uint32_t relative = inputOffset - inputOffset_;
    // A kept unit's DIEs moved with it.
    if (kept_)
        return newOffset_ >= 0 && relative < inputLength() ? std::optional<uint32_t>(uint32_t(newOffset_) + relative)
                                                           : std::nullopt;
    if (newOffset_ < 0 || !layout_ || !isDieStart(relative)) return std::nullopt;
    return uint32_t(newOffset_ + layout_->start(relative));
}

}  // namespace dwc
