// StorePixels: the backing store's pixels kept across a resize, and rows moved in them.
#include "widgets/StorePixels.h"

#include "desktop/X11Chrome.h"
#include "widgets/Screen.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tovrelin {

namespace {

bool TurnedOffByHand()
{
    const QByteArray plain = qgetenv("TOVRELIN_PLAIN_REPAINTS");
    return !plain.isEmpty() && plain != "0";
}

} // namespace

StorePixels::StorePixels(QWidget& window, int margin)
    : QObject(&window), m_window(window), m_margin(margin),
      m_active(QGuiApplication::platformName() == QLatin1String("xcb") && !TurnedOffByHand())
{}

StorePixels* StorePixels::Of(QWidget* window)
{
    return window == nullptr
               ? nullptr
               : window->findChild<StorePixels*>(QString(), Qt::FindDirectChildrenOnly);
}

void StorePixels::WindowShown()
{
    if (m_active)
        x11::KeepPixelsOnResize(&m_window);
}

void StorePixels::WindowHidden()
{
    m_storeSize = QSize(); // Qt sizes the store itself at the next show
}

// X11's store keeps its pixels across a resize while its width stays and its buffer (shared
// memory) is neither outgrown nor more than twice as big as needed: the buffer is made with room
// for twice the height (up to the screen's) for a window that grows, or of the window's height
// for one that shrinks; whenever it must be made anew, or holds a blit the resize drops,
// everything is drawn afresh.
void StorePixels::WindowResized()
{
    QBackingStore* store = m_window.backingStore();
    if (!m_active || store == nullptr || !m_window.isVisible() || store->size().isEmpty())
        return;
    const auto* before = dynamic_cast<const QImage*>(store->paintDevice());
    if (before == nullptr) {
        m_active = false; // not the store this knows: Qt's own repaints from now on
        return;
    }
    const QSize size = m_window.size();
    if (store->size() == size)
        return;
    const uchar* bits = before->constBits();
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
        const int tallest = std::max(size.height(), VirtualDesktopSize().height() + m_margin);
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

void StorePixels::UpdateAll()
{
    // A widget's update leaves out its opaque children: each one is asked for its own.
    m_window.update();
    for (QWidget* child : m_window.findChildren<QWidget*>())
        child->update();
}

void StorePixels::PrepareBlit()
{
    m_blitSinceFullPaint = true;
    QBackingStore* store = m_window.backingStore();
    if (!m_serverCopyStale || store == nullptr)
        return;
    // A paint that draws nothing marks the whole store as not yet sent to the server's copy;
    // the blit sends what it moves there first.
    store->beginPaint(QRegion(m_window.rect()));
    store->endPaint();
    m_serverCopyStale = false;
}

std::optional<QRect> StorePixels::MovePixels(QWidget* child, int dy)
{
    QBackingStore* store = m_window.backingStore();
    if (!m_active || store == nullptr || m_blitSinceFullPaint || !m_window.isVisible() ||
        store->size() != m_window.size() || dy == 0)
        return std::nullopt;
    // A window with an alpha channel has its store cleared at the start of every paint, which
    // would clear the rows before they move; the X server is asked once per native window.
    if (m_depthOf != m_window.winId()) {
        m_depthOf = m_window.winId();
        m_depth = x11::Depth(&m_window);
    }
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    // A store in device pixels other than the window's is left to the blit too.
    if (m_depth != 24 || image == nullptr || image->isNull() || image->depth() != 32 ||
        image->devicePixelRatio() != 1.0 || image->size() != m_window.size())
        return std::nullopt;
    // Only what the window shows of the child moves: a child that has grown ahead of its
    // window's resize reaches past its parent's bottom, where the store holds the frame.
    const QRegion shown = child->visibleRegion();
    if (shown.rectCount() != 1)
        return std::nullopt;
    const QPoint origin = child->mapTo(&m_window, QPoint(0, 0));
    const QRect area = shown.boundingRect().translated(origin) & m_window.rect();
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
    store->flush(QRegion(target), m_window.windowHandle());
    const QRect uncovered = dy < 0 ? QRect(area.left(), target.bottom() + 1, area.width(), -dy)
                                   : QRect(area.left(), area.top(), area.width(), dy);
    return uncovered.translated(-origin);
}

void StorePixels::AssumeOpaqueImageStore()
{
    m_active = true;
    m_depthOf = m_window.winId();
    m_depth = 24;
}

} // namespace tovrelin
