// QtMessages: where Qt's own messages go.
#include "desktop/QtMessages.h"

#include "desktop/SessionEnd.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

namespace tovrelin {

namespace {

void HandleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        // Qt ends the process after this; it must not do so without a word.
        QByteArray line = message.toLocal8Bit();
        line.replace('\n', ' ');
        std::fprintf(stderr, "tovrelin: %s\n", line.constData());
        std::fflush(stderr);
        return;
    }
    // The xcb platform says this on the UI thread right before it ends the process itself.
    const QCoreApplication* app = QCoreApplication::instance();
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        app != nullptr && QThread::currentThread() == app->thread() &&
        SessionEnd::Instance() != nullptr)
        SessionEnd::Instance()->Request(SessionEndCause::DisplayLost);
}

} // namespace

void InstallQtMessageHandler()
{
    qInstallMessageHandler(HandleQtMessage);
}

} // namespace tovrelin
