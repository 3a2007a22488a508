#pragma once
// ConsoleView: the main dialog's view for a terminal. Nothing is drawn: controls, images, browsers
// and the window shape are accepted and forgotten. Message boxes are written to standard error as
// "caption: text" and answered at once. Every message box is also counted, so that the driver can
// tell an outcome the window program would have shown in a box. The progress callback runs whenever
// the dialog sets the position of the whole-download bar (the launch monitor, every 200 ms).
// Every operation may be called from any thread.
#include "KivoPatcher/Dialog/DialogView.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class ConsoleView : public DialogView
{
public:
    std::function<void()> onProgress;
    // Where message boxes go; none: standard error as "caption: text".
    std::function<void(const Vollum::String&, const Vollum::String&)> onMessage;
    // Runs before a notice is written (the driver ends its progress report there first).
    std::function<void()> beforeNotice;
    // Whether the window caption is written to standard output (not when the output is for programs).
    bool showCaption = true;

    void PlaceControl(int, int, int, int, int) override {}
    void ShowControl(int, bool) override {}
    void SetImageState(int, ImageState) override {}
    void SetControlText(int, const Vollum::String&) override {}
    int LoadButtonImages(int, const Vollum::String&, const Vollum::String&, const Vollum::String&) override
    {
        return 1;
    }
    void RedrawControl(int) override {}
    void SetProgressRange(int, int, int) override {}
    void SetProgressPosition(int id, int position) override;
    void Navigate(int, const Vollum::String&, const Vollum::String&) override {}
    void SetCaption(const Vollum::String& caption) override;
    void ScreenSize(int& width, int& height) override
    {
        width = kDialogWidth;
        height = kDialogHeight;
    }
    void PlaceWindow(int, int, int, int) override {}
    void SetWindowRegion(const std::vector<ViewRect>&) override {}
    bool LoadPageBackground(DialogPage, const Vollum::String&) override { return true; }
    bool DecodeImage(const Vollum::String&, RgbImage&) override { return false; }
    void RedrawWindow() override {}
    void RedrawArea(const ViewRect&) override {}
    void PostPageShape() override {}
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override;
    // The console has no command that leaves: never asked; answers yes.
    bool AskYesNo(const Vollum::String&, const Vollum::String&) override { return true; }
    // Every notice is a line of standard output.
    void ShowNotice(const Vollum::String& text, bool lasting) override;
    void ShowWaitingWindow() override {}
    void HideWaitingWindow() override {}
    void EndDialog(DialogResult result) override;

    int MessageCount() const { return m_messages.load(); }
    std::optional<DialogResult> Ended() const;

private:
    std::atomic<int> m_messages{0};
    mutable std::mutex m_mutex;
    std::optional<DialogResult> m_ended;
};

// The console's output; every function may be called from any thread, and lines never interleave.
// Writes one message box to standard error as "caption: text" (shared with the start-up seams).
void PrintMessageBox(const Vollum::String& caption, const Vollum::String& text);
// Writes one line (given without its line end) to standard output.
void PrintLine(const std::string& line);
// Writes a progress text. In place: it replaces the progress text on the terminal's current line and
// leaves the line open; the next message or line ends it first. Otherwise: a line of its own.
void PrintProgress(const std::string& text, bool inPlace);
