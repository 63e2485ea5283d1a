#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The exceptions of the record-file code and the stream decoder. Each
// carries where it was raised; the export workers turn them into facility
// codes with RecordErrorCode.
namespace recorder {

#define KTW_DECLARE_ERROR(name, base)                                     \
    struct name : base {                                                  \
        explicit name(const std::string& where) : base(where) {}          \
    }

KTW_DECLARE_ERROR(qyn_fio_err, std::runtime_error);
KTW_DECLARE_ERROR(qyn_fopen_err, qyn_fio_err);
KTW_DECLARE_ERROR(qyn_fseek_err, qyn_fio_err);
KTW_DECLARE_ERROR(qyn_fread_err, qyn_fio_err);
KTW_DECLARE_ERROR(qyn_fwrite_err, qyn_fio_err);
KTW_DECLARE_ERROR(qyn_fclose_err, qyn_fio_err);

KTW_DECLARE_ERROR(fpga_format_err, std::runtime_error);
KTW_DECLARE_ERROR(none_fpga_start_bit_err, fpga_format_err);
KTW_DECLARE_ERROR(fpga_start_bit_twice_err, fpga_format_err);
KTW_DECLARE_ERROR(illegal_fpga_data_sequence_err, fpga_format_err);
KTW_DECLARE_ERROR(illegal_fpga_size_err, fpga_format_err);

KTW_DECLARE_ERROR(fpga_runtime_err, std::runtime_error);
KTW_DECLARE_ERROR(sram_ovf_err, fpga_runtime_err);
KTW_DECLARE_ERROR(sfifo_ovf_err, fpga_runtime_err);
KTW_DECLARE_ERROR(clk_ovf_err, fpga_runtime_err);

#undef KTW_DECLARE_ERROR

// "File.cpp:123": the source file without folders and the line.
std::string RaisedAt(const char* file, int line);
#define KTW_RAISE(type) throw type(::recorder::RaisedAt(__FILE__, __LINE__))

// The code of the exception being handled, for use inside a catch block; a
// stored record that the decoder rejects reads as a format error.
uint32_t RecordErrorCode(bool readingStoredRecord);

}  // namespace recorder
