// The DSP split: one file per group of DSP sections through the tool
// chain's objcopy, and the re-read images whose debug information and
// symbols are rewritten for the DSP cores.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#define O_BINARY 0
#endif

#include "image/DspCommands.h"
#include "image/DspTempImage.h"
#include "image/ElfImage.h"
#include "image/RunProgram.h"
#include "sections/SymTabSection.h"

namespace dwc {

namespace {

// The temporary image, created afresh in the output's folder and removed
// whatever happens to the run that reads it.
class TemporaryImage {
public:
    explicit TemporaryImage(const std::string& outputPath)
    {
        const size_t cut = outputPath.find_last_of("/\\");
        folder_ = cut == std::string::npos ? std::string() : outputPath.substr(0, cut + 1);
    }
    ~TemporaryImage() { remove(); }
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;

    // Writes bytes under a name no other file has; false when it cannot.
    bool write(const ByteBuffer& bytes)
    {
        remove();
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            path_ = folder_ + (attempt == 0 ? std::string("TealDSP.x") : "TealDSP." + std::to_string(attempt) + ".x");
            fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            path_.clear();
            return false;
        }
        bool ok = true;
        for (size_t done = 0; ok && done < bytes.size();) {
            const auto n = ::write(fd, bytes.data() + done, unsigned(std::min<size_t>(bytes.size() - done, 1u << 30)));
            ok = n > 0;
            if (ok) done += size_t(n);
        }
        ok = ::close(fd) == 0 && ok;
        if (!ok) remove();
        return ok;
    }
    const std::string& path() const { return path_; }
    void remove()
    {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::remove(path_, error);
        path_.clear();
    }

private:
    std::string folder_;
    std::string path_;
};

bool runTool(const std::vector<std::string>& arguments, const std::string& produces)
{
    std::printf("%s\n", commandText(arguments).c_str());
    const ProgramRun run = runProgram(arguments);
    if (!run.started) return false;
    std::error_code error;
    if (run.exitCode != 0 || !std::filesystem::is_regular_file(produces, error)) {
        std::printf("Error, %s ended with exit code %d and did not write %s\n", arguments[0].c_str(),
                    run.exitCode, produces.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<int> ElfImage::collectDspSections(const DspGroups& groups) const
{
    std::vector<int> found;
    for (size_t i = 0; i < sectionHeaders_.size(); ++i) {
        const std::string name(names_->nameAt(sectionHeaders_[i].name));
        bool named = false;
        for (const auto& group : groups)
            for (const std::string& wanted : group) named = named || (!wanted.empty() && wanted == name);
        if (named) found.push_back(int(i));
    }
    return found;
}

bool ElfImage::splitDspSections(const DspGroups& groups, const RomMap& roms, std::vector<std::string>& files)
{
    files.clear();
    const std::vector<int> dsp = collectDspSections(groups);
    if (dsp.empty()) return true;
    const std::string tool = objcopyProgram(header_.machine, executableDirectory());
    if (tool.empty()) {
        std::printf("Error, no objcopy is known for machine %d\n", int(header_.machine));
        return false;
    }
    auto nameOf = [&](size_t index) { return std::string(names_->nameAt(sectionHeaders_[index].name)); };
    for (size_t n = 0; n < groups.size(); ++n) {
        std::vector<std::string> sections;
        std::vector<DspSplitRecord> records;
        RomRedirects redirects;
        for (const std::string& wanted : groups[n]) {
            for (int index : dsp) {
                const SectionHeader& h = sectionHeaders_[size_t(index)];
                if (nameOf(size_t(index)) != wanted) continue;
                sections.push_back(wanted);
                if (const auto rom = roms.find(wanted); rom != roms.end()) {
                    sections.push_back(rom->second);
                    bool seen = false;
                    for (size_t i = 0; i < sectionHeaders_.size() && !seen; ++i)
                        if (nameOf(i) == rom->second) {
                            redirects[h.addr] = {sectionHeaders_[i].offset, sectionHeaders_[i].size};
                            seen = true;
                        }
                    if (!seen) std::printf("Warnning, no rom section with the given name: %s \n", rom->second.c_str());
                }
                records.push_back({wanted, h.addr});
            }
        }
        // The converted image, or for LLVM-made images the input with its
        // program headers written back.
        ByteBuffer copy = output_.empty() ? ByteBuffer(image_.data, image_.data + image_.size) : output_;
        TemporaryImage temporary(outputPath_);
        const bool written = patchDspTempImage(copy, header_.machine, records, redirects) && temporary.write(copy);
        copy = ByteBuffer();
        const std::string dspFile = dspOutputName(outputPath_, int(n));
        // A file left by an earlier run must never pass for this run's.
        std::error_code error;
        std::filesystem::remove(dspFile, error);
        if (!runTool(dspSplitCommand(tool, sections, written ? temporary.path() : outputPath_, dspFile), dspFile))
            return false;
        files.push_back(dspFile);
    }
    return true;
}

bool ElfImage::reparse(bool isDspFile, const std::vector<std::string>& dspNames, DspInfoRelocator* info)
{
    if (!swapHeaderEndian() || !readSectionHeaders() || !createSections()) return false;
    dsp_ = DspLayout{};
    for (size_t i = 0; i < sectionHeaders_.size(); ++i) {
        const std::string name(names_->nameAt(sectionHeaders_[i].name));
        for (const std::string& wanted : dspNames)
            if (wanted == name) {
                dsp_.add(name, sectionHeaders_[i].addr, sectionHeaders_[i].size);
                break;
            }
    }
    if (ElfSection* line = section(SectionKind::DebugLine); line && !line->write(dsp_.data, dsp_.code, isDspFile))
        return false;
    ranges_->write(dsp_.data, dsp_.code, isDspFile);

    std::vector<std::string> keepNames;
    ElfSection* infoSection = section(SectionKind::DebugInfo);
    ElfSection* abbrev = section(SectionKind::DebugAbbrev);
    if (info && infoSection && abbrev &&
        !info->relocate(*infoSection, *abbrev, section(SectionKind::DebugStr), dsp_, isDspFile,
                        ranges_->dspListOffsets(), keepNames))
        return false;

    if (ElfSection* symtab = section(SectionKind::SymTab)) {
        auto* symbols = dynamic_cast<SymTabSection*>(symtab);
        if (!symbols) return false;
        const uint32_t link = symtab->header().link;
        const auto* names =
            link < sections_.size() ? dynamic_cast<const StringTableSection*>(sections_[link].get()) : nullptr;
        symbols->rewriteForDsp(dsp_, isDspFile, keepNames, names);
    }
    dsp_.data.clear();
    if (!isDspFile) dsp_.code.clear();
    return true;
}

bool ElfImage::relocateRomSections(const std::string& dspFile)
{
    const std::string tool = objcopyProgram(header_.machine, executableDirectory());
    const bool ok = runTool(dspRelocationCommand(tool, dsp_.code, dsp_.lowestCode, dspFile), dspFile);
    dsp_.code.clear();
    return ok;
}

}  // namespace dwc
