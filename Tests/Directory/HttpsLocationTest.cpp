// Location texts of kind 3: "https://" gives HTTPS on port 443, like "http://" gives kind 1.
#include "KivoPatcher/Directory/DownloadLocation.h"

#include <gtest/gtest.h>

namespace
{

TEST(HttpsLocation, SchemeGivesKindThreeAndPort443)
{
    // The folder is everything between the host and the last slash ("a/b"), and the file is what
    // follows it; with no port written, the HTTPS default of 443 is filled in.
    const DownloadLocation plain = ParseLocation(L"https://patch.example.com/a/b/summary.txt");
    EXPECT_EQ(plain.type, kLocationHttps);
    EXPECT_EQ(plain.type, 3);
    EXPECT_EQ(plain.port, 443);
    EXPECT_EQ(plain.ip, Vollum::String(L"patch.example.com"));
    EXPECT_EQ(plain.path, Vollum::String(L"a/b"));
    EXPECT_EQ(plain.file, Vollum::String(L"summary.txt"));
    // A written port such as 8443 replaces the default.
    const DownloadLocation upper = ParseLocation(L"HTTPS://127.0.0.6:8443/trackerip.txt");
    EXPECT_EQ(upper.type, kLocationHttps);
    EXPECT_EQ(upper.port, 8443);
    EXPECT_EQ(ParseLocation(L"http://h/f").type, kLocationHttp);
    // Only the exact scheme matches: "httpss" or a single slash gives kind unknown.
    EXPECT_EQ(ParseLocation(L"httpss://h/f").type, kLocationUnknown);
    EXPECT_EQ(ParseLocation(L"https:/h/f").type, kLocationUnknown);
}

} // namespace
