/*
 * Shows the patcher's main window with Qt. It is a frameless, fixed-size window that paints the
 * current page's background and the controller's texts, under picture buttons, progress bars and
 * web views that the constructor makes by id. Calls from the controller may come from any thread,
 * and most go through OnUi, which runs the work at once on the UI thread or posts it there,
 * waiting when a result is needed. RunModal turns its own event loop until EndDialog sets m_ended;
 * Finish then drops queued work, and OnUi runs nothing more. Mouse, keys, closing and the context
 * menu go to the controller while it runs.
 */
#include "QtDialogView.h"

#include "HoverButton.h"
#include "ImageFile.h"
#include "UiThread.h"
#include "UnusedDropDown.h"
#include "WaitingWindow.h"

#include "KivoPatcher/App/SupportBundle.h"
#include "KivoPatcher/Dialog/ControlIds.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRegion>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

#include <filesystem>

namespace
{
QString ToQString(const Vollum::String& text)
{
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Paths of the skin may be written with either separator; this platform reads "/".
QString ToPath(const Vollum::String& path)
{
    QString result = ToQString(path);
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QRect ToQRect(const ViewRect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The program icon: a gold "K" on a purple tile, drawn rather than loaded so that it always exists.
QIcon ProgramIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(58, 40, 112));
    painter.setPen(QPen(QColor(236, 196, 98), 4));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("K"));
    return QIcon(pixmap);
}

QFont TextFontFor(TextFont which, const QFont& defaultFont)
{
    // Status text uses a 14-pixel serif font and any other non-default kind a 16-pixel one;
    // Default keeps the widget's font.
    if (which == TextFont::Default)
        return defaultFont;
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(which == TextFont::Status ? 14 : 16);
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

QtDialogView::QtDialogView() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // Closing this window alone does not quit the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kDialogWidth, kDialogHeight);
    setWindowIcon(ProgramIcon());
    setFocusPolicy(Qt::StrongFocus);

    for (int id : ControlId::HoverButtonIds())
    {
        auto* button = new HoverButton(id, this);
        // Controls start at 0 x 0 and only appear once PlaceControl gives them a size.
        button->resize(0, 0);
        QObject::connect(button, &QAbstractButton::clicked, this,
                         [this, id]
                         {
                             // Clicks are dropped before a controller is attached and after the
                             // dialog has ended.
                             if (m_controller && !m_ended)
                                 m_controller->OnCommand(id);
                         });
        m_buttons[id] = button;
    }
    for (int id : ControlId::kProgressBars)
    {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        // This range of 0 to 255 holds until SetProgressRange changes it.
        bar->setRange(0, 255);
        bar->setValue(0);
        bar->resize(0, 0);
        bar->setStyleSheet(QStringLiteral("QProgressBar{background:#1e1e3c;border:1px solid #6070b4;}"
                                          "QProgressBar::chunk{background:qlineargradient(x1:0,y1:0,x2:0,y2:"
                                          "1,stop:0 #f6d77a,stop:1 #c08a28);}"));
        m_progressBars[id] = bar;
    }
    for (int id : ControlId::kBrowsers)
    {
        auto* browser = new QWebEngineView(this);
        browser->resize(0, 0);
        m_browsers[id] = browser;
    }
    CreateUnusedDropDown(this);
}

QtDialogView::~QtDialogView()
{
    // The bundle worker is joined first because it posts its report to this widget. Finish then
    // drops whatever is still queued, and the popups, which have no parent, are deleted here.
    if (m_bundleWorker.joinable())
        m_bundleWorker.join();
    Finish();
    for (QWidget* popup : m_popups)
        delete popup;
}

template <class Work> bool QtDialogView::OnUi(Work&& work, bool wait)
{
    // On the UI thread the work runs at once, whether or not wait is asked, and nothing is posted.
    if (QThread::currentThread() == thread())
    {
        if (m_ended)
            return false;
        work();
        return true;
    }
    // Once the dialog has ended, returns false without running or posting the work. The lock makes
    // the ended check and the post a single step against Finish.
    std::unique_lock lock(m_callMutex);
    if (m_ended)
        return false;
    if (!wait)
    {
        RunOnUiThread(this, std::forward<Work>(work), false);
        return true;
    }
    // Posted under the lock, waited for without it: Finish() drops posted work under the same lock,
    // which releases this wait.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [work = std::forward<Work>(work), done]() mutable
        {
            work();
            done->set_value();
        },
        Qt::QueuedConnection);
    // Because the caller blocks here, work may capture the caller's locals by reference, as
    // LoadButtonImages and ScreenSize do.
    lock.unlock();
    finished.wait();
    return true;
}

