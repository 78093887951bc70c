// PopupMenu: a context menu whose opening and items are signals for guarded handlers.
#pragma once

#include <QAction>
#include <QObject>

#include <string>

class QMenu;
class QPoint;
class QWidget;

namespace tovrelin {

// A context menu: Opening is emitted as it is about to open; a menu without items shows nothing.
// Handlers of Opening and of the items' QAction::triggered are connected through ConnectGuarded.
class PopupMenu : public QObject
{
    Q_OBJECT

public:
    explicit PopupMenu(QWidget* owner);
    ~PopupMenu() override;

    // Adds an item and returns its action; the caption "-" adds a separator.
    QAction* AddItem(const std::string& caption);

    // Emits Opening, then opens the menu at a screen position when it has items.
    void Popup(const QPoint& globalPos);

    QMenu* Menu() const { return m_menu; }

Q_SIGNALS:
    void Opening();

private:
    QMenu* m_menu;
};

} // namespace tovrelin
