// Chrome: a form's opacity, and dragging a form by its client area.
#include "widgets/Chrome.h"

#include "widgets/Guard.h"

namespace tovrelin {

// Turns the low byte of an alpha into a window opacity, and moves a form by the pointer's offset
// from the point recorded at the press.
double OpacityOf(int32_t alpha)
{
    return static_cast<double>(static_cast<uint32_t>(alpha) & 0xFFu) / 255.0;
}

void ApplyOpacity(Form& form, int32_t alpha)
{
    form.setWindowOpacity(OpacityOf(alpha));
}

void DragMover::MouseDown(MouseButton, int x, int y)
{
    const HandlerFailures failures(this);
    Q_EMIT Pressed();
    if (failures.Any())
        return;
    m_dragging = true;
    m_x0 = x;
    m_y0 = y;
}

void DragMover::MouseMove(int x, int y)
{
    if (!m_dragging)
        return;
    // The control moves with the form, so its start point stays valid: pressed at 10, now 15,
    // moves 5.
    m_form.SetLeft(m_form.Left() + x - m_x0);
    m_form.SetTop(m_form.Top() + y - m_y0);
    m_form.ApplyGeometry();
}

void DragMover::MouseUp(MouseButton, int, int)
{
    m_dragging = false;
}

} // namespace tovrelin
