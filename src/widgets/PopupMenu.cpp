// PopupMenu: a context menu whose opening and items are signals for guarded handlers.
#include "widgets/PopupMenu.h"

#include <QMenu>

namespace tovrelin {

PopupMenu::PopupMenu(QWidget* owner) : QObject(owner), m_menu(new QMenu(owner)) {}

PopupMenu::~PopupMenu() = default;

QAction* PopupMenu::AddItem(const std::string& caption)
{
    if (caption == "-")
        return m_menu->addSeparator();
    return m_menu->addAction(QString::fromUtf8(caption.c_str()));
}

void PopupMenu::Popup(const QPoint& globalPos)
{
    Q_EMIT Opening();
    if (!m_menu->actions().isEmpty())
        m_menu->popup(globalPos);
}

} // namespace tovrelin
