#include "ConsoleView.h"

#include "KivoPatcher/Dialog/ControlIds.h"

#include <cstdio>
#include <string>

namespace
{
std::mutex g_outputMutex;
}

void PrintMessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    const std::string line = Vollum::ToUtf8(caption) + ": " + Vollum::ToUtf8(text) + "\n";
    std::lock_guard lock(g_outputMutex);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ConsoleView::SetProgressPosition(int id, int)
{
    if (id == ControlId::kProgressTotal && onProgress)
        onProgress();
}

void ConsoleView::SetCaption(const Vollum::String& caption)
{
    if (caption.empty())
        return;
    std::lock_guard lock(g_outputMutex);
    std::fprintf(stdout, "%s\n", Vollum::ToUtf8(caption).c_str());
    std::fflush(stdout);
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
    m_ended = result;
}

std::optional<DialogResult> ConsoleView::Ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}
