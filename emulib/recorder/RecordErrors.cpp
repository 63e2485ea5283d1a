/*
 * Builds the location text that the raised exceptions carry and maps the exception in flight to a
 * facility code.
 */
#include "recorder/RecordErrors.h"

#include "recorder/FacilityCode.h"

namespace recorder {

std::string RaisedAt(const char* file, int line)
{
    const std::string path(file);
    // Both separators are accepted, so "a/b\File.cpp" and 12 give "File.cpp:12".
    const size_t cut = path.find_last_of("/\\");
    return (cut == std::string::npos ? path : path.substr(cut + 1)) + ":" + std::to_string(line);
}

uint32_t RecordErrorCode(bool readingStoredRecord)
{
    try {
        // Rethrowing lets the handlers sort by type; with no exception being handled it would
        // terminate the program. A type without a handler here passes on to the caller.
        throw;
    } catch (const qyn_fopen_err&) {
        return ktw::kErrFileOpen;
    } catch (const qyn_fseek_err&) {
        return ktw::kErrFileSeek;
    } catch (const qyn_fread_err&) {
        return ktw::kErrFileRead;
    } catch (const qyn_fwrite_err&) {
        return ktw::kErrFileWrite;
    } catch (const qyn_fclose_err&) {
        return ktw::kErrFileClose;
    } catch (const fpga_format_err& e) {
        if (readingStoredRecord) {
            return ktw::kErrFileFormat;
        }
        if (dynamic_cast<const illegal_fpga_data_sequence_err*>(&e) != nullptr) {
            return ktw::kErrFrameType;
        }
        if (dynamic_cast<const illegal_fpga_size_err*>(&e) != nullptr) {
            return ktw::kErrFrameSize;
        }
        // What remains are the two start-bit errors, missing and repeated, which share one code.
        return ktw::kErrFrameStartBit;
    } catch (const sram_ovf_err&) {
        return ktw::kErrSramOverflow;
    } catch (const sfifo_ovf_err&) {
        return ktw::kErrSfifoOverflow;
    } catch (const clk_ovf_err&) {
        return ktw::kErrClockOverflow;
    }
}

}  // namespace recorder
