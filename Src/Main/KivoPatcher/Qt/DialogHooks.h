#pragma once
// Hands the application's requests to the main dialog while it exists (IDialogHooks over
// CKivoPatcherDlg). Callable from any thread, as the dialog's operations are.
#include "KivoPatcher/AppSeams.h"
#include "KivoPatcher/KivoPatcherDlg.h"

class DialogHooks : public IDialogHooks
{
public:
    explicit DialogHooks(CKivoPatcherDlg& dialog) : m_dialog(dialog) {}

    void ShowPage() override { m_dialog.ShowPage(); }
    void SetReady() override { m_dialog.SetReady(); }
    void UpdateProgress() override { m_dialog.UpdateProgress(); }
    void RedrawServerVersion() override { m_dialog.RedrawServerVersion(); }
    void RedrawLocalVersion() override { m_dialog.RedrawLocalVersion(); }
    void RedrawProgressTexts() override { m_dialog.RedrawProgressTexts(); }
    void SetButtonState(int id, int imageState) override { m_dialog.SetButtonState(id, imageState); }
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override
    {
        m_dialog.MessageBox(caption, text);
    }
    void HideWaitingWindow() override { m_dialog.HideWaitingWindow(); }

private:
    CKivoPatcherDlg& m_dialog;
};
