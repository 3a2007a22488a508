#pragma once
// QtDialogView: the main window of the Qt front end and its DialogView. A frameless 800 x 532 window
// with a task-bar entry that paints the current page's bitmap unscaled at (0, 0) (a plain fill when it
// did not load) and the page texts over it, cuts its shape to the page's region, and holds the
// controls of all three pages: 77 hover buttons, 2 progress bars (0 ... 255) and 3 embedded browsers.
// A press on the background drags the window; Escape and the close command end the dialog with
// Cancel, Enter with OK. The window's context menu offers the support bundle (written off the UI
// thread; its outcome is shown in a message box).
//
// Threads: every DialogView operation may be called from any thread. Calls made off the UI thread are
// carried out on it, in the order they were made; those that answer or block (MessageBox,
// LoadButtonImages, LoadPageBackground, ScreenSize) wait for it. A call made on the UI thread runs at
// once. After EndDialog, and once the modal run has returned, calls are ignored and a waiting worker
// is released, so no worker blocks on a window that is gone. No widget is touched off the UI thread.
#include "KivoPatcher/Dialog/DialogView.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HoverButton;
class QProgressBar;
class QWebEngineView;
class WaitingWindow;

class QtDialogView : public QWidget, public DialogView
{
public:
    QtDialogView();
    ~QtDialogView() override;
    QtDialogView(const QtDialogView&) = delete;
    QtDialogView& operator=(const QtDialogView&) = delete;

    // Runs the dialog: the controller's initialisation, then the window is shown and events are
    // handled until EndDialog. UI thread only; returns how the dialog ended.
    DialogResult RunModal(DialogController& controller);

    // --- DialogView ----------------------------------------------------------------------------------
    void PlaceControl(int id, int x, int y, int width, int height) override;
    void ShowControl(int id, bool show) override;
    void SetImageState(int id, ImageState state) override;
    void SetControlText(int id, const Vollum::String& text) override;
    int LoadButtonImages(int id, const Vollum::String& normal, const Vollum::String& hover,
                         const Vollum::String& pressed) override;
    void RedrawControl(int id) override;
    void SetProgressRange(int id, int low, int high) override;
    void SetProgressPosition(int id, int position) override;
    void Navigate(int browserId, const Vollum::String& url, const Vollum::String& target) override;
    void SetCaption(const Vollum::String& caption) override;
    void ScreenSize(int& width, int& height) override;
    void PlaceWindow(int x, int y, int width, int height) override;
    void SetWindowRegion(const std::vector<ViewRect>& rectangles) override;
    bool LoadPageBackground(DialogPage page, const Vollum::String& path) override;
    bool DecodeImage(const Vollum::String& path, RgbImage& image) override;
    void RedrawWindow() override;
    void RedrawArea(const ViewRect& area) override;
    void PostPageShape() override;
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override;
    bool AskYesNo(const Vollum::String& caption, const Vollum::String& text) override;
    // A lasting notice is an information box that does not block; a passing one is not shown (the
    // waiting window says the same).
    void ShowNotice(const Vollum::String& text, bool lasting) override;
    void ShowWaitingWindow() override;
    void HideWaitingWindow() override;
    void EndDialog(DialogResult result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Runs work on the UI thread (see the header comment); false when the view no longer takes calls.
    template <class Work> bool OnUi(Work&& work, bool wait);
    QWidget* Control(int id) const;
    HoverButton* Button(int id) const;
    void Finish();
    void CreateSupportBundle();

    DialogController* m_controller = nullptr;
    std::map<int, HoverButton*> m_buttons;
    std::map<int, QProgressBar*> m_progressBars;
    std::map<int, QWebEngineView*> m_browsers;
    std::vector<QWidget*> m_popups;
    // The background picture of a page; null for DialogPage::None.
    QImage* Background(DialogPage page);
    QImage m_backgrounds[3];
    std::unique_ptr<WaitingWindow> m_waiting;
    QPoint m_dragOffset;
    bool m_dragging = false;
    std::thread m_bundleWorker; // the last support bundle's writer; joined before the next and at the end

    std::mutex m_callMutex;           // orders "is the view still taking calls" with posting them
    std::atomic<bool> m_ended{false}; // EndDialog was called or the modal run returned
    DialogResult m_result = DialogResult::Cancel;
};
