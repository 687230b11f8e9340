/*
 * Finds a process's top-level windows and asks windows to close, stay on top, activate or take a
 * click. Each public call opens its own Display, works through it and lets the destructor
 * disconnect, so nothing is shared between calls. The calls that change something send their
 * requests and then call sync before the connection goes away. Their true result means the
 * requests were sent, not that the window or the window manager acted on them.
 */
#include "ProcessWindows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace xwindows {
namespace {

// One display connection with its EWMH atoms, for the length of one call.
class Display {
public:
    // Each early return leaves screen_ null or ewmhReady_ false, which ok() reports. Callers must
    // test ok() before root(), which dereferences screen_.
    Display()
    {
        int screenNumber = 0;
        // A null name selects the display named by the DISPLAY variable, and screenNumber receives
        // its preferred screen.
        conn_ = xcb_connect(nullptr, &screenNumber);
        if (!conn_ || xcb_connection_has_error(conn_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // Screens can only be reached by stepping through the iterator; rem falls to 0 if there
        // are fewer screens than the number asked for.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return;
        screen_ = it.data;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn_, &ewmh_);
        // Waits for the atom replies and frees the cookies. Success also means that ewmh_ now owns
        // memory the destructor has to wipe.
        ewmhReady_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
        wmProtocols_ = atom("WM_PROTOCOLS");
        wmDelete_ = atom("WM_DELETE_WINDOW");
    }
    ~Display()
    {
        if (ewmhReady_)
            xcb_ewmh_connection_wipe(&ewmh_);
        // xcb_connect returns an object even when connecting failed, and that object must be
        // released as well, so this does not depend on ok().
        if (conn_)
            xcb_disconnect(conn_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return conn_ && screen_ && ewmhReady_ && !xcb_connection_has_error(conn_); }
    xcb_connection_t* conn() const { return conn_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // Tells whether the window lists WM_DELETE_WINDOW in its WM_PROTOCOLS. A window that is gone
    // gives a null reply and one without the property gives format 0; both count as no.
    bool takesDelete(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, window, wmProtocols_, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(atoms, atoms + count, wmDelete_) != atoms + count;
        }
        std::free(reply);
        return found;
    }

    xcb_atom_t wmProtocols() const { return wmProtocols_; }
    xcb_atom_t wmDelete() const { return wmDelete_; }

    // xcb buffers requests, and ~Display disconnects soon after; requests still in the buffer at
    // that point would be lost.
    void sync()
    {
        // A round trip: the server has handled every request sent before it.
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
    xcb_atom_t wmProtocols_ = XCB_ATOM_NONE;
    xcb_atom_t wmDelete_ = XCB_ATOM_NONE;
};

// Picks the zero-based part of a NUL-separated list. For "xterm\0XTerm\0", length 12, part 0 is
// bytes 0 to 4 and part 1 starts at 6 and ends before 11. A part that does not exist gives an
// empty string.
std::string wmClassPart(const char* data, int length, int part)
{
    // WM_CLASS holds "instance\0class\0".
    int start = 0;
    for (int i = 0; i < part; ++i) {
        const void* nul = std::memchr(data + start, '\0', static_cast<size_t>(length - start));
        if (!nul)
            return std::string();
        start = static_cast<int>(static_cast<const char*>(nul) - data) + 1;
        if (start >= length)
            return std::string();
    }
    const void* nul = std::memchr(data + start, '\0', static_cast<size_t>(length - start));
    // The property need not end in a NUL; the last part then runs to the end of the data.
    const int end = nul ? static_cast<int>(static_cast<const char*>(nul) - data) : length;
    return std::string(data + start, static_cast<size_t>(end - start));
}

} // namespace

std::vector<TopLevelWindow> listTopLevel(int64_t pid)
{
    std::vector<TopLevelWindow> result;
    Display display;
    if (!display.ok())
        return result;
    xcb_connection_t* c = display.conn();

    std::vector<xcb_window_t> candidates;
    if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, display.root()), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        candidates.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    // Under a reparenting window manager the clients are below its frames: it lists them.
    xcb_ewmh_get_windows_reply_t clients;
    if (xcb_ewmh_get_client_list_reply(display.ewmh(), xcb_ewmh_get_client_list(display.ewmh(), 0), &clients,
                                       nullptr)) {
        for (uint32_t i = 0; i < clients.windows_len; ++i) {
            // A client that is not reparented is already among the root's children; skipping it
            // keeps a window from being returned twice.
            if (std::find(candidates.begin(), candidates.end(), clients.windows[i]) == candidates.end())
                candidates.push_back(clients.windows[i]);
        }
        xcb_ewmh_get_windows_reply_wipe(&clients);
    }

    // Ask for every window's pid and class at once, then collect the answers.
    std::vector<xcb_get_property_cookie_t> pidCookies;
    std::vector<xcb_get_property_cookie_t> classCookies;
    pidCookies.reserve(candidates.size());
    classCookies.reserve(candidates.size());
    // Sending all requests before reading a reply costs about one round trip in total instead of
    // two per window. The cookie vectors run parallel to candidates, so index i means the same
    // window in all three.
    for (xcb_window_t window : candidates) {
        pidCookies.push_back(xcb_ewmh_get_wm_pid(display.ewmh(), window));
        classCookies.push_back(xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        uint32_t windowPid = 0;
        const bool hasPid = xcb_ewmh_get_wm_pid_reply(display.ewmh(), pidCookies[i], &windowPid, nullptr) != 0;
        // Collected even when the pid does not match: an unread reply would stay queued on the
        // connection.
        xcb_get_property_reply_t* cls = xcb_get_property_reply(c, classCookies[i], nullptr);
        // Windows that do not publish _NET_WM_PID cannot be matched and are left out.
        if (hasPid && static_cast<int64_t>(windowPid) == pid) {
            TopLevelWindow entry;
            entry.id = candidates[i];
            // WM_CLASS is made of bytes, hence format 8. Without it the window is still listed,
            // with both names left as they were constructed.
            if (cls && cls->format == 8) {
                const char* data = static_cast<const char*>(xcb_get_property_value(cls));
                const int length = xcb_get_property_value_length(cls);
                entry.instanceName = wmClassPart(data, length, 0);
                entry.className = wmClassPart(data, length, 1);
            }
            result.push_back(std::move(entry));
        }
        std::free(cls);
    }
    return result;
}

// Asks the window to close itself, as a title bar's close button does; the program may still
// prompt or refuse. Returns false without sending anything when the window does not take part in
// WM_DELETE_WINDOW.
bool close(uint32_t window)
{
    Display display;
    if (!display.ok() || !display.takesDelete(window))
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = display.wmProtocols();
    event.data.data32[0] = display.wmDelete();
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(display.conn(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    display.sync();
    return true;
}

bool setTopMost(uint32_t window, bool topMost)
{
    Display display;
    if (!display.ok())
        return false;
    xcb_ewmh_connection_t* ewmh = display.ewmh();
    // The window manager's way, and the property itself for a window it has not mapped yet.
    xcb_ewmh_request_change_wm_state(ewmh, 0, window, topMost ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                     ewmh->_NET_WM_STATE_ABOVE, XCB_ATOM_NONE, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
    // Turning the state off only sends the request above; the window is not lowered.
    if (topMost) {
        const uint32_t stack = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(display.conn(), window, XCB_CONFIG_WINDOW_STACK_MODE, &stack);
    }
    display.sync();
    return true;
}

bool activate(uint32_t window)
{
    Display display;
    if (!display.ok())
        return false;
    xcb_ewmh_request_change_active_window(display.ewmh(), 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, XCB_WINDOW_NONE);
    const uint32_t stack = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(display.conn(), window, XCB_CONFIG_WINDOW_STACK_MODE, &stack);
    // Without a window manager nobody acts on the request above; a viewable window takes the focus.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(display.conn(), xcb_get_window_attributes(display.conn(), window), nullptr);
    // The server answers a focus request for a window that is not viewable with a Match error, so
    // the map state is checked first.
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        xcb_set_input_focus(display.conn(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    std::free(attributes);
    display.sync();
    return true;
}

// Sends a left-button press and release to the window itself; the real pointer does not move. The
// coordinates stay 0 from the initialiser, so the click lands on the window's top-left corner.
bool click(uint32_t window)
{
    Display display;
    if (!display.ok())
        return false;
    for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
        xcb_button_press_event_t event{};
        event.response_type = type;
        event.detail = 1;
        event.root = display.root();
        event.event = window;
        event.child = XCB_WINDOW_NONE;
        event.same_screen = 1;
        // X reports the button state from just before the event: nothing held at the press, button
        // 1 held at the release.
        event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        const uint32_t mask = type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE;
        // With a mask set and no propagation, the event reaches only clients that selected this
        // event type on this very window.
        xcb_send_event(display.conn(), 0, window, mask, reinterpret_cast<const char*>(&event));
    }
    display.sync();
    return true;
}

} // namespace xwindows
