#pragma once
// The library's process-wide values: the executable's path and the names derived from it, the
// library's folders, and the library's own configuration and logger "Vollum". Startup() fills them,
// Shutdown() releases them; both may be called any number of times, from one thread at a time.
// The accessors may be called from any thread and answer empty texts (or no logger) outside a
// Startup()/Shutdown() pair.
#include "Vollum/System/String.h"

namespace Vollum
{
namespace Diagnostics
{
class Logger;
}

// Reads the executable's path, derives the names and folders, opens the library logger from
// "<executable folder>/Config/Vollum.ini" (section "Vollum"; a missing file gives the defaults and
// the file Vollum.log in the current folder) and creates the library's managers. Answers true;
// throws TraceException (EC_ENSURE_INVALID) when the library log cannot be opened and
// MemoryException when memory runs out. A second call without Shutdown() changes nothing.
bool Startup();

// Releases everything Startup() built; the object manager writes its closing lines to the logger it
// was given. A second call does nothing.
void Shutdown();

String GetExecutablePath();
// The part after the last '/', for instance "KivoPatcherU".
String GetExecutableFileName();
// The file name without a trailing ".exe" (case-sensitive); the whole file name when it has none.
String GetApplicationBaseName();
String GetExecutableFolder();
// "<executable folder>/Error": where crash reports go. Not created here.
String GetErrorFolder();
// "<executable folder>/Config". Not created here.
String GetConfigFolder();
// The library logger, or nullptr outside Startup()/Shutdown().
Diagnostics::Logger* GetLibraryLogger();

// The values Startup() derives from an executable path.
struct ExecutablePaths
{
    String path;
    String fileName;
    String applicationName;
    String folder;
    String errorFolder;
    String configFolder;
};
ExecutablePaths DeriveExecutablePaths(const String& executablePath);

} // namespace Vollum
