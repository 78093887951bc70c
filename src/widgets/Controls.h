// Controls: labels, buttons, group boxes, panels, text fields and the up-down spinner.
#pragma once

#include "widgets/Fonts.h"
#include "widgets/QtValues.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <initializer_list>
#include <string>

class QToolButton;

namespace tovrelin {

// Colours are 0x00BBGGRR values; the top byte is ignored.

// The font of a control without a font of its own: "MS Sans Serif" 8 points, lime.
FontSpec ControlFont();

// Text of a control as bytes: valid UTF-8 is shown as UTF-8, anything else by code page 1251.
QString TextOfBytes(const std::string& bytes);

// Every control is placed at an exact position (and size) inside its parent's client area and
// starts with ControlFont on black. Labels, fields, buttons and spinners keep their mouse to
// themselves: a press on them never reaches a control or form behind them.

// A static text that sizes itself to its caption.
class Label : public QLabel
{
public:
    Label(QWidget* parent, int left, int top, const std::string& caption);

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    void SetFont(const FontSpec& font);

private:
    std::string m_caption;
};

// A one-line text field over bytes. Typed text becomes UTF-8; bytes set by the program are
// returned byte for byte for as long as the field shows them unchanged.
class Edit : public QLineEdit
{
public:
    Edit(QWidget* parent, int left, int top, int width, int height);

    std::string Text() const;
    void SetText(const std::string& text);
    // The font and its colour; the background stays the standard field background until
    // SetColor.
    void SetFont(const FontSpec& font);
    void SetColor(int32_t background);

private:
    std::string m_bytes;
    QString m_shown;
};

// A push button that is never a default button: Enter and Escape do not press it. Its handlers
// are connected to clicked() through ConnectGuarded.
class Button : public QPushButton
{
public:
    Button(QWidget* parent, int left, int top, int width, int height, const std::string& caption);

    void SetFont(const FontSpec& font);
};

// A framed, captioned box for other controls; black behind its children.
class GroupBox : public QGroupBox
{
public:
    GroupBox(QWidget* parent, int left, int top, int width, int height, const std::string& caption);

    void SetFont(const FontSpec& font);

protected:
    // The press is the box's own, for the form's drag handlers to see through their routing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A raised panel without caption, filled with one colour: a colour swatch.
class Panel : public QFrame
{
public:
    Panel(QWidget* parent, int left, int top, int width, int height);

    int32_t Color() const { return m_color; }
    void SetColor(int32_t colour);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int32_t m_color = 0;
};

// An up-down spinner bound to a text field. Each step moves the position by the increment
// and writes it into the field as a decimal number; a step past either end of the range
// lands on the other end. Before a step, a decimal text in the field that lies within the
// range becomes the position, so a step goes on from what was typed. The Up and Down arrow
// keys in the field step as the arrows do. Setting the position writes nothing.
class UpDown : public QWidget
{
public:
    UpDown(QWidget* parent, int left, int top, int width, int height);

    void Associate(Edit* edit);

    void SetRange(int32_t min, int32_t max);
    void SetIncrement(int32_t increment) { m_increment = increment; }

    int32_t Position() const { return m_position; }
    // Clamped to the range.
    void SetPosition(int32_t position);

    // One step as a click on an arrow makes it.
    void StepUp();
    void StepDown();

    QToolButton* UpArrow() const { return m_up; }
    QToolButton* DownArrow() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int32_t delta);
    void LayOutArrows();

    QToolButton* m_up;
    QToolButton* m_down;
    Edit* m_edit = nullptr;
    int32_t m_min = 0;
    int32_t m_max = 100;
    int32_t m_increment = 1;
    int32_t m_position = 0;
};

// Chains the keyboard focus through the controls in the given order.
void SetTabOrder(std::initializer_list<QWidget*> controls);

} // namespace tovrelin
