// X11Chrome: everything that speaks to the X server directly.
#include "desktop/X11Chrome.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrelin::x11 {

namespace {

// The window functions below borrow Qt's own X connection and return early when the platform is
// not xcb or the widget has no native window yet. Those that need atoms get them from AtomsOf,
// whose static cache is the state they share. Requests that change something are only queued by
// xcb, so each such function ends with a flush, while those that ask something wait for the reply.
// CanConnect stands apart: it opens and closes a connection of its own.
xcb_connection_t* Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11App = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11App != nullptr ? x11App->connection() : nullptr;
}

// The atoms this file speaks of, interned once per connection with a single round trip.
struct Atoms
{
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;
    xcb_atom_t above = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t typeUtility = XCB_ATOM_NONE;
    xcb_atom_t typeNormal = XCB_ATOM_NONE;
    xcb_atom_t supportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t name = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
};

// The cache holds the atoms of one connection, recognised by its pointer; another connection
// overwrites them in place, also for holders of the returned reference. Nothing locks the statics,
// so calls must not run at the same time on several threads.
const Atoms& AtomsOf(xcb_connection_t* c)
{
    static xcb_connection_t* interned = nullptr;
    static Atoms atoms;
    if (c == interned)
        return atoms;
    const std::array<std::pair<const char*, xcb_atom_t*>, 10> names = {{
        {"_NET_WM_STATE", &atoms.state},
        {"_NET_WM_STATE_SKIP_TASKBAR", &atoms.skipTaskbar},
        {"_NET_WM_STATE_SKIP_PAGER", &atoms.skipPager},
        {"_NET_WM_STATE_ABOVE", &atoms.above},
        {"_NET_WM_WINDOW_TYPE", &atoms.windowType},
        {"_NET_WM_WINDOW_TYPE_UTILITY", &atoms.typeUtility},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &atoms.typeNormal},
        {"_NET_SUPPORTING_WM_CHECK", &atoms.supportingWmCheck},
        {"_NET_WM_NAME", &atoms.name},
        {"UTF8_STRING", &atoms.utf8String},
    }};
    // All ten requests go out before the first reply is awaited; waiting inside the first loop
    // would cost ten round trips.
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    // The 0 means the server creates a name it does not know yet, so a successful reply brings a
    // usable atom even when no window manager has used it.
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i].first)),
                                     names[i].first);
    bool complete = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        *names[i].second = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        complete = complete && reply != nullptr;
        free(reply);
    }
    interned = complete ? c : nullptr; // a failed round trip is tried again next time
    return atoms;
}

// Takes the root of the first screen in the setup data, which is there only on a connection that
// succeeded.
xcb_window_t RootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The values of a window's property of the given type, empty when it has none.
template <typename T>
std::vector<T> PropertyOf(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type)
{
    std::vector<T> values;
    // The length counts 32-bit units, so at most 4096 bytes are read: 1024 atoms, or 4096
    // characters of a name. The first 0 leaves the property in place after reading.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, property, type, 0, 1024);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // A missing property answers with type None and format 0, and one of another type with its
        // real type and no data; both leave the result empty. The format must match the size of T:
        // 32 for atoms and windows, 8 for char.
        if (reply->type == type && reply->format == 8 * sizeof(T)) {
            const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
            // The value length is in bytes: 8 bytes of atoms divided by 4 give two values.
            values.assign(data, data + xcb_get_property_value_length(reply) / sizeof(T));
        }
        free(reply);
    }
    return values;
}

// Adds atoms to the window's own _NET_WM_STATE list, which the window manager reads at map.
void AddStateProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state,
                      const std::vector<xcb_atom_t>& add)
{
    // The write below replaces the whole list, so the states already there are read first and
    // kept. Atoms already present are not added again, so repeated calls leave the list unchanged.
    std::vector<xcb_atom_t> atoms = PropertyOf<xcb_atom_t>(c, window, state, XCB_ATOM_ATOM);
    for (const xcb_atom_t a : add)
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
}

