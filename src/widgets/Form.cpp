// Form: a top-level window with its own frame, outer and client geometry, and drag routing.
#include "widgets/Form.h"

#include "core/Convert.h"
#include "desktop/X11Chrome.h"
#include "widgets/Guard.h"
#include "widgets/PopupMenu.h"
#include "widgets/QtValues.h"
#include "widgets/Screen.h"
#include "widgets/StorePixels.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tovrelin {

namespace {

MouseButton ButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return MouseButton::Other;
    }
}

const char* const FormProperty = "tovrelinForm";

} // namespace

Form::Form(const char* title)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_geometryPacer([this] { ApplyGeometry(); })
{
    setWindowTitle(QString::fromUtf8(title));
    setProperty(FormProperty, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(1, 1);
    m_client = new QWidget(this);
    m_client->setAutoFillBackground(true);
    m_client->installEventFilter(this);
    SetBackgroundColor(0);
    m_clientWidth = 100;
    m_clientHeight = 100;
    m_storePixels = new StorePixels(*this, 2 * FrameWidth);
    ApplyGeometry();
}

Form::~Form() = default;

Form* Form::FromWindow(QWindow* window)
{
    if (window == nullptr)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window && widget->property(FormProperty).toBool())
            return static_cast<Form*>(widget);
    return nullptr;
}

int32_t Form::OuterWidth() const
{
    return m_clientWidth + 2 * FrameWidth;
}

int32_t Form::OuterHeight() const
{
    return m_clientHeight + 2 * FrameWidth + (m_caption ? CaptionHeight : 0);
}

// A window with a sizing frame never grows beyond the virtual desktop plus its frame.
int32_t Form::ClampOuterWidth(int32_t width) const
{
    return std::clamp<int32_t>(width, 2 * FrameWidth,
                               VirtualDesktopSize().width() + 2 * FrameWidth);
}

int32_t Form::ClampOuterHeight(int32_t height) const
{
    const int32_t chrome = 2 * FrameWidth + (m_caption ? CaptionHeight : 0);
    return std::clamp<int32_t>(height, chrome, VirtualDesktopSize().height() + 2 * FrameWidth);
}

void Form::SetLeft(int32_t left)
{
    if (left != m_left) {
        m_left = left;
        ScheduleGeometry();
    }
}

void Form::SetTop(int32_t top)
{
    if (top != m_top) {
        m_top = top;
        ScheduleGeometry();
    }
}

void Form::SetOuterWidth(int32_t width)
{
    SetClientWidth(ClampOuterWidth(width) - 2 * FrameWidth);
}

void Form::SetOuterHeight(int32_t height)
{
    SetClientHeight(ClampOuterHeight(height) - 2 * FrameWidth - (m_caption ? CaptionHeight : 0));
}

void Form::SetClientWidth(int32_t width)
{
    const int32_t clamped =
        ClampOuterWidth(Saturate(int64_t{width} + 2 * FrameWidth)) - 2 * FrameWidth;
    if (clamped != m_clientWidth) {
        m_clientWidth = clamped;
        ScheduleGeometry();
    }
}

void Form::SetClientHeight(int32_t height)
{
    const int32_t chrome = 2 * FrameWidth + (m_caption ? CaptionHeight : 0);
    const int32_t clamped = ClampOuterHeight(Saturate(int64_t{height} + chrome)) - chrome;
    if (clamped != m_clientHeight) {
        m_clientHeight = clamped;
        ScheduleGeometry();
    }
}

void Form::RemoveCaption()
{
    if (!m_caption)
        return;
    m_caption = false;
    ApplyGeometry();
    update();
}

void Form::FloatOnTop()
{
    Qt::WindowFlags flags = windowFlags() | Qt::WindowStaysOnTopHint;
    // Where the window manager would not keep the window at its place, it is not managed.
    m_unmanaged = !x11::ManagerKeepsPlaces();
    if (m_unmanaged)
        flags |= Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
}

void Form::RaiseTopmost()
{
    x11::RaiseTopmost(this);
}

