// DisplayCheck: whether the X display the program is about to use can be reached.
#include "desktop/DisplayCheck.h"

#include "desktop/X11Chrome.h"

#include <QByteArray>
#include <QtGlobal>

namespace tovrelin {

std::string UnreachableDisplayMessage()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (x11::CanConnect(display.isEmpty() ? nullptr : display.constData()))
        return {};
    return "tovrelin: cannot connect to the X display \"" + display.toStdString() +
           "\" (DISPLAY): no X server there, or it refused the connection.\n";
}

} // namespace tovrelin
