// LogWindow: the log window, every message since start-up, newest first.
#include "ui/LogWindow.h"

#include "core/Settings.h"
#include "core/TextCodec.h"
#include "ui/RowDrawing.h"

#include <malloc.h>

namespace tovrelin {

// The title "Form3" is kept on purpose: tests and outside tools find the log window by it.
LogWindow::LogWindow(const Settings& record) : Form("Form3"), m_record(record), m_drag(*this)
{
    // Before the settings are read: black, stay-on-top, a 200 × 100 client area at (300, 400)
    // filled by the list.
    FloatOnTop();
    SetBackgroundColor(0);
    SetLeft(300);
    SetTop(400);
    SetClientWidth(200);
    SetClientHeight(100);

    m_lines = new StoreListBox(Client());
    m_lines->SetSunkenEdge(true);
    m_lines->SetItemHeight(RowHeight);
    m_lines->SetFont(InitialListFont(DefaultSettings.LogFontSize, 0x0000FF00)); // lime
    m_lines->SetPainter(this);
    m_lines->setAccessibleName(QStringLiteral("Lines"));
    AlignClient(m_lines);
    // A screen reader reads this name; the title stays "Form3".
    setAccessibleName(QStringLiteral("Tovrelin log"));

    m_menu = new PopupMenu(this);
    m_menu->AddItem("Clear", [this] { ClearLog(); });
    m_menu->AddItem("Properties", [this] { ShowSettings(); });
    m_menu->AddItem("-", nullptr);
    m_menu->AddItem("Exit", [this] { ExitProgram(); });
    SetPopupMenu(m_menu);

    SetMouseRoute(&m_drag);
    RouteMouseOf(m_lines->viewport());
    OnActivate = [this] { Activate(); };
}

LogWindow::~LogWindow() = default;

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
    m_lines->Add(StartLine);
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
    m_lines->Clear();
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
    m_lines->InsertTop(std::move(text));
}

void LogWindow::DropNewestLine()
{
    m_lines->Delete(0);
}

} // namespace tovrelin
