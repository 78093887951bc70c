// LogWindow: the log window, a view of the history since the last Clear, newest first.
#include "ui/LogWindow.h"

#include "core/Settings.h"
#include "core/TextCodec.h"
#include "ui/RowDrawing.h"
#include "widgets/Guard.h"

#include <malloc.h>

namespace tovrelin {

// The title "Form3" is kept on purpose: tests and outside tools find the log window by it.
LogWindow::LogWindow(const Settings& record, History& history)
    : Form("Form3"), m_record(record), m_history(history), m_rows(history), m_drag(*this)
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
    AlignClient(m_lines);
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

    // A slow look, one pragma, rather than a watch on the file: a --forget shows within a
    // second, and the database's own change counter says whether there is anything to read.
    m_historyCheck.setInterval(HistoryCheckMs);
    ConnectGuarded(&m_historyCheck, &QTimer::timeout, this, [this] { CheckHistory(); });
}

LogWindow::~LogWindow()
{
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
    m_historyCheck.start();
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
    m_lines->RowsReset();
    // The allocator keeps the freed rows' memory for reuse; a cleared log gives it back.
    malloc_trim(0);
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
    const ViewChange change = m_rows.InsertTop(std::move(text));
    m_lines->RowInsertedAtTop();
    Apply(change);
}

void LogWindow::DropNewestLine()
{
    m_rows.DropNewest();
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
