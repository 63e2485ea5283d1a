/*
 * Appends a line to the one destination its constructor set; only the file path can return false.
 */
#include "image/TextWriter.h"

#include "image/FileWriter.h"

bool TextWriter::WriteLine(const std::string& text)
{
    if (bytes_ != nullptr) {
        bytes_->insert(bytes_->end(), text.begin(), text.end());
        bytes_->push_back('\r');
        bytes_->push_back('\n');
        return true;
    }
    if (!writer_->Write(text.data(), text.size())) return false;
    return writer_->Write("\r\n", 2);
}
