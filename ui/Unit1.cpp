// Unit1: the ticker window, the strip of current messages.
#include "ui/Unit1.h"

#include "core/TextCodec.h"
#include "platform/Application.h"
#include "platform/Screen.h"
#include "storage/Paths.h"
#include "storage/SettingsFile.h"
#include "ui/Globals.h"
#include "ui/Homes.h"
#include "ui/RowDrawing.h"
#include "ui/Unit3.h"

#include <new>

namespace tovrelin {

TForm1::TForm1() : Form("Tovrelin"), m_drag(*this), m_sounds{GoodSoundPath(), BadSoundPath()}
{
    // The design: black, stay-on-top, a borderless list at the client's top-left corner.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    SetBackgroundColor(0);
    SetClientWidth(800 - 2 * FrameWidth);
    SetClientHeight(96);

    ListBox1 = new ListBox(Client());
    ListBox1->setGeometry(0, 0, 672, 96);
    ListBox1->SetItemHeight(96);
    ListBox1->SetFont(DesignListFont(DefaultSettings.TickerFontSize, 0x00FFFF00)); // aqua
    ListBox1->OnDrawItem = [this](std::size_t index, Canvas& canvas, const QRect& rect) {
        ListBox1DrawItem(index, canvas, rect);
    };

    Timer1 = new Timer(this);
    Timer1->OnTimer = [this] { Timer1Timer(); };

    PopupMenu1 = new PopupMenu(this);
    PopupMenu1->OnPopup = [this] { PopupMenu1Popup(); };
    SetPopupMenu(PopupMenu1);

    Sound = new SoundPlayer(this);

    m_drag.OnPress = [this] { Timer1->SetEnabled(false); };
    SetMouseRoute(&m_drag);
    RouteMouseOf(ListBox1->viewport());

    OnClose = [this] { FormClose(); };
    OnActivate = [this] { FormActivate(); };

    TcpServer1.SetOnAccept(
        [this](TcpServer& sender, ClientSocket& client) { TcpServer1Accept(sender, client); });
    // The wake comes from a worker: the intakes themselves run on the UI thread.
    TcpServer1.SetOnWake([this] {
        QMetaObject::invokeMethod(this, &TForm1::TakeInHandOvers, Qt::QueuedConnection);
    });
}

TForm1::~TForm1() = default;

void TForm1::FormCreate()
{
    Hide();
    Timer1->SetEnabled(false);
    StripCaption(*this);
    LoadSettings();
    ListBox1->Add(StartLine);
    ListBox1->SetItemHeight(LineHeight(ListBox1->Font().pixelHeight) *
                            static_cast<int>(ListBox1->Count()));
    SetClientHeight(ListBox1->ItemHeight());
    ListBox1->SetWidth(ClientWidth());
    ApplyOpacity(*this, Record().Alpha);
    StartListener();
    Show();
    Timer1->SetEnabled(true);
}

void TForm1::LoadSettings()
{
    ProgramHomes homes;
    ReadSettingsFile(SettingsFilePath(), Record(), homes);
}

void TForm1::StartListener()
{
    TcpServer1.SetActive(true);
}

void TForm1::FormClose()
{
    ProgramHomes homes;
    WriteSettingsOnExit(SettingsFilePath(), Record(), homes);
    TcpServer1.SetActive(false);
    if (Application* app = Application::Instance())
        app->Terminate();
}

void TForm1::FormActivate()
{
    BringToTop(*this);
}

void TForm1::Timer1Timer()
{
    const std::size_t n = ListBox1->Count();
    if (n < 2) {
        if (n == 1)
            ListBox1->Delete(0);
        Hide();
        Timer1->SetEnabled(false);
    } else {
        // The oldest line goes; the others keep their order.
        ListBox1->Delete(0);
        ShowTicker();
    }
    FitTickerHeight();
}

void TForm1::ListBox1DrawItem(std::size_t index, Canvas& canvas, const QRect& rect)
{
    DrawStatusRow(*ListBox1, index, canvas, rect);
}

void TForm1::FormMouseDown(MouseButton button, int x, int y)
{
    m_drag.MouseDown(button, x, y);
}

void TForm1::PopupMenu1Popup()
{
    Hide();
}

void TForm1::TcpServer1Accept(TcpServer& sender, ClientSocket& clientSocket)
{
    // The line goes to the UI thread with its connection, which is closed there right after the
    // intake; the worker is free for the next connection at once.
    sender.HandOverAndEnd(clientSocket, clientSocket.ReceiveLn());
}

void TForm1::TakeInHandOvers()
{
    // One intake per turn of the event loop: input, timers and a close are served between two
    // intakes, however many hand-overs wait; the wake asks for the next turn. A line that
    // cannot be held is refused without a word: its intake throws std::bad_alloc past the
    // error box, so that the drain resets its connection, and the program goes on serving.
    try {
        TcpServer1.DrainHandOvers(
            [this](SharedText text) {
                try {
                    TakeInMessage(std::move(text));
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (...) {
                    Application::HandleException(std::current_exception());
                }
            },
            1);
    } catch (const std::bad_alloc&) {
        // refused; the drain has asked for the next turn when more wait
    }
}

void TForm1::TakeInMessage(SharedText raw)
{
    const std::size_t logRows = Form3 != nullptr ? Form3->ListBox1->Count() : 0;
    const std::size_t tickerRows = ListBox1->Count();
    try {
        TakeIn(std::move(raw), Record().BadWordSet, m_sounds, *this);
    } catch (const std::bad_alloc&) {
        // Nothing of a refused line stays on the screen.
        if (Form3 != nullptr && Form3->ListBox1->Count() > logRows)
            Form3->ListBox1->Delete(0);
        if (ListBox1->Count() > tickerRows)
            ListBox1->Delete(ListBox1->Count() - 1);
        throw;
    }
}

void TForm1::AppendLine(SharedText text)
{
    ListBox1->Add(std::move(text));
}

void TForm1::FitTickerHeight()
{
    const int64_t height = static_cast<int64_t>(ListBox1->Count()) * ListBox1->ItemHeight();
    ListBox1->SetHeight(static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX)));
    SetClientHeight(ListBox1->Height());
}

void TForm1::ShowTicker()
{
    Show();
}

void TForm1::PlaySound(const std::string& path)
{
    Sound->Play(path);
}

void TForm1::InsertLogLine(const SharedText& text)
{
    if (Form3 != nullptr)
        Form3->InsertLine(text);
}

void TForm1::AppendTickerLine(const SharedText& text)
{
    AppendLine(text);
}

void TForm1::EnableExpiryTimer()
{
    Timer1->SetEnabled(true);
}

} // namespace tovrelin
