// TickerWindow: the ticker window, the strip of current messages.
#pragma once

#include "core/SharedText.h"
#include "ui/RowDrawing.h"
#include "widgets/Announcer.h"
#include "widgets/Chrome.h"
#include "widgets/Form.h"
#include "widgets/PopupMenu.h"
#include "widgets/StoreListBox.h"
#include "widgets/Timer.h"

namespace tovrelin {

class LiveHomes;
class TcpServer;
struct Settings;

class TickerWindow : public Form, public RowPainter
{
    Q_OBJECT

public:
    // The record, the homes and the listener outlive the window.
    TickerWindow(Settings& record, LiveHomes& homes, TcpServer& listener);
    ~TickerWindow() override;

    StoreListBox* Lines() const { return m_lines; }
    Timer* ExpiryTimer() const { return m_expiryTimer; }
    PopupMenu* Menu() const { return m_menu; }

    // The start of the run, its end, activation, the expiry timer and a row to draw.
    void Create();
    void Shutdown();
    // The end of the session (a signal, the session manager, the X server gone): Shutdown's
    // steps, but a file that cannot be written is not reported and does not keep the program.
    void EndSession();
    void Activate();
    void ExpireOldestLine();
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) override;
    QString DescribeRow(std::size_t index) override;

    // A flood leaves more lines than any screen shows; the oldest of them, cut off above the
    // screen, would only be expired unseen, one an interval. Past this many lines or bytes they
    // go at once, so that memory stays bounded; a line that can be on the screen always stays.
    static constexpr std::size_t KeptLines = 10'000;
    static constexpr std::size_t KeptBytes = std::size_t{32} << 20;
    // The newest lines always stay, however large.
    static constexpr std::size_t AlwaysKeptLines = 64;

    // Operations the intake and the settings dialog use. A line appended is announced to a
    // screen reader, once.
    void AppendLine(SharedText text);
    void FitTickerHeight();

    DragMover& Drag() { return m_drag; }

private:
    void LoadSettings();
    void StartListener();
    void WriteSettingsOnExit();

    Settings& m_record;
    LiveHomes& m_homes;
    TcpServer& m_listener;
    StoreListBox* m_lines = nullptr;
    Timer* m_expiryTimer = nullptr;
    PopupMenu* m_menu = nullptr;
    Announcer* m_announcer = nullptr;
    DragMover m_drag;
};

} // namespace tovrelin
