// Announcer: tells a screen reader of a line once, as a notification it speaks unasked.
#pragma once

#include <QObject>
#include <QString>

#include <deque>

class QAccessibleEvent;
class QAccessibleInterface;
class QWidget;

namespace tovrelin {

// Each announcement is an accessible notification of its own, a child of the window's accessible
// object, named by its text, with the text as a label inside it (what Orca speaks of a
// notification after its role), described "good" or "bad". Its appearance (the "showing" state
// set, AT-SPI's object:state-changed:showing) is sent once, when the line is announced; nothing
// else about it is ever sent, so a redraw, an expiry or a scroll announces nothing. The last
// Kept announcements stay readable, for the reader that asks for them after the event.
// Lives as a child of the window it speaks for; the window's accessible object lists its
// notifications after its widgets.
class Announcer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t Kept = 32;

    explicit Announcer(QWidget* window);
    ~Announcer() override;

    // True while an assistive technology listens: before that, an announcement costs nothing,
    // and callers need not work out its text.
    static bool Wanted();
    // Test seam: where the platform has no accessibility bridge (Qt's offscreen platform), the
    // events go to this handler instead, as though a reader listened; null ends that.
    static void SetEventSinkForTests(void (*sink)(QAccessibleEvent* event));

    // Qt 6.4 cannot say how urgent a notification is on the AT-SPI bus: a bad line is told
    // like a good one, and only its description says "bad".
    void Announce(const QString& text, bool bad);

    // The window the notifications belong to, and the accessible notifications kept, oldest first.
    QWidget* Window() const;
    int Count() const { return static_cast<int>(m_kept.size()); }
    QAccessibleInterface* At(int index) const;
    int IndexOf(const QAccessibleInterface* note) const;

    // The announcer of a window, or null.
    static Announcer* Of(const QWidget* window);

private:
    std::deque<unsigned> m_kept; // accessible ids
};

} // namespace tovrelin
