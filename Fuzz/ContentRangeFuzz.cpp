// A server's Content-Range header line, as libcurl hands it over: the resume rule (a 206 is appended
// only where the local file ends) rests on it. The input is one header line.
#include "FuzzSupport.h"
#include "KivoPatcher/Net/TransferText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ContentRange range{12345, 67890};
    if (ParseContentRange(std::string_view(reinterpret_cast<const char*>(data), size), range))
    {
        KIVO_FUZZ_CHECK(range.start >= -1 && range.total >= -1);
    }
    else
    {
        KIVO_FUZZ_CHECK(range.start == 12345 && range.total == 67890);
    }
    return 0;
}
