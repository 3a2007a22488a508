#pragma once
// The application's seams as tests see them: every message box, program start, end of the process and
// sleep is recorded, in order, and nothing leaves the process unless a test says so. Safe to call from
// worker threads; the readers answer copies. For test programs that link the core library.
#include "KivoPatcher/App/AppSeams.h"
#include "Vollum/System/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace KivoTest
{

class RecordingSeams : public AppSeams
{
public:
    struct Box
    {
        std::string caption;
        std::string text;
    };
    struct Start
    {
        std::string path;
        std::vector<std::string> args;
        bool wait = false;
    };
    // Plays a started program and answers whether it started (exit code stored when waited for).
    using ProgramPlayer = std::function<bool(
        const Vollum::String& path, const Vollum::Vector<Vollum::String>& args, bool wait, int* exitCode)>;

    // A box as one text, "caption|text".
    static std::string Join(const Vollum::String& caption, const Vollum::String& text)
    {
        return Vollum::ToUtf8(caption) + "|" + Vollum::ToUtf8(text);
    }

    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override
    {
        std::lock_guard lock(m_mutex);
        m_boxes.push_back({Vollum::ToUtf8(caption), Vollum::ToUtf8(text)});
        m_events.push_back("box " + Join(caption, text));
    }
    // Recorded, then played by playProgram; without one, any non-empty path "starts" and a waited
    // program ends with 0.
    bool StartProgram(const Vollum::String& path, const Vollum::Vector<Vollum::String>& args, bool wait,
                      int* exitCode) override
    {
        {
            std::lock_guard lock(m_mutex);
            Start start{Vollum::ToUtf8(path), {}, wait};
            for (const Vollum::String& arg : args)
                start.args.push_back(Vollum::ToUtf8(arg));
            m_starts.push_back(start);
            m_events.push_back("start " + start.path);
        }
        if (playProgram)
            return playProgram(path, args, wait, exitCode);
        if (wait && exitCode != nullptr)
            *exitCode = 0;
        return !path.empty();
    }
    void EndProcess(int code) override
    {
        std::lock_guard lock(m_mutex);
        m_endCodes.push_back(code);
        m_events.push_back("end " + std::to_string(code));
    }
    // Recorded, then handed to onSleep (which may throw to leave a worker that would wait for ever).
    void SleepMs(int milliseconds) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(milliseconds);
            m_events.push_back("sleep " + std::to_string(milliseconds));
        }
        if (onSleep)
            onSleep(milliseconds);
    }
    std::uint32_t Milliseconds() override { return clock.load(); }

    // Adds an event of the test's own (a dialog fake's call, for example) to the same ordered list.
    void Record(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Forgets everything recorded so far; the settings below stay.
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
        m_starts.clear();
        m_endCodes.clear();
        m_sleeps.clear();
        m_events.clear();
    }

    std::vector<Box> Boxes() const { return Copy(m_boxes); }
    // The boxes as "caption|text".
    std::vector<std::string> Messages() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> messages;
        for (const Box& box : m_boxes)
            messages.push_back(box.caption + "|" + box.text);
        return messages;
    }
    std::vector<Start> Starts() const { return Copy(m_starts); }
    // The paths of the programs started without waiting for them (the game, the restart program).
    std::vector<std::string> Launched() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        for (const Start& start : m_starts)
            if (!start.wait)
                paths.push_back(start.path);
        return paths;
    }
    std::vector<int> EndCodes() const { return Copy(m_endCodes); }
    std::vector<int> Sleeps() const { return Copy(m_sleeps); }
    // Every call and Record in order: "box caption|text", "start path", "end code", "sleep ms".
    std::vector<std::string> Events() const { return Copy(m_events); }

    // Settings: set them before the code under test runs.
    ProgramPlayer playProgram;
    std::function<void(int milliseconds)> onSleep;
    std::atomic<std::uint32_t> clock{1};

private:
    template <typename T> std::vector<T> Copy(const std::vector<T>& records) const
    {
        std::lock_guard lock(m_mutex);
        return records;
    }

    mutable std::mutex m_mutex;
    std::vector<Box> m_boxes;
    std::vector<Start> m_starts;
    std::vector<int> m_endCodes;
    std::vector<int> m_sleeps;
    std::vector<std::string> m_events;
};

} // namespace KivoTest
