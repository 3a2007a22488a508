/*
 * Gives each App test a fresh temporary installation folder that is also the current folder from
 * SetUp to TearDown. The folder holds a patchcfg.ini naming the log file and the programs to
 * start, and a localization table whose texts the tests compare against. The profile cache is
 * cleared after every Write and at both ends of a test, so settings read later come from the files
 * as they now stand. Options points CKivoPatcherApp at an executable inside the folder and at the
 * recording seams, so a test can inspect message boxes and program starts afterwards.
 */
#pragma once
// A temporary installation folder made the current folder for the length of a test, a recording
// AppSeams, and small helpers to write settings files and read results.
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "Support/RecordingSeams.h"
#include "Support/TempFolder.h"
#include "Vollum/Platform/Profile.h"
#include "Vollum/System/String.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Relative paths used by the app and by settings reads resolve inside the temporary root
        // for as long as m_current holds a value.
        m_current.emplace(m_root.Root());
        Vollum::Platform::ClearProfileCache();
        // startgame and startpatcher are the game.bin and restart.bin the startup tests expect
        // back, and startrestart names the same file as the executable path that Options gives.
        Write("Config/patchcfg.ini", "[KivoPatcher]\nLogFile=KivoPatcher.log\nLogDateTime=0\nLogLevel=4\n"
                                     "[APP]\nstartgame=game.bin\nstartpatcher=restart.bin\n"
                                     "startrestart=KivoPatcherU\n");
        // MSG_FILEMOVE_ERR takes the source and destination through its two %s; Error and Bad
        // configuration are the caption and text of the configuration error box.
        Write("res/localization.csv", "\xEF\xBB\xBFMSG_KEY,MSG_CONTENT\n"
                                      "ERR_GENERAL,Error\n"
                                      "MSG_CONFIGURATION_ERR,Bad configuration\n"
                                      "MSG_FILEMOVE_ERR,cannot move %s to %s\n"
                                      "MSG_CHECK_OPENAPP_PROCESS,Close other programs.\n"
                                      "MSG_ASK_RESTART_SYS,Restart the computer.\n");
    }

    void TearDown() override
    {
        // Restores the previous current folder before m_root is destroyed with the fixture.
        m_current.reset();
        Vollum::Platform::ClearProfileCache();
    }

    CKivoPatcherApp::Options Options()
    {
        CKivoPatcherApp::Options options;
        // The file need not exist; only its path inside the root matters.
        options.executablePath = m_root.Path("KivoPatcherU");
        // The options carry only the address of the fixture's seams, which live as long as the
        // test does.
        options.seams = &seams;
        return options;
    }

    // Writes a file below the installation folder (parents created), replacing it.
    void Write(const std::string& relative, std::string_view bytes)
    {
        m_root.Write(relative, bytes);
        Vollum::Platform::ClearProfileCache();
    }

    std::string Read(const std::string& relative) const { return m_root.Read(relative); }

    bool Exists(const std::string& relative) const
    {
        return std::filesystem::exists(m_root.Native(relative));
    }

    std::string Root() const { return m_root.Root().string(); }

    KivoTest::RecordingSeams seams;

private:
    KivoTest::TempFolder m_root{"kivo-app"};
    // Optional, so the folder is entered in SetUp after m_root exists and left again in TearDown.
    std::optional<KivoTest::CurrentFolder> m_current;
};

inline std::string Utf8(const Vollum::String& text)
{
    return Vollum::ToUtf8(text);
}
