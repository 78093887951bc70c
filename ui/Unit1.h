// Unit1: the ticker window, the strip of current messages.
#pragma once

#include "intake/Intake.h"
#include "platform/Form.h"
#include "platform/ListBox.h"
#include "platform/PopupMenu.h"
#include "platform/Sound.h"
#include "platform/TcpServer.h"
#include "platform/Timer.h"
#include "ui/Chrome.h"

#include <string_view>

namespace tovrelin {

class TForm1 : public Form, private IntakeTargets
{
    Q_OBJECT

public:
    static constexpr const char* StartLine = "Program started";

    TForm1();
    ~TForm1() override;

    ListBox* ListBox1;
    Timer* Timer1;
    PopupMenu* PopupMenu1;
    TcpServer TcpServer1;
    SoundPlayer* Sound;

    // Handlers.
    void FormCreate();
    void FormClose();
    void FormActivate();
    void Timer1Timer();
    void ListBox1DrawItem(std::size_t index, Canvas& canvas, const QRect& rect);
    void FormMouseDown(MouseButton button, int x, int y);
    void PopupMenu1Popup();
    void TcpServer1Accept(TcpServer& sender, ClientSocket& clientSocket);

    // Operations the intake and the settings dialog use.
    void AppendLine(SharedText text);
    void FitTickerHeight() override;
    void ShowTicker() override;

    // Runs the oldest waiting hand-over's intake; the others follow, in hand-over order, on
    // later turns of the event loop.
    void TakeInHandOvers();
    // The intake of one received line. A line that cannot be held (std::bad_alloc) leaves
    // both lists as they were and raises std::bad_alloc again.
    void TakeInMessage(SharedText raw);

    DragMover& Drag() { return m_drag; }

private:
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
