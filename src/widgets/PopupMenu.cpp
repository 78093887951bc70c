// PopupMenu: a context menu whose items run through the default error handler.
#include "widgets/PopupMenu.h"

#include "widgets/Guard.h"

#include <QMenu>

namespace tovrelin {

PopupMenu::PopupMenu(QWidget* owner) : QObject(owner), m_menu(new QMenu(owner)) {}

PopupMenu::~PopupMenu() = default;

void PopupMenu::AddItem(const std::string& caption, std::function<void()> onClick)
{
    if (caption == "-") {
        m_menu->addSeparator();
        return;
    }
    QAction* action = m_menu->addAction(QString::fromUtf8(caption.c_str()));
    connect(action, &QAction::triggered, this, [handler = std::move(onClick)] { Guard(handler); });
}

void PopupMenu::Popup(const QPoint& globalPos)
{
    if (OnPopup)
        Guard(OnPopup);
    if (!m_menu->actions().isEmpty())
        m_menu->popup(globalPos);
}

} // namespace tovrelin
