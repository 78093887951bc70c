// Form: a top-level window with its own frame, outer and client geometry, and drag routing.
#pragma once

#include "widgets/FramePacer.h"
#include "widgets/Guard.h"

#include <QWidget>

#include <cstdint>

class QWindow;

namespace tovrelin {

class PopupMenu;
class StorePixels;

// Mouse buttons as the drag handlers see them.
enum class MouseButton
{
    Left,
    Right,
    Middle,
    Other
};

// Receives mouse press, move and release of a form or of one of its routed controls, in the
// coordinates of the control that received the press.
class MouseRoute
{
public:
    virtual ~MouseRoute() = default;
    virtual void MouseDown(MouseButton button, int x, int y) = 0;
    virtual void MouseMove(int x, int y) = 0;
    virtual void MouseUp(MouseButton button, int x, int y) = 0;
};

// A top-level window: a frameless X11 window that draws its own thin border and keeps a
// sizing frame of its own, and that window managers float rather than tile. Left, Top, OuterWidth
// and OuterHeight are the outer geometry (frame included); the client area lies inside the frame.
// Until RemoveCaption the form counts a caption bar in its outer height, as a window decorated by
// the window manager would.
class Form : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FrameWidth = 4;
    static constexpr int CaptionHeight = 19;

    explicit Form(const char* title);
    ~Form() override;

    static Form* FromWindow(QWindow* window);

    // The widget that holds the child controls; its size is the client area.
    QWidget* Client() const { return m_client; }

    int32_t Left() const { return m_left; }
    int32_t Top() const { return m_top; }
    int32_t OuterWidth() const;
    int32_t OuterHeight() const;
    int32_t ClientWidth() const { return m_clientWidth; }
    int32_t ClientHeight() const { return m_clientHeight; }
    void SetLeft(int32_t left);
    void SetTop(int32_t top);
    void SetOuterWidth(int32_t width);
    void SetOuterHeight(int32_t height);
    void SetClientWidth(int32_t width);
    void SetClientHeight(int32_t height);

    bool HasCaption() const { return m_caption; }
    // Drops the caption bar: the outer height shrinks by the caption height, the client
    // area keeps its size. Nothing changes when there is no caption bar.
    void RemoveCaption();

    // Keeps the form above other windows. Every form floats at its own place and size, on tiling
    // window managers too; one kept on top is not managed at all where the window manager would
    // not keep it at its place. Called before the form is first shown.
    void FloatOnTop();

    // Puts the form on top of the topmost windows without moving, resizing or activating it.
    void RaiseTopmost();

    // Fixes the outer size: the user can no longer resize the form.
    void FixSize();
    bool SizeFixed() const { return m_sizeFixed; }

    // Shows the form at its recorded place and size and activates it; a shown form stays as it
    // is. close() emits Closing (the main form's handler ends the application), then hides the
    // form; a Closing handler that fails keeps the form as it was.
    void ShowAndActivate();

    void SetBackgroundColor(int32_t colour);

    // Makes a control fill the client area and follow its size.
    void AlignClient(QWidget* control);

    // Routes the mouse of this form's client area and of the given controls to route.
    void SetMouseRoute(MouseRoute* route) { m_route = route; }
    void RouteMouseOf(QWidget* control);

    void SetPopupMenu(PopupMenu* menu) { m_popupMenu = menu; }

    // Called by the application when the keyboard focus passes to this form: emits Activated.
    void FocusArrived();

    // Pushes the recorded geometry to the window now instead of at the next event-loop turn.
    void ApplyGeometry();

    // Test seam: the pacer of the window's resizes, to drive its clock.
    FramePacer& GeometryPacer() { return m_geometryPacer; }

Q_SIGNALS:
    // Connected through ConnectGuarded. At close(); a handler that fails (raises) abandons the
    // close, once its error is shown.
    void Closing();
    // The form became the application's active form.
    void Activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ScheduleGeometry();
    // Marks for a repaint the part of the sizing frame (everything around the client area) that
    // a resize from oldSize moved.
    void UpdateFrame(const QSize& oldSize);
    Qt::Edges FrameEdgesAt(const QPoint& pos) const;
    // Where a mouse event handed to the route happened, in the coordinates of the control it
    // came to (watched), counted from the form's own place.
    QPoint RoutedPoint(const QObject* watched, const QMouseEvent& event) const;
    // A resize by the sizing frame that the form makes itself, the pointer now at global.
    void ResizeByFrame(const QPoint& global);
    int32_t ClampOuterWidth(int32_t width) const;
    int32_t ClampOuterHeight(int32_t height) const;

    QWidget* m_client;
    MouseRoute* m_route = nullptr;
    PopupMenu* m_popupMenu = nullptr;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    bool m_caption = true;
    bool m_sizeFixed = false;
    // Not managed by the window manager (override-redirect): the form moves, resizes and stacks
    // itself, and its sizing frame resizes it without the window manager's help.
    bool m_unmanaged = false;
    // While the form resizes itself by its frame: the edges that follow the pointer.
    Qt::Edges m_resizeEdges;
    QPoint m_resizeFrom; // the pointer at the press on the frame, on the screen
    QRect m_resizeStart; // the outer geometry at that press
    FramePacer m_geometryPacer;
    bool m_applyingGeometry = false;
    bool m_closing = false;
    // The backing store's pixels kept across resizes (a child of the form).
    StorePixels* m_storePixels;
};

} // namespace tovrelin