void QtDialogView::Finish()
{
    std::lock_guard lock(m_callMutex);
    m_ended = true;
    // Only queued calls aimed at this widget are removed; a caller waiting in OnUi sees its
    // promise destroyed and stops waiting.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

QWidget* QtDialogView::Control(int id) const
{
    // Buttons are searched first, then progress bars, then browsers. An unknown id gives nullptr,
    // which each caller here ignores.
    if (auto b = m_buttons.find(id); b != m_buttons.end())
        return b->second;
    if (auto p = m_progressBars.find(id); p != m_progressBars.end())
        return p->second;
    if (auto w = m_browsers.find(id); w != m_browsers.end())
        return w->second;
    return nullptr;
}

HoverButton* QtDialogView::Button(int id) const
{
    auto b = m_buttons.find(id);
    return b == m_buttons.end() ? nullptr : b->second;
}

DialogResult QtDialogView::RunModal(DialogController& controller)
{
    m_controller = &controller;
    // OnInitDialog may already end the dialog, and then the window is never shown.
    controller.OnInitDialog();
    if (!m_ended)
    {
        show();
        raise();
        activateWindow();
        PostPageShape();
        QEventLoop loop;
        // Each pass blocks until some event arrives; EndDialog posts an empty call so that the new
        // m_ended is seen promptly.
        while (!m_ended)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Finish runs again so that work posted after the end is dropped. Clearing m_controller makes
    // later paints, keys and clicks ignore the controller.
    Finish();
    hide();
    if (m_waiting)
        m_waiting->hide();
    m_controller = nullptr;
    return m_result;
}

void QtDialogView::PlaceControl(int id, int x, int y, int width, int height)
{
    OnUi(
        [=, this]
        {
            if (QWidget* control = Control(id))
                control->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
        },
        false);
}

void QtDialogView::ShowControl(int id, bool show)
{
    OnUi(
        [=, this]
        {
            if (QWidget* control = Control(id))
                control->setVisible(show);
        },
        false);
}

void QtDialogView::SetImageState(int id, ImageState state)
{
    OnUi(
        [=, this]
        {
            if (HoverButton* button = Button(id))
                button->SetImageState(state);
        },
        false);
}

void QtDialogView::SetControlText(int id, const Vollum::String& text)
{
    OnUi(
        [this, id, value = ToQString(text)]
        {
            if (HoverButton* button = Button(id))
                button->SetButtonText(value);
        },
        false);
}

int QtDialogView::LoadButtonImages(int id, const Vollum::String& normal, const Vollum::String& hover,
                                   const Vollum::String& pressed)
{
    int result = 0;
    OnUi(
        [&, this]
        {
            if (HoverButton* button = Button(id))
                result = button->LoadImages(ToPath(normal), ToPath(hover), ToPath(pressed));
        },
        true);
    return result;
}

void QtDialogView::RedrawControl(int id)
{
    OnUi(
        [=, this]
        {
            if (QWidget* control = Control(id))
                control->repaint();
        },
        false);
}

void QtDialogView::SetProgressRange(int id, int low, int high)
{
    OnUi(
        [=, this]
        {
            if (auto bar = m_progressBars.find(id); bar != m_progressBars.end())
                bar->second->setRange(low, high);
        },
        false);
}

void QtDialogView::SetProgressPosition(int id, int position)
{
    OnUi(
        [=, this]
        {
            if (auto bar = m_progressBars.find(id); bar != m_progressBars.end())
                bar->second->setValue(
                    ClampProgressPosition(position, bar->second->minimum(), bar->second->maximum()));
        },
        false);
}

void QtDialogView::Navigate(int browserId, const Vollum::String& url, const Vollum::String& target)
{
    OnUi(
        [this, browserId, address = ToQString(url), blank = !target.empty()]
        {
            auto browser = m_browsers.find(browserId);
            if (browser == m_browsers.end())
                return;
            // Only whether target is empty is used: an empty one loads the page in the embedded
            // view.
            if (!blank)
            {
                browser->second->load(QUrl(address));
                return;
            }
            // A new top-level browser window of its own.
            auto* window = new QWebEngineView();
            // The window is not deleted on close, so the pointer kept in m_popups stays valid
            // until the destructor deletes it.
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            window->setWindowTitle(address);
            window->resize(960, 680);
            window->load(QUrl(address));
            window->show();
            m_popups.push_back(window);
        },
        false);
}

void QtDialogView::SetCaption(const Vollum::String& caption)
{
    OnUi([this, text = ToQString(caption)] { setWindowTitle(text); }, false);
}

void QtDialogView::ScreenSize(int& width, int& height)
{
    OnUi(
        [&]
        {
            // Blocks until the UI thread has read the primary screen; after the end, both outputs
            // are left as they were.
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            width = screen.width();
            height = screen.height();
        },
        true);
}

void QtDialogView::PlaceWindow(int x, int y, int width, int height)
{
    OnUi(
        [=, this]
        {
            // This fixed size takes over from the one set in the constructor.
            setFixedSize(width, height);
            move(x, y);
            raise();
        },
        false);
}

void QtDialogView::SetWindowRegion(const std::vector<ViewRect>& rectangles)
{
    // The region is built on the calling thread and copied into the work. The mask limits drawing
    // and mouse input to the union of the rectangles.
    QRegion region;
    for (const ViewRect& r : rectangles)
        region += ToQRect(r);
    OnUi(
        [this, region]
        {
            setMask(region);
            update();
        },
        false);
}

QImage* QtDialogView::Background(DialogPage page)
{
    // News, Server and Patch each own one slot of m_backgrounds. Any other page has none, so
    // loading it fails and painting fills a flat colour.
    switch (page)
    {
    case DialogPage::News:
        return &m_backgrounds[0];
    case DialogPage::Server:
        return &m_backgrounds[1];
    case DialogPage::Patch:
        return &m_backgrounds[2];
    default:
        return nullptr;
    }
}

bool QtDialogView::LoadPageBackground(DialogPage page, const Vollum::String& path)
{
    QImage* background = Background(page);
    if (background == nullptr)
        return false;
    bool loaded = false;
    OnUi(
        [&]
        {
            *background = LoadSkinImage(ToPath(path));
            loaded = !background->isNull();
        },
        true);
    return loaded;
}

bool QtDialogView::DecodeImage(const Vollum::String& path, RgbImage& image)
{
    // Runs on the calling thread, as it touches no widget.
    QImage decoded = LoadSkinImage(ToPath(path));
    if (decoded.isNull())
        return false;
    decoded = decoded.convertToFormat(QImage::Format_RGB32);
    image.width = decoded.width();
    image.height = decoded.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
    {
        const auto* line = reinterpret_cast<const QRgb*>(decoded.constScanLine(y));
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = line[x] & 0xFFFFFFu;
    }
    return true;
}

void QtDialogView::RedrawWindow()
{
    // repaint paints at once on the UI thread, rather than scheduling a paint as update does.
    OnUi([this] { repaint(); }, false);
}

void QtDialogView::RedrawArea(const ViewRect& area)
{
    OnUi([this, r = ToQRect(area)] { repaint(r); }, false);
}

void QtDialogView::PostPageShape()
{
    std::unique_lock lock(m_callMutex);
    if (m_ended)
        return;
    // Always posted, also from the UI thread: it runs after the current event has been handled.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // The shape is computed only while a controller is attached and the dialog runs.
            if (m_controller && !m_ended)
                m_controller->OnPageShape();
        },
        Qt::QueuedConnection);
}

