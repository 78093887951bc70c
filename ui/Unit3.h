// Unit3: the log window, every message since start-up, newest first.
#pragma once

#include "platform/Form.h"
#include "platform/ListBox.h"
#include "platform/PopupMenu.h"
#include "ui/Chrome.h"

#include <string_view>

namespace tovrelin {

class TForm3 : public Form
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 19;

    TForm3();
    ~TForm3() override;

    ListBox* ListBox1;
    PopupMenu* PopupMenu1;

    // Handlers.
    void FormCreate();
    void FormActivate();
    void ListBox1DrawItem(std::size_t index, Canvas& canvas, const QRect& rect);
    void PopupMenu1Popup();
    void Clear1Click();
    void Properties1Click();
    void Exit1Click();

    // Adds a text at the top; the window is not shown, moved or resized.
    void InsertLine(SharedText text);

    DragMover& Drag() { return m_drag; }

private:
    DragMover m_drag;
};

} // namespace tovrelin
