#pragma once
// DirectoryFile: the reading shared by the three directory readers (server list, zone list, version
// labels). It reads integer keys and string keys (at most 259 characters) of one profile file and logs
// each value read at level 4 under the reader's name ("<reader>::LoadConfigureInt() Verbose [load]
// key=value"), and checks the file's completion mark: a non-zero key "FINISH" in section "FINISH"
// (without it, the warning "<reader>::CheckFileValid Warning : <shown name> is not valid, program
// exit" at level 2). The logger may be null (nothing is logged); it must outlive the reader. One
// thread at a time.
#include "Vollum/System/String.h"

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