void Form::FixSize()
{
    ApplyGeometry();
    setFixedSize(OuterWidth(), OuterHeight());
    m_sizeFixed = true;
}

void Form::ScheduleGeometry()
{
    // A burst of changes costs one resize, and a growing window is resized at most once a
    // frame: the window system reallocates the whole window at every size.
    m_geometryPacer.Request();
}

void Form::ApplyGeometry()
{
    m_geometryPacer.Cancel(); // the window now has the form's geometry
    m_applyingGeometry = true;
    // A window's far edges must be coordinates too: a place past that stops there.
    const QRect outer(std::min(m_left, INT32_MAX - OuterWidth()),
                      std::min(m_top, INT32_MAX - OuterHeight()), OuterWidth(), OuterHeight());
    if (geometry() != outer) {
        if (m_sizeFixed)
            setFixedSize(outer.size());
        setGeometry(outer);
    }
    const QRect client(FrameWidth, FrameWidth + (m_caption ? CaptionHeight : 0), m_clientWidth,
                       m_clientHeight);
    if (m_client->geometry() != client)
        m_client->setGeometry(client);
    m_applyingGeometry = false;
}

void Form::ShowAndActivate()
{
    if (isVisible())
        return;
    ApplyGeometry();
    show();
    if (!m_unmanaged)
        x11::AskPosition(this, m_left, m_top);
    activateWindow();
}

void Form::SetBackgroundColor(int32_t colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQtColor(colour));
    setPalette(p);
    m_client->setPalette(p);
}

void Form::AlignClient(QWidget* control)
{
    auto* layout = new QHBoxLayout(m_client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(control);
}

void Form::RouteMouseOf(QWidget* control)
{
    control->installEventFilter(this);
}

// The pointer in the coordinates of the control under it, counted from where the form has put
// its window. A window manager moves a window some time after it is asked to, and until it has,
// the event's own coordinates still count from the old place: a drag would then move the window
// by the same offset again at each event that comes in between (and by an old one when the
// manager's confirmation of an earlier move comes in).
QPoint Form::RoutedPoint(const QObject* watched, const QMouseEvent& event) const
{
    QPoint origin(m_left, m_top);
    if (const auto* control = qobject_cast<const QWidget*>(watched);
        control != nullptr && control != this)
        origin += control->mapTo(this, QPoint(0, 0));
    return event.globalPosition().toPoint() - origin;
}

void Form::FocusArrived()
{
    Q_EMIT Activated();
}

bool Form::eventFilter(QObject* watched, QEvent* event)
{
    if (m_route == nullptr)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = RoutedPoint(watched, *e);
        Guard([&] { m_route->MouseDown(ButtonOf(e->button()), p.x(), p.y()); });
        break;
    }
    case QEvent::MouseMove: {
        const QPoint p = RoutedPoint(watched, *static_cast<QMouseEvent*>(event));
        Guard([&] { m_route->MouseMove(p.x(), p.y()); });
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = RoutedPoint(watched, *e);
        Guard([&] { m_route->MouseUp(ButtonOf(e->button()), p.x(), p.y()); });
        break;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
    // The client area's own mouse events end here: passed on, they would reach the form's
    // handlers a second time, in the form's coordinates.
    if (watched == m_client)
        return true;
    return QWidget::eventFilter(watched, event);
}

void Form::closeEvent(QCloseEvent* event)
{
    const HandlerFailures failures(this);
    Q_EMIT Closing();
    if (failures.Any()) {
        event->ignore(); // the close is abandoned; the program keeps running
        return;
    }
    event->accept(); // the form hides; the main form's close handler ends the application
}

void Form::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_popupMenu == nullptr) {
        event->ignore();
        return;
    }
    m_popupMenu->Popup(event->globalPos());
    event->accept();
}

Qt::Edges Form::FrameEdgesAt(const QPoint& pos) const
{
    Qt::Edges edges;
    if (pos.x() < FrameWidth)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - FrameWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < FrameWidth)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - FrameWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

