// Chrome: a form's caption, opacity and stacking, and dragging a form by its client area.
#include "widgets/Chrome.h"

#include "desktop/X11Chrome.h"

namespace tovrelin {

void StripCaption(Form& form)
{
    form.RemoveCaption();
}

double OpacityOf(int32_t alpha)
{
    return static_cast<double>(static_cast<uint32_t>(alpha) & 0xFFu) / 255.0;
}

void ApplyOpacity(Form& form, int32_t alpha)
{
    form.setWindowOpacity(OpacityOf(alpha));
}

void BringToTop(Form& form)
{
    x11::RaiseTopmost(&form);
}

void DragMover::MouseDown(MouseButton, int x, int y)
{
    if (OnPress)
        OnPress();
    m_dragging = true;
    m_x0 = x;
    m_y0 = y;
}

void DragMover::MouseMove(int x, int y)
{
    if (!m_dragging)
        return;
    m_form.SetLeft(m_form.Left() + x - m_x0);
    m_form.SetTop(m_form.Top() + y - m_y0);
    m_form.ApplyGeometry();
}

void DragMover::MouseUp(MouseButton, int, int)
{
    m_dragging = false;
}

} // namespace tovrelin
