// LogWindow: the log window, every message since start-up, newest first.
#pragma once

#include "widgets/Chrome.h"
#include "widgets/Form.h"
#include "widgets/PopupMenu.h"
#include "widgets/StoreListBox.h"

namespace tovrelin {

struct Settings;

class LogWindow : public Form, public RowPainter
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 19;

    // The record outlives the window.
    explicit LogWindow(const Settings& record);
    ~LogWindow() override;

    ListBox* Lines() const { return m_lines; }
    PopupMenu* Menu() const { return m_menu; }

    // The window made, activated, a row to draw, and the menu's Clear, Properties and Exit.
    void Create();
    void Activate();
    void DrawRow(std::size_t index, Canvas& canvas, const QRect& rect) override;
    QString DescribeRow(std::size_t index) override;
    void ClearLog();
    void ShowSettings();
    void ExitProgram();

    // Adds a text at the top; the window is not shown, moved or resized.
    void InsertLine(SharedText text);
    // Takes back the line InsertLine added last, whose intake failed.
    void DropNewestLine();

    DragMover& Drag() { return m_drag; }

Q_SIGNALS:
    // The menu's Properties and Exit: the owner shows the settings dialog, or closes the ticker.
    void SettingsWanted();
    void ExitWanted();

private:
    const Settings& m_record;
    StoreListBox* m_lines = nullptr;
    PopupMenu* m_menu = nullptr;
    DragMover m_drag;
};

} // namespace tovrelin