void Form::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
    if (!m_sizeFixed && edges != Qt::Edges() && event->button() == Qt::LeftButton &&
        windowHandle() != nullptr) {
        // The window manager resizes a window it manages; the form resizes itself when the
        // window is not managed or the window system cannot.
        if (m_unmanaged || !windowHandle()->startSystemResize(edges)) {
            m_resizeEdges = edges;
            m_resizeFrom = event->globalPosition().toPoint();
            m_resizeStart = QRect(m_left, m_top, OuterWidth(), OuterHeight());
        }
        return;
    }
    if (m_route != nullptr) {
        const QPoint p = RoutedPoint(this, *event);
        Guard([&] { m_route->MouseDown(ButtonOf(event->button()), p.x(), p.y()); });
    }
}

void Form::ResizeByFrame(const QPoint& global)
{
    const QPoint d = global - m_resizeFrom;
    QRect r = m_resizeStart;
    const int least = 2 * FrameWidth + 1;
    if (m_resizeEdges & Qt::LeftEdge)
        r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - least));
    if (m_resizeEdges & Qt::RightEdge)
        r.setRight(std::max(r.right() + d.x(), r.left() + least - 1));
    if (m_resizeEdges & Qt::TopEdge)
        r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - least));
    if (m_resizeEdges & Qt::BottomEdge)
        r.setBottom(std::max(r.bottom() + d.y(), r.top() + least - 1));
    SetLeft(r.left());
    SetTop(r.top());
    SetOuterWidth(r.width());
    SetOuterHeight(r.height());
    ApplyGeometry();
}

void Form::mouseMoveEvent(QMouseEvent* event)
{
    if (m_resizeEdges != Qt::Edges()) {
        ResizeByFrame(event->globalPosition().toPoint());
        return;
    }
    if (m_route != nullptr) {
        const QPoint p = RoutedPoint(this, *event);
        Guard([&] { m_route->MouseMove(p.x(), p.y()); });
    }
}

void Form::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_resizeEdges != Qt::Edges()) {
        m_resizeEdges = Qt::Edges();
        return;
    }
    if (m_route != nullptr) {
        const QPoint p = RoutedPoint(this, *event);
        Guard([&] { m_route->MouseUp(ButtonOf(event->button()), p.x(), p.y()); });
    }
}

void Form::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A move the window system made (the user, the window manager) becomes the form's own.
    if (!m_applyingGeometry && !m_geometryPacer.Pending() && isVisible()) {
        m_left = x();
        m_top = y();
    }
}

void Form::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_applyingGeometry && !m_geometryPacer.Pending() && isVisible()) {
        m_clientWidth = std::max(0, width() - 2 * FrameWidth);
        m_clientHeight = std::max(0, height() - 2 * FrameWidth - (m_caption ? CaptionHeight : 0));
        m_client->setGeometry(FrameWidth, FrameWidth + (m_caption ? CaptionHeight : 0),
                              m_clientWidth, m_clientHeight);
    }
    m_storePixels->WindowResized();
    UpdateFrame(event->oldSize());
}

void Form::UpdateFrame(const QSize& oldSize)
{
    QRegion frame(rect());
    frame -= QRect(FrameWidth, FrameWidth + (m_caption ? CaptionHeight : 0), m_clientWidth,
                   m_clientHeight);
    // A change of height alone moves only the bottom edge: the strip from the higher of the
    // two bottom edges down.
    if (oldSize.width() == width() && oldSize.height() >= 0) {
        const int top = std::min(oldSize.height(), height()) - FrameWidth;
        frame &= QRect(0, top, width(), height() - top);
    }
    update(frame);
}

void Form::paintEvent(QPaintEvent*)
{
    // The thin border; the rest of the sizing frame takes the form's background.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void Form::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_storePixels->WindowHidden();
    m_resizeEdges = Qt::Edges();
    // A hidden form gets no release: a drag in progress ends here.
    if (m_route != nullptr)
        Guard([&] { m_route->MouseUp(MouseButton::Other, 0, 0); });
}

void Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    x11::KeepOffTaskbar(this);
    x11::MarkFloating(this);
    m_storePixels->WindowShown();
}

} // namespace tovrelin
