// The plan's package list: the package keys of patch/summary.txt and the sections of
// patch/filelist.txt, walked for a range of versions. The input is a flag byte and a four-byte
// starting version, then the summary's bytes, a NUL byte, and the file list's bytes. A flag byte
// with its high bit set asks for a range beyond 10,000 versions (walked over the keys present),
// otherwise the range is its low six bits long.
#include "FuzzSupport.h"
#include "KivoPatcher/Patch/PatchSummary.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint8_t flags = data[0];
    std::uint32_t from = 0;
    std::memcpy(&from, data + 1, sizeof from);
    const std::uint32_t to = (flags & 0x80) != 0 ? from + 0x10000u + (flags & 0x3Fu) : from + (flags & 0x3Fu);
    const std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::size_t split = rest.find('\0');
    const Vollum::String summary = KivoFuzz::WriteInput("summary.txt", rest.substr(0, split));
    const Vollum::String fileList = KivoFuzz::WriteInput(
        "filelist.txt", split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));

    Vollum::Vector<PatchFileEntry> plan;
    ReadFileList(from, to, summary, fileList, plan);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        const auto number = static_cast<std::uint32_t>(plan[i].number);
        KIVO_FUZZ_CHECK(from < to && number >= from && number < to);
        KIVO_FUZZ_CHECK(i == 0 || number > previous);
        KIVO_FUZZ_CHECK(plan[i].size != 0);
        previous = number;
    }
    return 0;
}
