#include "passes/RunWriter.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// Each piece is either bytes of the input (from, to), bytes of a copy, or a
// null entry; the output is what they are in order, wherever they came from,
// and the writer's size always counts what it holds back.
TEST(RunWriterTest, WritesThePiecesInOrderWhetherTheyJoinOrNot)
{
    const Bytes input = {1, 2, 0, 3, 4, 7, 0, 5};
    const Bytes copy = {9, 8};
    struct Piece {
        int from, to;  // of input; -1 for the copy, -2 for a null entry
    };
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        Bytes want;
    };
    const Case cases[] = {
        {"a run with its null", {{0, 2}, {-2, 0}, {3, 5}}, {1, 2, 0, 3, 4}},
        {"a null the input does not hold", {{0, 2}, {-2, 0}, {-2, 0}}, {1, 2, 0, 0}},
        {"a null after the input's last byte", {{7, 8}, {-2, 0}}, {5, 0}},
        {"a gap in the input", {{0, 1}, {3, 4}, {-2, 0}}, {1, 3, 0}},
        {"a copy between runs", {{0, 2}, {-1, 0}, {2, 3}, {-2, 0}}, {1, 2, 9, 8, 0, 0}},
        {"a null before any run", {{-2, 0}, {0, 1}}, {0, 1}},
    };
    for (const Case& c : cases) {
        Bytes out = {0xee};
        {
            RunWriter writer(out, input);
            size_t size = 1;
            for (const Piece& piece : c.pieces) {
                if (piece.from == -2) {
                    writer.appendNull();
                    ++size;
                } else if (piece.from == -1) {
                    writer.append(copy);
                    size += copy.size();
                } else {
                    writer.append(std::span<const uint8_t>(input).subspan(size_t(piece.from), size_t(piece.to - piece.from)));
                    size += size_t(piece.to - piece.from);
                }
                EXPECT_EQ(writer.size(), size) << c.what;
            }
        }
        Bytes want = {0xee};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(out, want) << c.what;
    }
}

}  // namespace
}  // namespace dwc
