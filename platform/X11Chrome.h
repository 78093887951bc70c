#pragma once

class QWidget;

// Everything that speaks to the X server directly. Elsewhere (offscreen, another platform)
// these calls do nothing, so the rest of the program reads the same on any desktop.
namespace tovrelin::x11 {

// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER on a top-level window, set before it
// is mapped and asked of the window manager again while it is mapped.
void KeepOffTaskbar(QWidget* window);

// Puts a window among the topmost windows (_NET_WM_STATE_ABOVE) and raises it above them
// without moving, resizing or activating anything.
void RaiseTopmost(QWidget* window);

// Has the X server keep a window's pixels in place when it is resized (north-west bit gravity)
// rather than drop them all and ask for the whole window again (the default): a window that
// grows then needs only its new area drawn and sent.
void KeepPixelsOnResize(QWidget* window);

// The depth of a top-level window's visual in bits (32 for a window with an alpha channel),
// asked of the X server; 0 elsewhere or when unknown.
int Depth(QWidget* window);

} // namespace tovrelin::x11
