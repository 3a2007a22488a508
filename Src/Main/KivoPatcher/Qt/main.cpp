// KivoPatcherU: the patcher and launcher with its skinned window.
//
// Start-up is the one every front end shares (RunKivoPatcher); this program adds the Qt application,
// real message boxes, and the main window as the dialog's view. The embedded browser needs no flags
// from the user: running as root, the program turns the browser's sandbox off for itself, and the
// browser renders in software so that it also works on displays without GPU (such as Xvfb).
#include "QtAppSeams.h"
#include "QtDialogView.h"

#include "KivoPatcher/App/AppDialogHost.h"
#include "KivoPatcher/App/KivoPatcherApp.h"
#include "KivoPatcher/Dialog/KivoPatcherDlg.h"
#include "Vollum/Diagnostics/ExceptionManager.h"
#include "Vollum/Platform/SystemInfo.h"

#include <QApplication>
#include <QByteArray>

namespace
{
void AddBrowserFlag(QByteArray& flags, const char* flag)
{
    if (!flags.contains(flag))
        flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
}

void PrepareBrowserEnvironment()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (Vollum::Platform::QueryUserName() == L"root")
    {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        AddBrowserFlag(flags, "--no-sandbox");
    }
    AddBrowserFlag(flags, "--disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
} // namespace

int main(int argc, char** argv)
{
    PrepareBrowserEnvironment();
    QApplication application(argc, argv);
    QtAppSeams seams;
    CKivoPatcherApp::Options options;
    options.seams = &seams;
    // The application object outlives everything below; the process ends through the seams so that
    // no worker still running races the teardown of static objects.
    auto* app = new CKivoPatcherApp(options);
    const int code = RunKivoPatcher(*app,
                                    [](CKivoPatcherApp& owner)
                                    {
                                        // Kept alive after the dialog closes: its workers may still
                                        // run until the process ends.
                                        auto* host = new AppDialogHost(owner);
                                        auto* view = new QtDialogView();
                                        auto* dialog = new CKivoPatcherDlg(*host, *view);
                                        owner.SetMainDialog(dialog);
                                        view->RunModal(*dialog);
                                        owner.SetMainDialog(nullptr);
                                    });
    seams.EndProcess(code);
    return code;
}
