// Chrome: a form's opacity, and dragging a form by its client area.
#pragma once

#include "widgets/Form.h"

#include <cstdint>

namespace tovrelin {

// The constant opacity of a form: the low 8 bits of alpha over 255.
double OpacityOf(int32_t alpha);
void ApplyOpacity(Form& form, int32_t alpha);

// Drag to move: a press records the point in the pressed control's coordinates, each move
// while a button is down moves the form by the pointer's offset from that point, the release
// ends the drag. Positions are never clamped to the screen.
class DragMover : public QObject, public MouseRoute
{
    Q_OBJECT

public:
    explicit DragMover(Form& form) : m_form(form) {}

    void MouseDown(MouseButton button, int x, int y) override;
    void MouseMove(int x, int y) override;
    void MouseUp(MouseButton button, int x, int y) override;

    bool Dragging() const { return m_dragging; }

Q_SIGNALS:
    // Emitted first at every press (the ticker freezes its expiry there); connected through
    // ConnectGuarded. A handler that fails starts no drag.
    void Pressed();

private:
    Form& m_form;
    bool m_dragging = false;
    int32_t m_x0 = 0;
    int32_t m_y0 = 0;
};

} // namespace tovrelin
