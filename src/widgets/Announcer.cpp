// Announcer: tells a screen reader of a line once, as a notification it speaks unasked.
#include "widgets/Announcer.h"

#include <QAccessible>
#include <QPointer>
#include <QWidget>

namespace tovrelin {

namespace {

// Shared by the whole process: while set, it makes Wanted true and takes the events of every
// announcer, so a test has to set it back to null.
void (*g_sinkForTests)(QAccessibleEvent*) = nullptr;

// What a notification holds: its text as a label, which a screen reader reads out after the
// notification's role.
class NoteText final : public QAccessibleInterface
{
public:
    // Called from Note's constructor, while that note is still being built, so the pointer may
    // only be stored here and not used.
    NoteText(QAccessibleInterface* note, QString text) : m_note(note), m_text(std::move(text)) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_note->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return m_note; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? m_text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_note->rect(); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    // Not owned. The note deletes this label in its own destructor, so the pointer does not
    // outlive its target.
    QAccessibleInterface* m_note;
    QString m_text;
};

// One announcement, with no QObject behind it. Qt therefore cannot tie its lifetime to an object:
// it lives in Qt's table under an id until it is deleted by that id.
class Note final : public QAccessibleInterface
{
public:
    Note(Announcer& announcer, QString text, bool bad)
        : m_announcer(&announcer), m_text(std::move(text)), m_bad(bad)
    {
        // Reads the member, not the parameter, which has already been moved from. Registering
        // hands the label to Qt's table, and the id is what finds it again.
        m_textId = QAccessible::registerAccessibleInterface(new NoteText(this, m_text));
    }
    ~Note() override { QAccessible::deleteAccessibleInterface(m_textId); }

    // A copy would hold the same label id, and both destructors would then delete that label.
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;

    // The QPointer becomes null when the announcer is destroyed, which is why each method that
    // needs the window tests it first.
    bool isValid() const override { return !m_announcer.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QWidget* form = m_announcer ? m_announcer->Window() : nullptr;
        return form != nullptr ? form->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The query creates the window's accessible object if there is none yet.
        return m_announcer ? QAccessible::queryAccessibleInterface(m_announcer->Window()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::accessibleInterface(m_textId) : nullptr;
    }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child == QAccessible::accessibleInterface(m_textId) ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return m_text;
        case QAccessible::Description:
            return m_bad ? QStringLiteral("bad") : QStringLiteral("good");
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        QWidget* form = m_announcer ? m_announcer->Window() : nullptr;
        // A note has no place of its own on the screen, so it reports the whole window's area in
        // screen coordinates.
        return form != nullptr ? QRect(form->mapToGlobal(QPoint(0, 0)), form->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    QPointer<Announcer> m_announcer;
    QString m_text;
    bool m_bad;
    QAccessible::Id m_textId = 0;
};

} // namespace

Announcer::Announcer(QWidget* window) : QObject(window)
{
    setObjectName(QStringLiteral("announcer"));
}

Announcer::~Announcer()
{
    // The deque holds only ids, so dropping it would leave the notes in Qt's table. Deleting each
    // note also removes its label.
    for (const QAccessible::Id id : m_kept)
        QAccessible::deleteAccessibleInterface(id);
}

bool Announcer::Wanted()
{
    return g_sinkForTests != nullptr || QAccessible::isActive();
}

void Announcer::SetEventSinkForTests(void (*sink)(QAccessibleEvent* event))
{
    g_sinkForTests = sink;
}

void Announcer::Announce(const QString& text, bool bad)
{
    // Nothing is kept while nobody listens, so a reader started later finds only the lines
    // announced from then on.
    if (!Wanted())
        return;
    auto* note = new Note(*this, text, bad);
    // The note is registered and kept before the event goes out, so a reader that reacts by
    // listing the window's children already finds it.
    m_kept.push_back(QAccessible::registerAccessibleInterface(note));
    // The 33rd announcement makes the size 33, so the oldest goes and 32 remain. Those left move
    // down by one, so an index is not a lasting name for a note.
    if (m_kept.size() > Kept) {
        QAccessible::deleteAccessibleInterface(m_kept.front());
        m_kept.pop_front();
    }
    QAccessibleEvent shown(note, QAccessible::ObjectShow);
    if (g_sinkForTests != nullptr)
        g_sinkForTests(&shown);
    else
        QAccessible::updateAccessibility(&shown);
}

QWidget* Announcer::Window() const
{
    // The cast relies on the parent being the widget given to the constructor; the announcer must
    // not be moved under an object that is not a widget.
    return static_cast<QWidget*>(parent());
}

QAccessibleInterface* Announcer::At(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return QAccessible::accessibleInterface(m_kept[static_cast<std::size_t>(index)]);
}

int Announcer::IndexOf(const QAccessibleInterface* note) const
{
    // Searches by identity, which stays cheap because at most 32 notes are kept between
    // announcements.
    for (std::size_t i = 0; i < m_kept.size(); ++i)
        if (QAccessible::accessibleInterface(m_kept[i]) == note)
            return static_cast<int>(i);
    return -1;
}

Announcer* Announcer::Of(const QWidget* window)
{
    // Looks at direct children only, so a window nested inside this one does not lend it its own
    // announcer.
    return window != nullptr ? window->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly)
                             : nullptr;
}

} // namespace tovrelin
