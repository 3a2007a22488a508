// The location parser: tracker entries of Config/patchsav.ini and the "dl_<n>" locations of the
// server list, "<scheme>://<host>[:<port>]/<folders>/<file>". The input is one location text (UTF-8);
// its parts then make the URL of a transfer.
#include "FuzzSupport.h"
#include "KivoPatcher/Directory/DownloadLocation.h"
#include "KivoPatcher/Net/TransferText.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Vollum::String text = Vollum::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const DownloadLocation location = ParseLocation(text);
    KIVO_FUZZ_CHECK(location.type == kLocationUnknown || location.type == kLocationHttp ||
                    location.type == kLocationFtp);
    KIVO_FUZZ_CHECK(location.path.empty() || (location.path.front() != L'/' && location.path.back() != L'/'));
    const std::string url = MakeDownloadUrl(location.type == kLocationFtp ? "ftp" : "http", location.ip,
                                            location.path, location.file);
    // Path and file are escaped: no blank or control character reaches libcurl from them.
    const std::string tail =
        url.substr(std::min(url.size(), url.find("://") + 3 + Vollum::ToUtf8(location.ip).size()));
    for (char c : tail)
        KIVO_FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f);
    return 0;
}
