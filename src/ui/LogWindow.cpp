// LogWindow: the log window, a view of the history since the last Clear, newest first.
#include "ui/LogWindow.h"

#include "core/Settings.h"
#include "core/TextCodec.h"
#include "ui/RowDrawing.h"
#include "widgets/Guard.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>
#include <malloc.h>
#include <utility>

namespace tovrelin {

namespace {

// Hands the key presses of the widgets it watches to a handler, which says whether it took one.
class KeyWatch : public QObject
{
public:
    KeyWatch(QObject* parent, std::function<bool(QObject*, const QKeyEvent&)> key)
        : QObject(parent), m_key(std::move(key))
    {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::KeyPress &&
               m_key(watched, *static_cast<const QKeyEvent*>(event));
    }

private:
    std::function<bool(QObject*, const QKeyEvent&)> m_key;
};

} // namespace

// The title "Form3" is kept on purpose: tests and outside tools find the log window by it.
LogWindow::LogWindow(const Settings& record, History& history)
    : Form("Form3"), m_record(record), m_history(history), m_rows(history), m_found(m_rows),
      m_drag(*this)
{
    // Before the settings are read: black, stay-on-top, a 200 × 100 client area at (300, 400)
    // filled by the list.
    FloatOnTop();
    SetBackgroundColor(0);
    SetLeft(300);
    SetTop(400);
    SetClientWidth(200);
    SetClientHeight(100);

    m_lines = new ListBox(Client(), &m_rows);
    m_lines->SetSunkenEdge(true);
    m_lines->SetItemHeight(RowHeight);
    m_lines->SetFont(InitialListFont(DefaultSettings.LogFontSize, 0x0000FF00)); // lime
    m_lines->SetPainter(this);
    m_lines->setAccessibleName(QStringLiteral("Lines"));
    // The list fills the client area; the find bar, hidden until Ctrl+F, takes its bottom edge.
    m_findBar = new QLineEdit(Client());
    m_findBar->setAccessibleName(QStringLiteral("Find in the log"));
    m_findBar->hide();
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lines);
    layout->addWidget(m_findBar);
    ConnectGuarded(m_findBar, &QLineEdit::textChanged, this,
                   [this](const QString& text) { FindText(text); });
    auto* keys = new KeyWatch(this, [this](QObject* watched, const QKeyEvent& key) {
        if (watched == m_lines && key.key() == Qt::Key_F &&
            key.modifiers() == Qt::ControlModifier) {
            Guard([this] { OpenFind(); });
            return true;
        }
        if (watched == m_findBar && key.key() == Qt::Key_Escape) {
            Guard([this] { CloseFind(); });
            return true;
        }
        return false;
    });
    m_lines->installEventFilter(keys);
    m_findBar->installEventFilter(keys);
    // A screen reader reads this name; the title stays "Form3".
    setAccessibleName(QStringLiteral("Tovrelin log"));

    m_menu = new PopupMenu(this);
    ConnectGuarded(m_menu->AddItem("Clear"), &QAction::triggered, this, [this] { ClearLog(); });
    ConnectGuarded(m_menu->AddItem("Properties"), &QAction::triggered, this,
                   [this] { ShowSettings(); });
    m_menu->AddItem("-");
    ConnectGuarded(m_menu->AddItem("Exit"), &QAction::triggered, this, [this] { ExitProgram(); });
    SetPopupMenu(m_menu);

    SetMouseRoute(&m_drag);
    RouteMouseOf(m_lines->viewport());
    ConnectGuarded(this, &Form::Activated, this, [this] { Activate(); });

    // Another program's write to the history (a --forget) goes through its journal: a change
    // of that file asks for a look a second later, one pragma (the database's own change
    // counter says whether there is anything to read), so a --forget shows within a second.
    // The watch is let go until that look, so a flood of this program's own commits wakes the
    // window for its journal once a second, not at every commit; it is taken up again before
    // the look, so no change falls between the two. While nothing changes, the window never
    // wakes. While the journal cannot be watched (no file yet, no inotify), it looks once a
    // second.
    m_historyCheck.setInterval(HistoryCheckMs);
    ConnectGuarded(&m_historyCheck, &QTimer::timeout, this, [this] {
        WatchHistory();
        CheckHistory();
    });
    ConnectGuarded(&m_historyWatch, &QFileSystemWatcher::fileChanged, this, [this] {
        m_historyWatch.removePaths(m_historyWatch.files()); // the journal, its one file
        m_historyCheck.setSingleShot(true);
        if (!m_historyCheck.isActive())
            m_historyCheck.start();
    });
}

void LogWindow::WatchHistory()
{
    const QString journal = QString::fromStdString(m_history.Path() + "-wal");
    if (!m_historyWatch.files().contains(journal) && QFileInfo::exists(journal))
        m_historyWatch.addPath(journal);
    const bool watched = m_historyWatch.files().contains(journal);
    m_historyCheck.setSingleShot(watched);
    if (!watched && !m_historyCheck.isActive())
        m_historyCheck.start();
}

LogWindow::~LogWindow()
{
    m_finder.reset();            // its thread ends before the rows it delivers to go
    m_lines->SetSource(nullptr); // the rows go before the list
}

