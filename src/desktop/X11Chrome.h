// X11Chrome: everything that speaks to the X server directly.
#pragma once

class QWidget;

// Elsewhere (offscreen, another platform) these calls do nothing, so the rest of the program
// reads the same on any desktop.
namespace tovrelin::x11 {

// Whether an X server accepts a connection at the display named (null: the default display).
// Needs no application object.
bool CanConnect(const char* display);

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER on a top-level window, set before it
// is mapped and asked of the window manager again while it is mapped.
void KeepOffTaskbar(QWidget* window);

// Puts a window among the topmost windows (_NET_WM_STATE_ABOVE) and raises it above them
// without moving, resizing or activating anything.
void RaiseTopmost(QWidget* window);

// Whether the window manager keeps a managed top-level window where the window asks to be.
// The X11 window manager of the wlroots compositors (sway's XWayland) does not: it centres every
// floating window and tiles the others; there only a window it does not manage keeps its place.
// True elsewhere and when unknown.
bool ManagerKeepsPlaces();

// Marks a top-level window, before it is mapped, as one that floats at its own place and size:
// of the utility type, which the window managers that tile float (i3; sway too, though it centres
// them), and which mutter keeps off the taskbar (a dialog without a parent window it puts there
// whatever the window asks); KWin too keeps it off the taskbar, and never hides a utility window
// that is transient for none. The normal type stays last, for the managers that know neither.
void MarkFloating(QWidget* window);

// Asks the window manager once more for the window's position, right after the window was
// mapped: i3 puts a new floating window's frame, caption bar and border included, at the asked
// place, and only then drops the frame of a window without decorations, which leaves the window
// off by the frame; a window's own later request it keeps exactly.
void AskPosition(QWidget* window, int x, int y);

// Has the X server keep a window's pixels in place when it is resized (north-west bit gravity)
// rather than drop them all and ask for the whole window again (the default): a window that
// grows then needs only its new area drawn and sent.
void KeepPixelsOnResize(QWidget* window);

// The depth of a top-level window's visual in bits (32 for a window with an alpha channel),
// asked of the X server; 0 elsewhere or when unknown.
int Depth(QWidget* window);

} // namespace tovrelin::x11
