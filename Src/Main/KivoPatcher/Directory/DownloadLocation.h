#pragma once
// DownloadLocation: one place a file can be fetched from (host, port, transfer kind, folder, file),
// and ParseLocation, which reads such a place from its text form
// "<scheme>://<host>[:<port>]/<folder segments>/<file>".
//
// Records are plain values: they are copied into lists and out again; none is shared between threads.
// ParseLocation keeps no state and may run on any thread.
#include "Vollum/System/String.h"

#include <cstdint>

// Transfer kinds of a location (and of the patch sources of summary.txt).
enum LocationType : std::int32_t
{
    kLocationUnknown = 0,
    kLocationHttp = 1,
    kLocationFtp = 2,
    kLocationHttps = 3, // HTTP over TLS, port 443; certificates verified (see Download.h)
};

struct DownloadLocation
{
    Vollum::String ip;     // host name or dotted address
    std::int32_t port = 0; // from the text, or the scheme's default; not used for transfers
    std::int32_t type = 0; // LocationType
    Vollum::String path;   // folder on the server without leading or trailing "/"; may be empty
    Vollum::String file;   // file name on the server

    bool operator==(const DownloadLocation&) const = default;
};

// Fills the five fields from a location text. Never fails: a text it cannot make sense of gives
// type 0 and whatever parts it found. The scheme "http" gives type 1, "ftp" type 2 and "https" type 3
// (any letter case); without a port the port is 80 for http, 21 for ftp, 443 for https and 0
// otherwise; a port that is not a
// number reads as 0. Runs of "/" between folder segments count as one. With no "/" after the host the
// folder is empty and the file is the host part itself.
void ParseLocation(const Vollum::String& text, Vollum::String& host, std::int32_t& port, std::int32_t& type,
                   Vollum::String& folder, Vollum::String& file);

// The same, into a record.
DownloadLocation ParseLocation(const Vollum::String& text);
