// LogWindow: the log window, every message since start-up, newest first.
#pragma once

#include "widgets/Chrome.h"
#include "widgets/Form.h"
#include "widgets/ListBox.h"
#include "widgets/PopupMenu.h"

#include <string_view>

namespace tovrelin {

class LogWindow : public Form
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 19;

    LogWindow();
    ~LogWindow() override;

    ListBox* Lines() const { return m_lines; }
    PopupMenu* Menu() const { return m_menu; }

    // Handlers.
    void Create();
    void Activate();
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect);
    void MenuOpening();
    void ClearLog();
    void ShowSettings();
    void ExitProgram();

    // Adds a text at the top; the window is not shown, moved or resized.
    void InsertLine(SharedText text);

    DragMover& Drag() { return m_drag; }

private:
    ListBox* m_lines = nullptr;
    PopupMenu* m_menu = nullptr;
    DragMover m_drag;
};

} // namespace tovrelin
