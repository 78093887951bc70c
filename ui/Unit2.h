// Unit2: the settings dialog.
#pragma once

#include "platform/Form.h"
#include "ui/Chrome.h"

namespace tovrelin {

class TForm2 : public Form
{
    Q_OBJECT

public:
    TForm2();
    ~TForm2() override;

    // Handlers.
    void FormCreate();
    void FormActivate();

    DragMover& Drag() { return m_drag; }

private:
    DragMover m_drag;
};

} // namespace tovrelin
