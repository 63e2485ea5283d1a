#include "image/TextWriter.h"

#include "image/FileWriter.h"

bool TextWriter::WriteLine(const std::string& text)
{
    if (!writer_->Write(text.data(), text.size())) return false;
    return writer_->Write("\r\n", 2);
}
