// TickerWindow: the ticker window, the strip of current messages.
#pragma once

#include "intake/Intake.h"
#include "net/TcpServer.h"
#include "sound/Sound.h"
#include "widgets/Chrome.h"
#include "widgets/Form.h"
#include "widgets/ListBox.h"
#include "widgets/PopupMenu.h"
#include "widgets/Timer.h"

#include <string_view>

namespace tovrelin {

class TickerWindow : public Form, private IntakeTargets
{
    Q_OBJECT

public:
    static constexpr const char* StartLine = "Program started";

    TickerWindow();
    ~TickerWindow() override;

    ListBox* Lines() const { return m_lines; }
    Timer* ExpiryTimer() const { return m_expiryTimer; }
    PopupMenu* Menu() const { return m_menu; }
    TcpServer& Listener() { return m_listener; }
    SoundPlayer* Sound;

    // Handlers.
    void Create();
    void Shutdown();
    // The end of the session (a signal, the session manager, the X server gone): Shutdown's
    // steps, but a file that cannot be written is not reported and does not keep the program.
    void EndSession();
    void Activate();
    void ExpireOldestLine();
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect);
    void MousePress(MouseButton button, int x, int y);
    void HideForMenu();

    // Operations the intake and the settings dialog use.
    void AppendLine(SharedText text);
    void FitTickerHeight() override;
    void ShowTicker() override;

    // Runs the oldest waiting hand-over's intake; the others follow, in hand-over order, on
    // later turns of the event loop.
    void TakeInHandOvers();
    // The intake of one received line. A line that cannot be held (std::bad_alloc) leaves both
    // lists as they were; any other failure leaves what the intake's earlier steps did, as a
    // failing handler does. Either way the error goes on, and the drain resets the connection.
    void TakeInMessage(SharedText raw);

    DragMover& Drag() { return m_drag; }

private:
    ListBox* m_lines = nullptr;
    Timer* m_expiryTimer = nullptr;
    PopupMenu* m_menu = nullptr;
    TcpServer m_listener;
    void LoadSettings();
    void StartListener();

    void PlaySound(const std::string& path) override;
    void InsertLogLine(const SharedText& text) override;
    void AppendTickerLine(const SharedText& text) override;
    void EnableExpiryTimer() override;

    DragMover m_drag;
    // The sound files' paths, worked out once: the drive root does not move during a run.
    const SoundFiles m_sounds;
};

} // namespace tovrelin
