// PopupMenu: a context menu whose items run through the default error handler.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QMenu;
class QPoint;
class QWidget;

namespace tovrelin {

// A context menu: OnPopup runs as it is about to open; a menu without items shows nothing.
class PopupMenu : public QObject
{
    Q_OBJECT

public:
    explicit PopupMenu(QWidget* owner);
    ~PopupMenu() override;

    // Adds an item; the caption "-" adds a separator.
    void AddItem(const std::string& caption, std::function<void()> onClick);

    std::function<void()> OnPopup;

    // Runs OnPopup, then opens the menu at a screen position when it has items.
    void Popup(const QPoint& globalPos);

    QMenu* Menu() const { return m_menu; }

private:
    QMenu* m_menu;
};

} // namespace tovrelin
