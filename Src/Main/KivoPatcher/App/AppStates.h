#pragma once
// The two states the application object shares between the main dialog and its workers. Each is kept
// in one atomic of CKivoPatcherApp and changed only through its setter there (SetUiState,
// SetLaunchState); the dialog reaches them through DialogHost. The numbers are the ones the log and
// the tests have always shown.

// What the dialog's commands may do now (m_uiState).
enum class UiState : int
{
    None = 0,           // before start-up has shown the dialog
    Ready = 1,          // commands are taken
    Launching = 2,      // the launch worker runs; the dialog ends with it
    PatchProcedure = 3, // the patch procedure fetches the plan files
    Directory = 4,      // the directory worker fetches the server directory
    Repairing = 5,      // the repair worker checks and fetches the installation's files
};

// How far a requested launch has got (m_launchState); the launch monitor follows it.
enum class LaunchState : int
{
    None = 0,        // before start-up reset the state
    Requested = 1,   // the dialog asked for a launch; the launch worker has not begun downloading
    Downloading = 2, // the packages are being downloaded
    Installing = 3,  // the packages are being installed
    Idle = 4,        // no launch in progress (the monitor stops)
};
