// Controls: labels, buttons, group boxes, panels, text fields and the up-down spinner.
#include "widgets/Controls.h"

#include "core/Convert.h"
#include "core/TextCodec.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace tovrelin {

namespace {

// Wraps Qt widgets so that they take exact positions, byte strings for text and 0x00BBGGRR
// colours. Text reaches the screen through TextOfBytes, and a font through ApplyFont, which sets
// the font and one palette role. The spinner and its associated field share a number: a step reads
// the field first, then writes the new position back. The spinner holds a plain pointer to that
// field, so the field has to be alive at every step.
constexpr int32_t Lime = 0x0000FF00;
constexpr int32_t Black = 0x00000000;

std::string BytesOf(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Gives a control its font and the font's colour in the given palette role.
void ApplyFont(QWidget& control, const FontSpec& font, QPalette::ColorRole textRole)
{
    control.setFont(ToQFont(font));
    QPalette p = control.palette();
    p.setColor(textRole, ToQtColor(font.colour));
    control.setPalette(p);
}

void PlaceAt(QWidget& control, int left, int top, int width, int height)
{
    control.setGeometry(left, top, width, height);
}

} // namespace

FontSpec ControlFont()
{
    // Where "MS Sans Serif" is missing, the Arial-metric face is nearer its narrow letters than
    // the desktop's usual sans-serif, so the captions fit in the places the dialog gives them.
    static const bool substituted = [] {
        // The static initialiser runs this once, at the first call, however many controls ask for
        // the font.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    (void)substituted;
    FontSpec font;
    font.name = "MS Sans Serif";
    font.SetPoints(8);
    font.charset = DefaultCharset;
    font.colour = Lime;
    return font;
}

QString TextOfBytes(const std::string& bytes)
{
    // UTF-8 is tried first because its rules are strict. The bytes D0 96 are valid and show as the
    // one letter Ж; a lone C6 is not valid, and the code page reads it as the same Ж.
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::u16string text = DecodeForDisplay(bytes, false, RussianCharset);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Label

Label::Label(QWidget* parent, int left, int top, const std::string& caption) : QLabel(parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
    // Left to itself, QLabel guesses the format and could draw a caption that looks like HTML as
    // rich text.
    setTextFormat(Qt::PlainText);
    move(left, top);
    SetFont(ControlFont());
    SetCaption(caption);
}

void Label::SetCaption(const std::string& caption)
{
    m_caption = caption;
    setText(TextOfBytes(caption));
    adjustSize();
}

void Label::SetFont(const FontSpec& font)
{
    ApplyFont(*this, font, QPalette::WindowText);
    // Another font gives the same caption another extent, so the label is measured again.
    adjustSize();
}

// Edit

Edit::Edit(QWidget* parent, int left, int top, int width, int height) : QLineEdit(parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
    PlaceAt(*this, left, top, width, height);
    SetFont(ControlFont());
}

// Compares the text on show with the text SetText put there. With the byte C6 set, the field shows
// Ж and returns C6; once the user adds an "a", it returns the UTF-8 bytes D0 96 61.
std::string Edit::Text() const
{
    const QString shown = text();
    return shown == m_shown ? m_bytes : BytesOf(shown);
}

void Edit::SetText(const std::string& text)
{
    m_bytes = text;
    // Both members are set before setText, which emits textChanged: a handler that calls Text()
    // then already gets the new bytes.
    m_shown = TextOfBytes(text);
    setText(m_shown);
}

void Edit::SetFont(const FontSpec& font)
{
    ApplyFont(*this, font, QPalette::Text);
}

void Edit::SetColor(int32_t background)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, ToQtColor(background));
    setPalette(p);
}

// Button

Button::Button(QWidget* parent, int left, int top, int width, int height,
               const std::string& caption)
    : QPushButton(TextOfBytes(caption), parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setAutoDefault(false);
    setDefault(false);
    PlaceAt(*this, left, top, width, height);
    // The button face stays the standard one; only the caption takes the control font.
    setPalette(QApplication::palette());
    SetFont(ControlFont());
}

void Button::SetFont(const FontSpec& font)
{
    ApplyFont(*this, font, QPalette::ButtonText);
}

// GroupBox

GroupBox::GroupBox(QWidget* parent, int left, int top, int width, int height,
                   const std::string& caption)
    : QGroupBox(TextOfBytes(caption), parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQtColor(Black));
    setPalette(p);
    PlaceAt(*this, left, top, width, height);
    SetFont(ControlFont());
}