void LogWindow::Create()
{
    const Settings& record = m_record;
    SetLeft(record.LogLeft);
    SetTop(record.LogTop);
    SetClientWidth(record.LogClientWidth);
    SetClientHeight(record.LogClientHeight);
    FontSpec font = m_lines->Font();
    font.name = record.LogFontName;
    font.SetPoints(record.LogFontSize);
    m_lines->SetFont(font);
    // The history since the last Clear, this run's start line its newest row (or held here when
    // the history could not keep it).
    m_rows.Load();
    if (m_history.RunPending())
        m_rows.AddUnkeptStartLine(StartLine);
    m_lines->RowsReset();
    WatchHistory();
    RemoveCaption();
    ApplyOpacity(*this, record.Alpha);
}

void LogWindow::Activate()
{
    RaiseTopmost();
}

void LogWindow::DrawRow(std::size_t index, Canvas& canvas, const QRect& rect)
{
    DrawStatusRow(*m_lines, m_record, index, canvas, rect);
}

QString LogWindow::DescribeRow(std::size_t index)
{
    return RowDescription(*m_lines, m_record, index);
}

void LogWindow::ClearLog()
{
    m_rows.Clear();
    if (m_found.Active())
        Search(m_found.AskAgain());
    m_lines->RowsReset();
    // The allocator keeps the freed rows' memory for reuse; a cleared log gives it back.
    malloc_trim(0);
}

void LogWindow::OpenFind()
{
    // The finder's connection opens with the bar, and maps the blocks before the first letter.
    StartFinder();
    m_findBar->show();
    m_findBar->setFocus();
    m_findBar->selectAll();
}

void LogWindow::CloseFind()
{
    m_findBar->clear(); // the whole log again
    m_findBar->hide();
    m_lines->setFocus();
    // The search connection and its map of the file go with the bar.
    m_finder.reset();
}

void LogWindow::FindText(const QString& text)
{
    FindRequest request = m_found.Ask(text.toStdString());
    if (text.isEmpty()) {
        if (m_finder != nullptr)
            m_finder->Cancel();
        if (Finding())
            m_lines->SetSource(&m_rows);
        return;
    }
    Search(std::move(request));
}

void LogWindow::StartFinder()
{
    if (m_finder != nullptr)
        return;
    // Each result goes back to this thread, where it is shown unless a newer text or a change
    // of the view came meanwhile; a result still queued when the window goes is dropped with it.
    m_finder = std::make_unique<HistoryFinder>(
        m_history.Path(), m_history.SettingsFolder(),
        [this](uint64_t ticket, std::vector<std::size_t> found) {
            QMetaObject::invokeMethod(
                this,
                [this, ticket, found = std::move(found)]() mutable {
                    Guard([&] { FoundArrived(ticket, std::move(found)); });
                },
                Qt::QueuedConnection);
        });
}

void LogWindow::Search(FindRequest request)
{
    StartFinder();
    m_finder->Search(std::move(request));
}

void LogWindow::FoundArrived(uint64_t ticket, std::vector<std::size_t> found)
{
    switch (m_found.Take(ticket, std::move(found))) {
    case FoundRows::Taken::Stale:
        break;
    case FoundRows::Taken::Again:
        Search(m_found.AskAgain());
        break;
    case FoundRows::Taken::Shown:
        if (Finding())
            m_lines->RowsReset();
        else
            m_lines->SetSource(&m_found);
        break;
    }
}

void LogWindow::ShowSettings()
{
    Q_EMIT SettingsWanted();
}

void LogWindow::ExitProgram()
{
    Q_EMIT ExitWanted();
}

void LogWindow::InsertLine(SharedText text)
{
    const SharedText inserted = text;
    const ViewChange change = m_rows.InsertTop(std::move(text));
    // The rows found follow it also while the list shows the whole log, awaiting a result.
    const bool found = m_found.InsertedTop(inserted);
    if (!Finding() || found)
        m_lines->RowInsertedAtTop();
    Apply(change);
}

void LogWindow::DropNewestLine()
{
    m_rows.DropNewest();
    const bool found = m_found.DroppedNewest();
    if (!Finding() || found)
        m_lines->RowRemoved(0);
}

void LogWindow::HistoryCommitted(bool kept) noexcept
{
    try {
        Apply(m_rows.Committed(kept));
    } catch (...) {
        // Only the list's repaint can fail here: it comes with the next change.
    }
}

void LogWindow::CheckHistory()
{
    Apply(m_rows.Refresh());
}

void LogWindow::Apply(const ViewChange& change)
{
    // The rows found are found again over the view as it is now.
    if (change.kind != ViewChange::None && m_found.Active())
        Search(m_found.AskAgain());
    if (Finding()) {
        if (change.kind != ViewChange::None)
            m_lines->RowsReset();
        return;
    }
    switch (change.kind) {
    case ViewChange::None:
        break;
    case ViewChange::Removed:
        m_lines->RowRemoved(change.from);
        break;
    case ViewChange::Cut:
        m_lines->RowsCut(change.from);
        break;
    case ViewChange::Reset:
        m_lines->RowsReset();
        break;
    }
}

} // namespace tovrelin
