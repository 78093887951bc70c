// TickerWindow: the ticker window, the strip of current messages.
#include "ui/TickerWindow.h"

#include "core/Convert.h"
#include "core/Errors.h"
#include "core/FontSizes.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "net/TcpServer.h"
#include "storage/Paths.h"
#include "storage/SaveChecks.h"
#include "storage/SettingsFile.h"
#include "widgets/Application.h"
#include "widgets/Guard.h"
#include "widgets/ListBoxAccessible.h"
#include "widgets/Screen.h"

namespace tovrelin {

TickerWindow::TickerWindow(Settings& record, LiveHomes& homes, TcpServer& listener)
    : Form("Tovrelin"), m_record(record), m_homes(homes), m_listener(listener), m_drag(*this)
{
    // Before the settings are read: black, stay-on-top, a borderless list at the client's
    // top-left corner.
    FloatOnTop();
    SetBackgroundColor(0);
    SetClientWidth(800 - 2 * FrameWidth);
    SetClientHeight(96);

    m_lines = new StoreListBox(Client());
    m_lines->setGeometry(0, 0, 672, 96);
    m_lines->SetItemHeight(96);
    m_lines->SetFont(InitialListFont(DefaultSettings.TickerFontSize, 0x00FFFF00)); // aqua
    m_lines->SetPainter(this);
    // The title "Tovrelin" is what tools find the ticker by; a screen reader reads this name.
    setAccessibleName(QStringLiteral("Tovrelin"));
    m_lines->setAccessibleName(QStringLiteral("Lines"));
    m_announcer = new Announcer(this);

    m_expiryTimer = new Timer(this);
    ConnectGuarded(m_expiryTimer, &Timer::Fired, this, [this] { ExpireOldestLine(); });

    m_menu = new PopupMenu(this);
    ConnectGuarded(m_menu, &PopupMenu::Opening, this, [this] { hide(); });
    SetPopupMenu(m_menu);

    ConnectGuarded(&m_drag, &DragMover::Pressed, this,
                   [this] { m_expiryTimer->SetEnabled(false); });
    SetMouseRoute(&m_drag);
    RouteMouseOf(m_lines->viewport());

    ConnectGuarded(this, &Form::Closing, this, [this] { Shutdown(); });
    ConnectGuarded(this, &Form::Activated, this, [this] { Activate(); });
}

TickerWindow::~TickerWindow() = default;

void TickerWindow::Create()
{
    hide();
    m_expiryTimer->SetEnabled(false);
    RemoveCaption();
    LoadSettings();
    m_lines->Add(StartLine);
    m_lines->SetItemHeight(LineHeight(m_lines->Font().pixelHeight) *
                           static_cast<int>(m_lines->Count()));
    SetClientHeight(m_lines->ItemHeight());
    m_lines->SetListWidth(ClientWidth());
    ApplyOpacity(*this, m_record.Alpha);
    StartListener();
    ShowAndActivate();
    m_expiryTimer->SetEnabled(true);
}

void TickerWindow::LoadSettings()
{
    ReadSettingsFile(SettingsFilePath(), m_record, m_homes);
}

void TickerWindow::StartListener()
{
    m_listener.SetActive(true);
    // A listener that cannot listen says why; the ticker goes on without it.
    if (const std::optional<ListenFailure>& failure = m_listener.ListenError())
        HandleException(std::make_exception_ptr(Error(ListenFailureText(*failure))));
}

void TickerWindow::WriteSettingsOnExit()
{
    tovrelin::WriteSettingsOnExit(SettingsFilePath(), m_record, m_homes);
}

void TickerWindow::Shutdown()
{
    WriteSettingsOnExit();
    m_listener.SetActive(false);
    if (Application* app = Application::Instance())
        app->Terminate();
}

void TickerWindow::EndSession()
{
    try {
        WriteSettingsOnExit();
    } catch (...) {
        // The session is ending: there is no one left to tell, and nothing to wait for.
    }
    m_listener.SetActive(false);
    // Not through the windows' close: that would run Shutdown, and its box, again.
    if (Application* app = Application::Instance())
        app->TerminateWithoutClosing();
}

void TickerWindow::Activate()
{
    RaiseTopmost();
}

void TickerWindow::ExpireOldestLine()
{
    const std::size_t n = m_lines->Count();
    if (n < 2) {
        if (n == 1)
            m_lines->Delete(0);
        hide();
        m_expiryTimer->SetEnabled(false);
    } else {
        // The oldest line goes; the others keep their order.
        m_lines->Delete(0);
        ShowAndActivate();
    }
    FitTickerHeight();
}

void TickerWindow::DrawRow(std::size_t index, Canvas& canvas, const QRect& rect)
{
    DrawStatusRow(*m_lines, m_record, index, canvas, rect);
}

QString TickerWindow::DescribeRow(std::size_t index)
{
    return RowDescription(*m_lines, m_record, index);
}

void TickerWindow::AppendLine(SharedText text)
{
    m_lines->Add(std::move(text));
    if (Announcer::Wanted()) {
        const std::size_t last = m_lines->Count() - 1;
        m_announcer->Announce(m_lines->DisplayText(last, ListBoxAccessible::NameBytes),
                              RowStatus(*m_lines, m_record.BadWordSet, last) == Status::Bad);
    }
    const std::size_t seen = static_cast<std::size_t>(VirtualDesktopSize().height() /
                                                      std::max(m_lines->ItemHeight(), 1)) +
                             1;
    while (m_lines->Count() > std::max(seen, AlwaysKeptLines) &&
           (m_lines->Count() > KeptLines || m_lines->Rows().Bytes() > KeptBytes))
        m_lines->Delete(0);
}

void TickerWindow::FitTickerHeight()
{
    const int64_t height = static_cast<int64_t>(m_lines->Count()) * m_lines->ItemHeight();
    const auto full = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
    // The window is as tall as its lines while that fits above the bottom edge of the screen it
    // stands on; it stops at that edge (never shorter than a row, however low it stands), and the
    // list, taller than the window then, shows its last rows.
    const QRect area = AvailableAreaAt(QPoint(Saturate(int64_t{Left()} + OuterWidth() / 2), Top()));
    const int64_t room = std::max<int64_t>(static_cast<int64_t>(area.y()) + area.height() - Top() -
                                               (OuterHeight() - ClientHeight()),
                                           m_lines->ItemHeight());
    SetClientHeight(static_cast<int32_t>(std::min<int64_t>(full, room)));
    m_lines->SetListHeight(full, ClientHeight());
}

} // namespace tovrelin
