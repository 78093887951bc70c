// Start-up time without polling: starts a program, waits on the X server's events until a
// viewable window of the given title exists, prints the microseconds since the start, then
// ends the program. A polling loop (xdotool in a tight loop) would take a core of its own away
// from the program being measured.
//   tovrelin_wait_shown TITLE PROGRAM [ARGS...]
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply == nullptr)
        return {};
    const std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

std::vector<xcb_window_t> ChildrenOf(xcb_connection_t* c, xcb_window_t window)
{
    std::vector<xcb_window_t> children;
    if (xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)) {
        const xcb_window_t* list = xcb_query_tree_children(reply);
        children.assign(list, list + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return children;
}

// A viewable window of that title among the top-level windows and their children (a window
// manager's frames hold the clients); every window looked at reports its children's changes.
bool Shown(xcb_connection_t* c, xcb_window_t root, const std::string& title)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    for (const xcb_window_t top : ChildrenOf(c, root)) {
        xcb_change_window_attributes(c, top, XCB_CW_EVENT_MASK, &mask);
        std::vector<xcb_window_t> candidates = ChildrenOf(c, top);
        candidates.push_back(top);
        for (const xcb_window_t window : candidates)
            if (NameOf(c, window) == title && Viewable(c, window))
                return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: tovrelin_wait_shown TITLE PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) {
        std::fputs("wait_shown: no X display\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    if (child < 0)
        return 1;

    bool shown = false;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    while (!shown && Clock::now() < deadline) {
        shown = Shown(c, root, title);
        if (shown)
            break;
        // Sleep until something under the root is created, mapped or reparented.
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    xcb_disconnect(c);
    if (!shown) {
        std::fprintf(stderr, "wait_shown: no window titled %s appeared\n", title.c_str());
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(micros));
    return 0;
}
