/*
 * Converts flag words and lifecycle keys to the text used in image files and back. Each pair maps
 * an empty list to an empty text and the reverse, and throws invalid_format for input it cannot
 * convert. The two parsers clear their output first and fill it only as the last step, so it is
 * empty after such a throw.
 */
#include "image/OptionText.h"

#include <cstdio>

#include "api/core/Utility.h"
#include "image/Base64.h"

std::string FlagsToString(u32 type, const std::vector<u32>& words)
{
    if (words.empty()) return std::string();
    if (words.size() != 1) throw invalid_format();
    u32 word = words[0];
    std::string text;
    bool named = false;
    // Names come out in table order, not bit order: type 17 with word 0x3 gives "INV,PR".
    for (const FlagName& row : kFlagName) {
        if (row.type == type && (word & row.bit) != 0) {
            string_AddWithComma(text, row.name);
            named = true;
        }
    }
    // Unnamed bits beside named ones are dropped; a word of unnamed bits
    // alone cannot be written.
    if (word != 0 && !named) throw invalid_format();
    return text;
}

void StringToFlags(u32 type, const std::string& text, std::vector<u32>& words)
{
    words.clear();
    if (text.empty()) return;
    u32 word = 0;
    for (std::string piece : string_Split(text, ",")) {
        string_Trim(piece);
        // Empty pieces are skipped, so a text of only commas yields one word of 0, while an empty
        // text yields no word.
        if (piece.empty()) continue;
        bool found = false;
        for (const FlagName& row : kFlagName) {
            if (row.type == type && piece == row.name) {
                word |= row.bit;
                found = true;
                break;
            }
        }
        if (!found) throw invalid_format();
    }
    words.push_back(word);
}

std::string MakeDLMKeyString(const std::vector<u8>& bytes)
{
    if (bytes.empty()) return std::string();
    std::string text;
    BinaryToString_Base64(bytes, text);
    return string_Format("%u,", static_cast<unsigned>(bytes.size())) + text;
}

void MakeDLMKeyOptionData(const std::string& text, std::vector<u8>& bytes)
{
    bytes.clear();
    if (text.empty()) return;
    std::vector<std::string> pieces = string_Split(text, ",");
    if (pieces.size() != 2) throw invalid_format();
    string_Trim(pieces[0]);
    string_Trim(pieces[1]);
    unsigned count = 0;
    if (std::sscanf(pieces[0].c_str(), "%u", &count) != 1 || pieces[1].empty()) throw invalid_format();
    std::vector<u8> decoded;
    // The count guards against a cut or altered key: "3,AQID" gives the bytes 1, 2, 3, but
    // "4,AQID" throws.
    if (!StringToBinary_Base64(pieces[1], decoded) || decoded.size() != count) throw invalid_format();
    bytes = std::move(decoded);
}
