/*
 * Lists the visible windows of the X display and finds the pointer, with blocking xcb requests on
 * Qt's own connection. enumerate takes the window manager's stacking list, or the root's children
 * when there is none, walks it from the top down, drops what cannot be seen, and asks title and
 * frame about the rest. Windows can vanish between two requests; that shows up as a null reply,
 * which the helpers and the loop check for.
 */
#include "WindowList.h"

#include <QCursor>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace winlist {
namespace {

// xcb allocates replies with malloc, so they are released with free, not delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of the reply. A null value is fine: unique_ptr then never calls free.
template <typename T>
Reply<T> reply(T *value)
{
    return Reply<T>(value, &std::free);
}

// The 0 asks the server to create a missing atom, so XCB_ATOM_NONE here means that the request
// failed, not that the name is unknown.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    auto answer = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length counts 32-bit units, so the default 1024 reads up to 4096 bytes. A property that is
// missing or has another type still gives a reply, but with an empty value, so callers check the
// value length as well as the pointer.
Reply<xcb_get_property_reply_t> property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, uint32_t length = 1024)
{
    return reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, length), nullptr));
}

struct Atoms {
    xcb_atom_t stacking;
    xcb_atom_t frameExtents;
    xcb_atom_t wmName;
    xcb_atom_t utf8;
    xcb_atom_t wmState;
    xcb_atom_t hidden;
};

// Prefers the UTF-8 _NET_WM_NAME; a window without one, or with an empty one, falls back to
// WM_NAME, read as Latin-1.
QString title(xcb_connection_t *connection, xcb_window_t window, const Atoms &atoms)
{
    QString text;
    auto name = property(connection, window, atoms.wmName, atoms.utf8);
    if (name && xcb_get_property_value_length(name.get()) > 0) {
        text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.get())),
                                 xcb_get_property_value_length(name.get()));
    } else {
        auto legacy = property(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (legacy && xcb_get_property_value_length(legacy.get()) > 0)
            text = QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(legacy.get())),
                                       xcb_get_property_value_length(legacy.get()));
    }
    return text.left(254);
}

bool hidden(xcb_connection_t *connection, xcb_window_t window, const Atoms &atoms)
{
    auto state = property(connection, window, atoms.wmState, XCB_ATOM_ATOM);
    if (!state)
        return false;
    // The value length is in bytes: 8 bytes hold two atoms.
    const int count = xcb_get_property_value_length(state.get()) / int(sizeof(xcb_atom_t));
    const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.get()));
    for (int i = 0; i < count; ++i) {
        if (values[i] == atoms.hidden)
            return true;
    }
    return false;
}

// The window's frame in root coordinates, grown by the frame the window manager drew around it.
QRect frame(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, const Atoms &atoms)
{
    auto geometry = reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // The geometry's own x and y are relative to the parent, which may be a window manager's
    // frame, so the position comes from translating the window's (0, 0) to the root.
    auto origin = reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return QRect();
    QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    auto extents = property(connection, window, atoms.frameExtents, XCB_ATOM_CARDINAL, 4);
    if (extents && xcb_get_property_value_length(extents.get()) == 4 * int(sizeof(uint32_t))) {
        const auto *e = static_cast<const uint32_t *>(xcb_get_property_value(extents.get()));
        // The extents come as left, right, top, bottom, while adjust takes left, top, right,
        // bottom. Extents 4, 4, 24, 4 around an 800 by 600 window at (100, 200) give 808 by 628 at
        // (96, 176).
        rect.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    }
    return rect;
}

} // namespace

QVector<WindowInfo> enumerate()
{
    QVector<WindowInfo> list;
    if (!QX11Info::isPlatformX11())
        return list;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    const Atoms atoms{atom(connection, "_NET_CLIENT_LIST_STACKING"), atom(connection, "_NET_FRAME_EXTENTS"),
                      atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"),
                      atom(connection, "_NET_WM_STATE"), atom(connection, "_NET_WM_STATE_HIDDEN")};

    // Bottom first in both sources.
    QVector<xcb_window_t> windows;
    bool managed = false;
    if (atoms.stacking != XCB_ATOM_NONE) {
        auto stacking = property(connection, root, atoms.stacking, XCB_ATOM_WINDOW, 65536);
        // The type tells a real list from a missing property. An empty list still counts as
        // managed and does not lead to the fallback below.
        if (stacking && stacking->type == XCB_ATOM_WINDOW) {
            managed = true;
            const int count = xcb_get_property_value_length(stacking.get()) / int(sizeof(xcb_window_t));
            const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(stacking.get()));
            windows.reserve(count);
            for (int i = 0; i < count; ++i)
                windows.append(values[i]);
        }
    }
    if (!managed) {
        auto tree = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (tree) {
            const int count = xcb_query_tree_children_length(tree.get());
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < count; ++i)
                windows.append(children[i]);
        }
    }

    // Walks backwards, so the bottom-first source becomes a topmost-first result.
    for (int i = windows.size() - 1; i >= 0; --i) {
        const xcb_window_t window = windows[i];
        auto attributes = reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped. Input-only windows have
        // nothing to show.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // The hidden state is kept by a window manager, so it is not asked for when the windows
        // came from the root's children.
        if (managed && hidden(connection, window, atoms))
            continue;
        const QRect rect = frame(connection, root, window, atoms);
        // Also drops a window whose geometry could not be read, since frame returns a null
        // rectangle for it.
        if (!rect.isValid())
            continue;
        list.append(WindowInfo{title(connection, window, atoms), rect});
    }
    return list;
}

QPoint cursorPos()
{
    if (!QX11Info::isPlatformX11())
        return QCursor::pos();
    xcb_connection_t *connection = QX11Info::connection();
    auto pointer = reply(xcb_query_pointer_reply(
        connection, xcb_query_pointer(connection, QX11Info::appRootWindow()), nullptr));
    return pointer ? QPoint(pointer->root_x, pointer->root_y) : QCursor::pos();
}

} // namespace winlist
