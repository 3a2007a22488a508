/*
 * Shows an owner-less OK message box on the UI thread. Both texts are converted first, so the
 * posted work holds its own copies.
 */
#include "QtAppSeams.h"

#include "UiThread.h"

#include <QApplication>
#include <QMessageBox>

void QtAppSeams::MessageBox(const Vollum::String& caption, const Vollum::String& text)
{
    const QString title = QString::fromWCharArray(caption.data(), static_cast<qsizetype>(caption.size()));
    const QString body = QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
    RunOnUiThread(
        qApp,
        [title, body]
        {
            QMessageBox box(QMessageBox::NoIcon, title, body, QMessageBox::Ok);
            box.exec();
        },
        true);
}
