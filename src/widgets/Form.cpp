// Form: a top-level window with its own frame, outer and client geometry, and drag routing.
#include "widgets/Form.h"

#include "core/Convert.h"
#include "desktop/X11Chrome.h"
#include "widgets/Guard.h"
#include "widgets/PopupMenu.h"
#include "widgets/QtValues.h"
#include "widgets/Screen.h"

#include <QApplication>
#include <QBackingStore>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    // Only X11's backing store is known to keep its pixels when it is resized (see
    // ResizeStoreKeepingPixels); elsewhere Qt's own whole-window repaint after a resize stays.
    m_keepStorePixels = QGuiApplication::platformName() == QLatin1String("xcb");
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

void Form::Activated()
{
    if (OnActivate)
        OnActivate();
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
    bool failed = false;
    if (OnClose) {
        try {
            OnClose();
        } catch (...) {
            failed = true;
            HandleException(std::current_exception());
        }
    }
    if (failed) {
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
    ResizeStoreKeepingPixels();
    UpdateFrame(event->oldSize());
}

// Qt 6 repaints a top-level window whole, into a backing store made anew, whenever the window's
// size differs from its backing store's (static contents of top-level windows count on Windows
// only): a ticker growing by one row would draw every row again and send the whole window to
// the X server. Resized here first, the backing store has the window's size by the time Qt
// paints, and Qt draws only what the resize uncovered (the lists' viewports keep static
// contents) and the frame. X11's store keeps its pixels across a resize while its width stays
// and its buffer (shared memory) is neither outgrown nor more than twice as big as needed; the
// buffer is therefore made with room for twice the height (up to the screen's) for a window that
// grows, or of the window's height for one that shrinks, and whenever it must be made anew, or
// holds a blit that the resize drops, everything is drawn afresh.
void Form::ResizeStoreKeepingPixels()
{
    QBackingStore* store = backingStore();
    if (!m_keepStorePixels || store == nullptr || !isVisible() || store->size().isEmpty())
        return;
    const QSize size = this->size();
    if (store->size() == size)
        return;
    const auto* before = dynamic_cast<const QImage*>(store->paintDevice());
    const uchar* bits = before != nullptr ? before->constBits() : nullptr;
    const bool keeps = store->size() == m_storeSize && size.width() == m_storeSize.width() &&
                       size.height() <= m_storeCapacity && 2 * size.height() > m_storeCapacity &&
                       !m_blitSinceFullPaint;
    if (keeps) {
        store->resize(size);
        const auto* after = dynamic_cast<const QImage*>(store->paintDevice());
        if (after == nullptr || after->constBits() != bits)
            UpdateAll(); // the buffer moved after all: nothing of it can be kept
        m_serverCopyStale = true;
    } else {
        // An empty store gives its buffer back; the next size makes a new one of that size.
        // A growing window gets room to grow to twice its height; a shrinking one a buffer of its
        // size, which it keeps until it is half as tall.
        const int tallest = std::max(size.height(), VirtualDesktopSize().height() + 2 * FrameWidth);
        m_storeCapacity = size.height() < store->size().height()
                              ? size.height()
                              : std::min(std::max(size.height(), 2 * size.height() - 1), tallest);
        store->resize(QSize(size.width(), 0));
        store->resize(QSize(size.width(), m_storeCapacity));
        store->resize(size);
        m_blitSinceFullPaint = false;
        m_serverCopyStale = false; // everything is drawn, and so sent, again
        UpdateAll();
    }
    m_storeSize = size;
}

void Form::UpdateAll()
{
    // A widget's update leaves out its opaque children: each one is asked for its own.
    update();
    for (QWidget* child : findChildren<QWidget*>())
        child->update();
}

void Form::PrepareBlit()
{
    m_blitSinceFullPaint = true;
    QBackingStore* store = backingStore();
    if (!m_serverCopyStale || store == nullptr)
        return;
    // A paint that draws nothing marks the whole store as not yet sent to the server's copy;
    // the blit sends what it moves there first.
    store->beginPaint(QRegion(rect()));
    store->endPaint();
    m_serverCopyStale = false;
}

std::optional<QRect> Form::MovePixels(QWidget* child, int dy)
{
    QBackingStore* store = backingStore();
    if (!m_keepStorePixels || store == nullptr || m_blitSinceFullPaint || !isVisible() ||
        store->size() != size() || dy == 0)
        return std::nullopt;
    // A window with an alpha channel has its store cleared at the start of every paint, which
    // would clear the rows before they move; the X server is asked once per native window.
    if (m_depthOf != winId()) {
        m_depthOf = winId();
        m_depth = x11::Depth(this);
    }
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    // A store in device pixels other than the window's is left to the blit too.
    if (m_depth != 24 || image == nullptr || image->isNull() || image->depth() != 32 ||
        image->devicePixelRatio() != 1.0 || image->size() != size())
        return std::nullopt;
    // Only what the window shows of the child moves: a child that has grown ahead of its
    // window's resize reaches past its parent's bottom, where the store holds the frame.
    const QRegion shown = child->visibleRegion();
    if (shown.rectCount() != 1)
        return std::nullopt;
    const QPoint origin = child->mapTo(this, QPoint(0, 0));
    const QRect area = shown.boundingRect().translated(origin) & rect();
    if (std::abs(dy) >= area.height())
        return std::nullopt;
    const QRect target = dy < 0 ? area.adjusted(0, 0, 0, dy) : area.adjusted(0, dy, 0, 0);
    const QRect source = target.translated(0, -dy);
    store->beginPaint(QRegion(target)); // waits until the X server no longer reads those rows
    const qsizetype stride = image->bytesPerLine();
    const qsizetype pixelBytes = image->depth() / 8;
    const qsizetype lineBytes = static_cast<qsizetype>(target.width()) * pixelBytes;
    // Written in place, never through bits(): a detached copy would no longer be the store.
    uchar* const bits = const_cast<uchar*>(image->constBits());
    const qsizetype left = static_cast<qsizetype>(target.left()) * pixelBytes;
    // Rows move towards the uncovered edge: read each before it is written over.
    for (int i = 0; i < target.height(); ++i) {
        const int row = dy < 0 ? i : target.height() - 1 - i;
        std::memmove(bits + (target.top() + row) * stride + left,
                     bits + (source.top() + row) * stride + left, static_cast<size_t>(lineBytes));
    }
    store->endPaint();
    store->flush(QRegion(target), windowHandle());
    const QRect uncovered = dy < 0 ? QRect(area.left(), target.bottom() + 1, area.width(), -dy)
                                   : QRect(area.left(), area.top(), area.width(), dy);
    return uncovered.translated(-origin);
}

void Form::AssumeOpaqueStoreKeepingPixels()
{
    m_keepStorePixels = true;
    m_depthOf = winId();
    m_depth = 24;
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
    m_storeSize = QSize(); // Qt sizes the store itself at the next show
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
    x11::KeepPixelsOnResize(this);
}

} // namespace tovrelin