void GroupBox::SetFont(const FontSpec& font)
{
    ApplyFont(*this, font, QPalette::WindowText);
}

// Accepts without calling QGroupBox, which ignores a press on a box that cannot be checked.
void GroupBox::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void GroupBox::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void GroupBox::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

// Panel

Panel::Panel(QWidget* parent, int left, int top, int width, int height) : QFrame(parent)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    PlaceAt(*this, left, top, width, height);
    SetColor(Black);
}

void Panel::SetColor(int32_t colour)
{
    // Kept as given, so Color() returns the top byte too, although it has no effect on the fill.
    m_color = colour;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQtColor(colour));
    setPalette(p);
}

void Panel::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void Panel::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void Panel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

// UpDown

UpDown::UpDown(QWidget* parent, int left, int top, int width, int height)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    setAttribute(Qt::WA_NoMousePropagation);
    // Neither the spinner nor its arrows take the focus, so a click leaves the keyboard in the
    // text field.
    setFocusPolicy(Qt::NoFocus);
    for (QToolButton* arrow : {m_up, m_down}) {
        arrow->setFocusPolicy(Qt::NoFocus);
        // A held arrow emits clicked again and again, and each one is a full step.
        arrow->setAutoRepeat(true);
        arrow->setAttribute(Qt::WA_NoMousePropagation);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    ConnectGuarded(m_up, &QToolButton::clicked, this, [this] { StepUp(); });
    ConnectGuarded(m_down, &QToolButton::clicked, this, [this] { StepDown(); });
    PlaceAt(*this, left, top, width, height);
    // A hidden widget gets its resize event only when it is shown; until then this call gives the
    // arrows their places.
    LayOutArrows();
}

// The filter comes off the former field first, or its arrow keys would go on being watched. Null
// detaches the spinner.
void UpDown::Associate(Edit* edit)
{
    if (m_edit != nullptr)
        m_edit->removeEventFilter(this);
    m_edit = edit;
    if (m_edit != nullptr)
        m_edit->installEventFilter(this);
}

// Clamps the present position again: 80 becomes 50 under a range of 0 to 50. The field is not
// rewritten. min must not exceed max, since std::clamp has no defined result then.
void UpDown::SetRange(int32_t min, int32_t max)
{
    m_min = min;
    m_max = max;
    SetPosition(m_position);
}

void UpDown::SetPosition(int32_t position)
{
    m_position = std::clamp(position, m_min, m_max);
}

void UpDown::StepUp()
{
    Step(m_increment);
}

void UpDown::StepDown()
{
    Step(-m_increment);
}

void UpDown::Step(int32_t delta)
{
    // A text that is no number or lies outside the range is passed over: with "250" in the field,
    // a range of 0 to 100 and position 40, a step up gives 41.
    if (m_edit != nullptr) {
        const auto typed = TryStrToInt(m_edit->Text());
        if (typed && *typed >= m_min && *typed <= m_max)
            m_position = *typed;
    }
    // The sum is made in 64 bits, so a position near the int32_t limits cannot overflow before it
    // is compared. In a range of 0 to 100 with increment 5, 98 gives 103 and lands on 0, not on 2.
    const int64_t next = static_cast<int64_t>(m_position) + delta;
    if (next > m_max)
        m_position = m_min;
    else if (next < m_min)
        m_position = m_max;
    else
        m_position = static_cast<int32_t>(next);
    if (m_edit != nullptr)
        m_edit->SetText(IntToStr(m_position));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Guard([&] { key == Qt::Key_Up ? StepUp() : StepDown(); });
            // Returning true ends the key press here, so the field does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutArrows();
}

void UpDown::LayOutArrows()
{
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11, with no gap.
    const int upper = height() / 2;
    m_up->setGeometry(0, 0, width(), upper);
    m_down->setGeometry(0, upper, width(), height() - upper);
}

// Links neighbours pairwise: A, B, C gives A to B, then B to C. Fewer than two controls change
// nothing.
void SetTabOrder(std::initializer_list<QWidget*> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous != nullptr)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace tovrelin
