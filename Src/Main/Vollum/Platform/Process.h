#pragma once
// Starting other programs, and the executable's own path.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

namespace Vollum::Platform
{

// Starts the program file at `path` (absolute, or relative to the current folder; the search path is
// never consulted) with the argument words `args` (the program sees `path` as its name, then the
// words). The program inherits the environment and the current folder, and none of our open files.
// With wait, waits for it to end and stores its exit code in *exitCode (128 + the signal number when
// a signal ended it); it shares our standard input, output and error. Without wait, the program runs
// on in a session of its own (it outlives our process and our terminal) with the null device as its
// standard input, output and error, and is reaped when it ends, so it never lingers as a zombie. Answers
// false, and stores nothing, when the program cannot be started (missing, not executable, empty
// path).
bool StartProgram(const String& path, const Vector<String>& args, bool wait, int* exitCode = nullptr);

// A command named as the shell names it: a name with a "/" is a path and stands as it is; a bare name
// is looked up in the folders of PATH, in order, and the first executable regular file of that name
// is answered. A bare name found nowhere is answered unchanged (starting it then fails).
String ResolveCommand(const String& name);

// The absolute path of the running executable; empty when the platform cannot tell.
String GetExecutablePath();

} // namespace Vollum::Platform