// Asks the window manager to add up to two states to a mapped window.
void SendStateAdd(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state, xcb_atom_t first,
                  xcb_atom_t second)
{
    xcb_client_message_event_t event;
    // The event goes to the server as raw bytes, so the fields not set below must be zero rather
    // than stack contents.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = state;
    event.data.data32[0] = 1; // _NET_WM_STATE_ADD
    event.data.data32[1] = first;
    event.data.data32[2] = second;
    event.data.data32[3] = 1; // a normal application
    // The message is sent to the root window with the substructure masks, because that is where a
    // window manager listens; event.window tells it which window is meant.
    xcb_send_event(c, 0, RootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool CanConnect(const char* display)
{
    // xcb_connect returns an object even when it fails, never null, so the error has to be asked
    // for, and the object must be disconnected in both cases.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

void KeepOffTaskbar(QWidget* window)
{
    xcb_connection_t* c = Connection();
    // The handle is tested before winId is called, since winId would itself create a native window
    // for a widget without one.
    if (c == nullptr || window->windowHandle() == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Atoms& atoms = AtomsOf(c);
    AddStateProperty(c, id, atoms.state, {atoms.skipTaskbar, atoms.skipPager});
    SendStateAdd(c, id, atoms.state, atoms.skipTaskbar, atoms.skipPager);
    xcb_flush(c);
}

void RaiseTopmost(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window->windowHandle() == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Atoms& atoms = AtomsOf(c);
    // One state is enough here; None in the second place adds nothing.
    SendStateAdd(c, id, atoms.state, atoms.above, XCB_ATOM_NONE);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    // Only the stacking bit is in the mask, so position and size stay as they are; with no sibling
    // named, the window goes above all its siblings.
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

bool ManagerKeepsPlaces()
{
    xcb_connection_t* c = Connection();
    if (c == nullptr)
        return true;
    const Atoms& atoms = AtomsOf(c);
    // The root's property names a small window owned by the manager, and that window carries the
    // manager's name, hence two reads in a row.
    const std::vector<xcb_window_t> check =
        PropertyOf<xcb_window_t>(c, RootOf(c), atoms.supportingWmCheck, XCB_ATOM_WINDOW);
    if (check.size() != 1)
        return true;
    const std::vector<char> name = PropertyOf<char>(c, check[0], atoms.name, atoms.utf8String);
    // The bytes have no terminating zero, so the view takes its length from the vector. A name
    // that could not be read is empty, differs from the literal and gives true.
    return std::string_view(name.data(), name.size()) != "wlroots wm";
}

void MarkFloating(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window->windowHandle() == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const Atoms& atoms = AtomsOf(c);
    // Qt's own types stay in front (KDE's type for a frameless window, which KWin itself skips);
    // the utility type comes next and the normal type, for the managers that know neither, last.
    std::vector<xcb_atom_t> types = PropertyOf<xcb_atom_t>(c, id, atoms.windowType, XCB_ATOM_ATOM);
    // Both types are removed before being appended, so the order holds however often this runs: a
    // list of K, normal becomes K, utility, normal, and stays so on a second call. The order
    // matters because a manager takes the first type it knows.
    std::erase(types, atoms.typeUtility);
    std::erase(types, atoms.typeNormal);
    types.push_back(atoms.typeUtility);
    types.push_back(atoms.typeNormal);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atoms.windowType, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(types.size()), types.data());
    xcb_flush(c);
}

void AskPosition(QWidget* window, int x, int y)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window->windowHandle() == nullptr)
        return;
    // The values must follow the order of the mask bits, x before y. A negative coordinate
    // survives the cast: -10 becomes 4294967286, whose low 16 bits the server reads as -10 again.
    const std::array<uint32_t, 2> position{static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c, static_cast<xcb_window_t>(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position.data());
    xcb_flush(c);
}

void KeepPixelsOnResize(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window->windowHandle() == nullptr)
        return;
    const uint32_t gravity = XCB_GRAVITY_NORTH_WEST;
    // The mask names the bit gravity alone, so the window's other attributes keep their values.
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(window->winId()), XCB_CW_BIT_GRAVITY,
                                 &gravity);
    xcb_flush(c);
}

int Depth(QWidget* window)
{
    xcb_connection_t* c = Connection();
    if (c == nullptr || window->windowHandle() == nullptr)
        return 0;
    // Waiting for the reply also sends the queued request, so no flush is needed. A window the
    // server no longer knows gives a null reply, hence a depth of 0.
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(
        c, xcb_get_geometry(c, static_cast<xcb_window_t>(window->winId())), nullptr);
    if (reply == nullptr)
        return 0;
    const int depth = reply->depth;
    std::free(reply);
    return depth;
}

} // namespace tovrelin::x11
