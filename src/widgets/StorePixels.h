// StorePixels: everything that counts on how Qt's xcb backing store behaves inside, for one
// top-level window: its pixels kept across a resize, and rows moved in its own copy.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace tovrelin {

// Qt 6 repaints a top-level window whole, into a backing store made anew, whenever the window's
// size differs from its backing store's; this keeps the store's pixels across a resize so that
// only the area uncovered is drawn, and lets a child move what it shows inside the store. It
// counts on Qt 6.4's xcb backing store: a QImage in a buffer that stays in place while the width
// stays and the height fits. Anywhere else (not xcb, a store that is not an image) and with
// TOVRELIN_PLAIN_REPAINTS=1 in the environment it is off: Qt repaints as it always does and
// MovePixels moves nothing, so every path still draws correctly.
class StorePixels : public QObject
{
    Q_OBJECT

public:
    // margin: how far the window may reach beyond the virtual desktop's height (its frame).
    StorePixels(QWidget& window, int margin);

    // The keeper of a top-level window; null when the window has none.
    static StorePixels* Of(QWidget* window);

    // Whether the pixels are kept: X11, an image store, not turned off by the environment.
    bool Active() const { return m_active; }

    // The window's events, from its own handlers.
    void WindowShown();
    void WindowHidden();
    // Before Qt paints the resized window: the store takes the window's size, its pixels kept.
    void WindowResized();

    // A child is about to move pixels inside the window with a blit (QWidget::scroll). On X11
    // the blit is made in the X server's copy of the backing store: a copy that a resize made
    // anew is first filled from the store, and the next resize, which drops the blit, draws the
    // whole window afresh.
    void PrepareBlit();

    // Moves what a child shows dy pixels down (up when negative) inside the part of the child
    // the window shows, in the store's own pixels, and sends the moved pixels to the window.
    // Returns the strip uncovered, in the child's coordinates, for the child to draw. Pixels
    // moved so survive the next resize, where a blit in the X server's copy is lost. Nothing,
    // with nothing moved, when off, when that copy is not whole (a blit held by the X server
    // since the last full paint), or when the store cannot be written in place.
    std::optional<QRect> MovePixels(QWidget* child, int dy);

    // Test seam: on any platform, the store taken for an opaque window's image store on X11.
    void AssumeOpaqueImageStore();

private:
    // Marks the whole window, every child included, for a repaint.
    void UpdateAll();

    QWidget& m_window;
    int m_margin;
    bool m_active;
    // The backing store as last sized here: its size and the height its buffer holds.
    QSize m_storeSize;
    int m_storeCapacity = 0;
    bool m_blitSinceFullPaint = false;
    bool m_serverCopyStale = false; // the X server's copy was made anew with the pixels kept
    WId m_depthOf = 0;              // the native window whose visual's depth m_depth is
    int m_depth = 0;
};

} // namespace tovrelin
