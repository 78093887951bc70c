// Unit2: the settings dialog.
#pragma once

#include "platform/Controls.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "ui/Chrome.h"

namespace tovrelin {

// The control pointers have no initialisers, so they must not be read until they have been
// assigned. The font and colour dialogs are plain members instead: they exist before the
// constructor body runs and go away with the form.
class TForm2 : public Form
{
    Q_OBJECT

public:
    TForm2();
    ~TForm2() override;

    GroupBox* GroupBox3;
    GroupBox* GroupBox1;
    Label* Label1;
    Label* Label2;
    Label* Label3;
    Label* Label4;
    Button* Button3;
    GroupBox* GroupBox2;
    Label* Label7;
    Label* Label8;
    Label* Label9;
    Label* Label10;
    Button* Button4;
    Label* Label13;
    Panel* Panel1;
    Label* Label14;
    Button* Button5;
    Label* Label15;
    Panel* Panel2;
    Label* Label16;
    Button* Button6;
    GroupBox* GroupBox5;
    Label* Label11;
    Edit* Edit3;
    GroupBox* GroupBox4;
    Label* Label5;
    Label* Label6;
    Edit* Edit1;
    Edit* Edit2;
    Label* Label12;
    Edit* Edit4;
    UpDown* UpDown1;
    Button* Button1;
    Button* Button2;
    FontDialog FontDialog1;
    FontDialog FontDialog2;
    ColorDialog ColorDialog1;
    ColorDialog ColorDialog2;

    // Handlers.
    void FormCreate();
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void FontDialog1Apply();
    void FontDialog2Apply();

    // Hands out the form's own mover, so the reference is valid only while the form lives.
    DragMover& Drag() { return m_drag; }

private:
    // Declared last, so it is built after the dialogs and destroyed before them, while the Form
    // base still exists.
    DragMover m_drag;
};

} // namespace tovrelin