void QtDialogView::MessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    OnUi(
        [this, title = ToQString(caption), body = ToQString(text)]
        {
            // The call waits until OK is pressed; the box is owned by the window only while the
            // window is visible.
            QMessageBox box(QMessageBox::NoIcon, title, body, QMessageBox::Ok, isVisible() ? this : nullptr);
            box.exec();
        },
        true);
}

bool QtDialogView::AskYesNo(const Vollum::String& caption, const Vollum::String& text)
{
    bool yes = false;
    OnUi(
        [this, &yes, title = ToQString(caption), body = ToQString(text)]
        {
            // No is the default button, and the answer stays false when the dialog has already
            // ended.
            yes = QMessageBox::question(isVisible() ? this : nullptr, title, body,
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
        },
        true);
    return yes;
}

void QtDialogView::ShowNotice(const Vollum::String& text, bool lasting)
{
    // Notices that are not lasting are not shown at all.
    if (!lasting)
        return;
    OnUi(
        [this, body = ToQString(text)]
        {
            auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), body, QMessageBox::Ok,
                                        isVisible() ? this : nullptr);
            // The box is modeless, deletes itself when closed and is not waited for.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        false);
}

void QtDialogView::ShowWaitingWindow()
{
    OnUi(
        [this]
        {
            // The window is created on first use and reused after that; RunModal hides it at the
            // end.
            if (!m_waiting)
                m_waiting = std::make_unique<WaitingWindow>();
            m_waiting->show();
            m_waiting->raise();
        },
        false);
}

void QtDialogView::HideWaitingWindow()
{
    OnUi(
        [this]
        {
            if (m_waiting)
                m_waiting->hide();
        },
        false);
}

void QtDialogView::EndDialog(DialogResult result)
{
    OnUi(
        [this, result]
        {
            // When called from another thread this is posted, so the result is set and the loop
            // ends only when the UI thread reaches it.
            m_result = result;
            m_ended = true;
            // Wake the modal run.
            QMetaObject::invokeMethod(
                this, [] {}, Qt::QueuedConnection);
        },
        false);
}

void QtDialogView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Before a controller exists, the News background is drawn.
    const QImage* background = Background(m_controller ? m_controller->CurrentPage() : DialogPage::News);
    if (background && !background->isNull())
        painter.drawImage(QPoint(0, 0), *background);
    else
        painter.fillRect(rect(), QColor(40, 40, 56));
    if (!m_controller)
        return;
    for (const TextItem& item : m_controller->PageTexts())
    {
        // Each item saves and restores the painter, so its pen, font and clip do not carry over to
        // the next one.
        painter.save();
        painter.setPen(QColor(item.colour.red, item.colour.green, item.colour.blue));
        painter.setFont(TextFontFor(item.font, font()));
        const QRect area = ToQRect(item.area);
        int flags = Qt::AlignVCenter | Qt::TextSingleLine;
        switch (item.align)
        {
        case TextAlign::LeftNoClip:
            flags |= Qt::AlignLeft | Qt::TextDontClip;
            break;
        case TextAlign::CentreNoClip:
            flags |= Qt::AlignHCenter | Qt::TextDontClip;
            break;
        case TextAlign::CentreClipped:
            flags |= Qt::AlignHCenter;
            // Only CentreClipped clips to its area; the other alignments may draw past it.
            painter.setClipRect(area);
            break;
        }
        painter.drawText(area, flags, ToQString(item.text));
        painter.restore();
    }
}

