/*
 * Turns the console view's dialog calls into terminal output. One mutex serializes all writes to
 * standard output and error. An in-place progress text leaves its line open, and the next written
 * line ends it first. Message boxes go to onMessage when set, otherwise to standard error, and
 * each is counted. EndDialog stores its result under a lock for Ended to read.
 */
#include "ConsoleView.h"

#include "KivoPatcher/Dialog/ControlIds.h"

#include <cstdio>
#include <string>

namespace
{
std::mutex g_outputMutex;
bool g_progressOpen = false; // a progress text stands on the terminal's current line; guarded as above

// Ends an open progress line; the caller holds g_outputMutex.
void EndProgressLocked()
{
    if (!g_progressOpen)
        return;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    g_progressOpen = false;
}

void WriteLine(std::FILE* out, const std::string& line)
{
    std::lock_guard lock(g_outputMutex);
    // Without this, the line would continue after the open progress text on the same terminal
    // line.
    EndProgressLocked();
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}
} // namespace

void PrintMessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    WriteLine(stderr, Vollum::ToUtf8(caption) + ": " + Vollum::ToUtf8(text));
}

void PrintLine(const std::string& line)
{
    WriteLine(stdout, line);
}

void PrintProgress(const std::string& text, bool inPlace)
{
    if (!inPlace)
    {
        WriteLine(stdout, text);
        return;
    }
    std::lock_guard lock(g_outputMutex);
    // Back to the line's start, the text, and the rest of the old text erased.
    std::fputs(("\r" + text + "\033[K").c_str(), stdout);
    std::fflush(stdout);
    // Marks the line open so that the next WriteLine ends it first.
    g_progressOpen = true;
}

void ConsoleView::SetProgressPosition(int id, int)
{
    // The position is ignored; only the whole-download bar triggers a report.
    if (id == ControlId::kProgressTotal && onProgress)
        onProgress();
}

void ConsoleView::SetCaption(const Vollum::String& caption)
{
    if (showCaption && !caption.empty())
        PrintLine(Vollum::ToUtf8(caption));
}

void ConsoleView::ShowNotice(const Vollum::String& text, bool)
{
    if (beforeNotice)
        beforeNotice();
    PrintLine(Vollum::ToUtf8(text));
}

void ConsoleView::MessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    if (onMessage)
        onMessage(caption, text);
    else
        PrintMessageBox(caption, text);
    ++m_messages;
}

void ConsoleView::EndDialog(DialogResult result)
{
    std::lock_guard lock(m_mutex);
    // A later call replaces an earlier result.
    m_ended = result;
}

std::optional<DialogResult> ConsoleView::Ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}
