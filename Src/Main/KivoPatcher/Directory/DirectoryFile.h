#pragma once
// DirectoryFile: the reading shared by the three directory readers (server list, zone list, version
// labels). It reads integer keys and string keys (at most 259 characters) of one profile file and logs
// each value read at level 4 under the reader's name ("<reader>::LoadConfigureInt() Verbose [load]
// key=value"), and checks the file's completion mark: a non-zero key "FINISH" in section "FINISH"
// (without it, the warning "<reader>::CheckFileValid Warning : <shown name> is not valid, program
// exit" at level 2). The logger may be null (nothing is logged); it must outlive the reader. One
// thread at a time.
#include "Vollum/System/String.h"

// The largest item count read from a directory file (a server's "proxy_count" and "dl_count", the
// zone list's "count"): a count beyond it (a damaged value such as 2147483647) is cut to it, as the
// tracker and source counts are, so a damaged file cannot make the directory worker look up billions
// of keys. A negative count reads as no items.
constexpr int kMaxDirectoryItems = 1024;

namespace Vollum::Diagnostics
{
class Logger;
}

class DirectoryFile
{
public:
    // readerName and shownName are literals that outlive the object.
    DirectoryFile(Vollum::Diagnostics::Logger* logger, const wchar_t* readerName, const wchar_t* shownName,
                  const Vollum::String& fileName);

    int LoadInt(const Vollum::String& section, const Vollum::String& key, int defaultValue) const;
    // An item count (default 0), logged as read and then kept within 0 ... kMaxDirectoryItems.
    int LoadCount(const Vollum::String& section, const Vollum::String& key) const;
    Vollum::String LoadString(const Vollum::String& section, const Vollum::String& key,
                              const Vollum::String& defaultValue) const;
    // 1 when the file carries its completion mark, else 0 after the warning.
    int CheckComplete() const;

    const Vollum::String& Name() const { return m_fileName; }

private:
    Vollum::Diagnostics::Logger* m_logger;
    const wchar_t* m_readerName;
    const wchar_t* m_shownName;
    Vollum::String m_fileName;
};
