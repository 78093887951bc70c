// TickerWindow: the ticker window, the strip of current messages.
#include "ui/TickerWindow.h"

#include "core/TextCodec.h"
#include "storage/Paths.h"
#include "storage/SettingsFile.h"
#include "ui/Globals.h"
#include "ui/Homes.h"
#include "ui/LogWindow.h"
#include "ui/RowDrawing.h"
#include "widgets/Application.h"
#include "widgets/Screen.h"

#include <new>

namespace tovrelin {

TickerWindow::TickerWindow()
    : Form("Tovrelin"), m_drag(*this), m_sounds{GoodSoundPath(), BadSoundPath()}
{
    // The design: black, stay-on-top, a borderless list at the client's top-left corner.
    FloatOnTop();
    SetBackgroundColor(0);
    SetClientWidth(800 - 2 * FrameWidth);
    SetClientHeight(96);

    m_lines = new ListBox(Client());
    m_lines->setGeometry(0, 0, 672, 96);
    m_lines->SetItemHeight(96);
    m_lines->SetFont(DesignListFont(DefaultSettings.TickerFontSize, 0x00FFFF00)); // aqua
    m_lines->OnDrawItem = [this](std::size_t index, Canvas& canvas, const QRect& rect) {
        DrawRow(index, canvas, rect);
    };

    m_expiryTimer = new Timer(this);
    m_expiryTimer->OnTimer = [this] { ExpireOldestLine(); };

    m_menu = new PopupMenu(this);
    m_menu->OnPopup = [this] { HideForMenu(); };
    SetPopupMenu(m_menu);

    Sound = new SoundPlayer(this);

    m_drag.OnPress = [this] { m_expiryTimer->SetEnabled(false); };
    SetMouseRoute(&m_drag);
    RouteMouseOf(m_lines->viewport());

    OnClose = [this] { Shutdown(); };
    OnActivate = [this] { Activate(); };

    // The wake comes from the listener's thread: the intakes themselves run on the UI thread.
    m_listener.SetOnWake([this] {
        QMetaObject::invokeMethod(this, &TickerWindow::TakeInHandOvers, Qt::QueuedConnection);
    });
}

TickerWindow::~TickerWindow() = default;

void TickerWindow::Create()
{
    Hide();
    m_expiryTimer->SetEnabled(false);
    StripCaption(*this);
    LoadSettings();
    m_lines->Add(StartLine);
    m_lines->SetItemHeight(LineHeight(m_lines->Font().pixelHeight) *
                           static_cast<int>(m_lines->Count()));
    SetClientHeight(m_lines->ItemHeight());
    m_lines->SetWidth(ClientWidth());
    ApplyOpacity(*this, Record().Alpha);
    StartListener();
    Show();
    m_expiryTimer->SetEnabled(true);
}

void TickerWindow::LoadSettings()
{
    ProgramHomes homes;
    ReadSettingsFile(SettingsFilePath(), Record(), homes);
}

void TickerWindow::StartListener()
{
    m_listener.SetActive(true);
}

void TickerWindow::Shutdown()
{
    ProgramHomes homes;
    WriteSettingsOnExit(SettingsFilePath(), Record(), homes);
    m_listener.SetActive(false);
    if (Application* app = Application::Instance())
        app->Terminate();
}

void TickerWindow::EndSession()
{
    try {
        ProgramHomes homes;
        WriteSettingsOnExit(SettingsFilePath(), Record(), homes);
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
    BringToTop(*this);
}

void TickerWindow::ExpireOldestLine()
{
    const std::size_t n = m_lines->Count();
    if (n < 2) {
        if (n == 1)
            m_lines->Delete(0);
        Hide();
        m_expiryTimer->SetEnabled(false);
    } else {
        // The oldest line goes; the others keep their order.
        m_lines->Delete(0);
        ShowTicker();
    }
    FitTickerHeight();
}

void TickerWindow::DrawRow(std::size_t index, Canvas& canvas, const QRect& rect)
{
    DrawStatusRow(*m_lines, index, canvas, rect);
}

void TickerWindow::MousePress(MouseButton button, int x, int y)
{
    m_drag.MouseDown(button, x, y);
}

void TickerWindow::HideForMenu()
{
    Hide();
}

void TickerWindow::TakeInHandOvers()
{
    // One intake per turn of the event loop: input, timers and a close are served between two
    // intakes, however many lines wait; the wake asks for the next turn. An intake that fails
    // has its connection reset by the drain, so its sender learns that the line was not taken
    // in: a line that cannot be held is refused without a word, any other failure is shown.
    try {
        m_listener.DrainHandOvers([this](SharedText text) { TakeInMessage(std::move(text)); }, 1);
    } catch (const std::bad_alloc&) {
        // refused; the drain has asked for the next turn when more wait
    } catch (...) {
        Application::HandleException(std::current_exception());
    }
}

void TickerWindow::TakeInMessage(SharedText raw)
{
    const std::size_t logRows = g_log != nullptr ? g_log->Lines()->Count() : 0;
    const std::size_t tickerRows = m_lines->Count();
    try {
        TakeIn(std::move(raw), Record().BadWordSet, m_sounds, *this);
    } catch (const std::bad_alloc&) {
        // Nothing of a line refused for want of memory stays on the screen. Any other failure
        // leaves what its earlier steps did, as a failing handler does.
        if (g_log != nullptr && g_log->Lines()->Count() > logRows)
            g_log->Lines()->Delete(0);
        if (m_lines->Count() > tickerRows)
            m_lines->Delete(m_lines->Count() - 1);
        throw;
    }
}

void TickerWindow::AppendLine(SharedText text)
{
    m_lines->Add(std::move(text));
}

void TickerWindow::FitTickerHeight()
{
    const int64_t height = static_cast<int64_t>(m_lines->Count()) * m_lines->ItemHeight();
    const auto full = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
    // The window is as tall as its lines while that fits above the bottom edge of the screen it
    // stands on; it stops at that edge (never shorter than a row, however low it stands), and the
    // list, taller than the window then, shows its last rows.
    const QRect area = AvailableAreaAt(QPoint(Left() + Width() / 2, Top()));
    const int64_t room = std::max<int64_t>(static_cast<int64_t>(area.y()) + area.height() - Top() -
                                               (Height() - ClientHeight()),
                                           m_lines->ItemHeight());
    SetClientHeight(static_cast<int32_t>(std::min<int64_t>(full, room)));
    m_lines->SetHeight(full, ClientHeight());
}

void TickerWindow::ShowTicker()
{
    Show();
}

void TickerWindow::PlaySound(const std::string& path)
{
    Sound->Play(path);
}

void TickerWindow::InsertLogLine(const SharedText& text)
{
    if (g_log != nullptr)
        g_log->InsertLine(text);
}

void TickerWindow::AppendTickerLine(const SharedText& text)
{
    AppendLine(text);
}

void TickerWindow::EnableExpiryTimer()
{
    m_expiryTimer->SetEnabled(true);
}

} // namespace tovrelin
