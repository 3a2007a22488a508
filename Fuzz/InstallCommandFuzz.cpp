// The install command, _instcmd.txt left by a package: its bytes decoded from UTF-8 and split into
// the program and its argument words as the Windows command line splits them.
#include "FuzzSupport.h"
#include "KivoPatcher/Patch/PatchInstall.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Vollum::String text = Vollum::FromUtf8(bytes);
    // The decoder's promise: what it gives encodes to UTF-8 that decodes to the same text.
    KIVO_FUZZ_CHECK(Vollum::FromUtf8(Vollum::ToUtf8(text)) == text);
    std::size_t characters = 0;
    for (const Vollum::String& word : SplitCommandLine(text))
    {
        characters += word.size();
        for (wchar_t c : word)
            KIVO_FUZZ_CHECK(c != L'\r' && c != L'\n');
        static_cast<void>(IsPlainFileName(word));
    }
    KIVO_FUZZ_CHECK(characters <= text.size());
    return 0;
}