void QtDialogView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // The repair entry is offered only while the dialog runs; the bundle entry is always there.
    if (m_controller && !m_ended)
        menu.addAction(ToQString(m_controller->RepairCommandText()) + QStringLiteral("\tF5"), this,
                       [this] { m_controller->OnRepair(); });
    menu.addAction(QStringLiteral("Create support bundle\u2026"), this, [this] { CreateSupportBundle(); });
    menu.exec(event->globalPos());
}

// Asks where to write the bundle, writes it on a worker (the installation is the current folder, as
// for the patch run) and reports the outcome on the UI thread.
void QtDialogView::CreateSupportBundle()
{
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Create support bundle"),
                                     QDir::home().filePath(QStringLiteral("kivo-support.tar.gz")),
                                     QStringLiteral("Support bundle (*.tar.gz)"));
    if (file.isEmpty())
        return;
    // A previous worker is joined first, so the UI waits for it, because assigning over a joinable
    // std::thread would terminate the program.
    if (m_bundleWorker.joinable())
        m_bundleWorker.join();
    m_bundleWorker = std::thread(
        [this, archive = file.toStdString()]
        {
            std::error_code ec;
            const SupportBundleResult result = WriteSupportBundle(std::filesystem::current_path(ec), archive);
            const QString text = result.written
                                     ? QStringLiteral("The support bundle was written to %1.")
                                           .arg(QString::fromStdString(archive))
                                     : QStringLiteral("The support bundle could not be written: %1")
                                           .arg(QString::fromStdString(result.error));
            // The outcome is posted to the UI thread without waiting.
            RunOnUiThread(
                this,
                [this, text] { QMessageBox::information(this, QStringLiteral("Support bundle"), text); },
                false);
        });
}

void QtDialogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Let the window system move the window as if its caption were held; where it cannot, follow
    // the mouse ourselves.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // The offset keeps the grabbed point under the mouse. A window at (100, 100) clicked at (130,
    // 110) gives (30, 10), and the mouse at (200, 150) then moves it to (170, 140).
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void QtDialogView::mouseMoveEvent(QMouseEvent* event)
{
    // The window moves only while the left button is still held after a press that the window
    // system did not take over.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void QtDialogView::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void QtDialogView::keyPressEvent(QKeyEvent* event)
{
    // Keys are ignored before a controller is attached and after the end.
    if (!m_controller || m_ended)
        return;
    switch (event->key())
    {
    case Qt::Key_Escape:
        m_controller->OnCancelKey();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_controller->OnEnterKey();
        break;
    case Qt::Key_F5:
        m_controller->OnRepair();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QtDialogView::closeEvent(QCloseEvent* event)
{
    if (m_controller && !m_ended)
    {
        // While the dialog runs, closing the window becomes the cancel key and the controller
        // decides what happens. After the end, the window simply closes.
        event->ignore();
        m_controller->OnCancelKey();
        return;
    }
    event->accept();
}
