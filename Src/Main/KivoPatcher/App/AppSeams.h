#pragma once
// The application's ways out of the process, and its way into the main dialog.
//
// AppSeams: everything the application object does that leaves the process or waits — a message box
// shown while no dialog exists, starting another program, ending the process with an exit code,
// sleeping and the millisecond clock. DefaultAppSeams is the real thing; tests put in a recording
// fake, front ends put in one that shows real message boxes. Every operation may be called from any
// thread.
//
// IDialogHooks: what the application and its workers ask of the main dialog while it exists (the
// dialog implements it): fill the server page once the directory is loaded, go back to ready after a
// failed download, progress bars, repaint requests for the version labels and progress texts, a
// button's image state (set and redrawn at once), message boxes owned by the dialog and hiding the
// tracker waiting window. Callable from worker threads.
//
// MainDialogRunner: builds the main dialog, hands it to the application (SetMainDialog), runs it
// modally, takes it back (SetMainDialog(nullptr)) and returns when it has closed.
#include "Vollum/System/ManagedAllocator.h"
#include "Vollum/System/String.h"

#include <cstdint>
#include <functional>

class CKivoPatcherApp;
// A hover button's image state (defined with the view seam, DialogView.h).
enum class ImageState : int;

class AppSeams
{
public:
    virtual ~AppSeams() = default;

    // Shows a message with an OK button and returns once it has been answered.
    virtual void MessageBox(const Vollum::String& caption, const Vollum::String& text) = 0;
    // Starts a program (path relative to the current folder, never searched for) with argument words.
    // With wait, waits for its end and stores its exit code in *exitCode. False when it cannot start.
    virtual bool StartProgram(const Vollum::String& path, const Vollum::Vector<Vollum::String>& args,
                              bool wait, int* exitCode) = 0;
    // Ends the process with this code after flushing the output. The real one never returns; a test's
    // fake records the code and returns, so callers must not rely on not coming back.
    virtual void EndProcess(int code) = 0;
    virtual void SleepMs(int milliseconds) = 0;
    // A millisecond clock for seeding random generators (wraps around).
    virtual std::uint32_t Milliseconds() = 0;
    // The wall clock: seconds since 1970-01-01 UTC (signed plans' signing time and expiry).
    virtual std::int64_t UnixSeconds();
};

// The real seams: message boxes go to the standard error stream as "caption: text" (a front end with a window
// replaces them), programs start through the platform layer, the process ends with std::_Exit after flushing
// the standard streams (no static destructors race a running worker).
class DefaultAppSeams : public AppSeams
{
public:
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override;
    bool StartProgram(const Vollum::String& path, const Vollum::Vector<Vollum::String>& args, bool wait,
                      int* exitCode) override;
    [[noreturn]] void EndProcess(int code) override;
    void SleepMs(int milliseconds) override;
    std::uint32_t Milliseconds() override;

    // One process-wide instance (the application's default).
    static DefaultAppSeams& Instance();
};

class IDialogHooks
{
public:
    virtual ~IDialogHooks() = default;

    // Settles the server page once the directory is loaded (the page fill).
    virtual void ShowPage() = 0;
    // Back to ready after a failed download.
    virtual void SetReady() = 0;
    // Progress bars from the download counters.
    virtual void UpdateProgress() = 0;
    // Repaint requests for the label and text areas.
    virtual void RedrawServerVersion() = 0;
    virtual void RedrawLocalVersion() = 0;
    virtual void RedrawProgressTexts() = 0;
    // Sets a button's image state and redraws the button at once.
    virtual void SetButtonState(int id, ImageState imageState) = 0;
    // A message box owned by the dialog; blocks until answered.
    virtual void MessageBox(const Vollum::String& caption, const Vollum::String& text) = 0;
    // Hides the tracker waiting window if there is one.
    virtual void HideWaitingWindow() = 0;
    // No tracker delivered in a whole cycle; the next cycle begins after `pauseMs`.
    virtual void TrackerCycleFailed(int /*pauseMs*/) {}
    // No tracker delivered after the set number of cycles: the kept directory, fetched at `fetched`
    // ("YYYY-MM-DD HH:MM UTC"), is used.
    virtual void KeptDirectoryUsed(const Vollum::String& /*fetched*/) {}
};

using MainDialogRunner = std::function<void(CKivoPatcherApp&)>;
