/*
 * Measures the frame by asking the X server directly. From the window's own X window it climbs
 * parent by parent to the one just below the root, subtracts the two outer rectangles, and
 * converts the result from device pixels. Each step waits for the server's replies, and a failed
 * one gives no margins instead of partial ones.
 */
#include "app/window_frame_x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tarnel::shell {

// QRect's right and bottom lie one pixel inside the true edge, but on both rectangles alike, so
// the differences come out exact.
QMargins margins_between(const QRect& client, const QRect& frame) {
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// The caller must release xcb replies with free, not delete. A null reply is fine here, as
// unique_ptr then skips the deleter.
template <typename Reply>
Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// The window's outer rectangle on the root (its border included), and its
// parent: the root for a window manager's frame.
struct Placed {
    QRect outer;
    xcb_window_t parent = XCB_NONE, root = XCB_NONE;
};

std::optional<Placed> placed(xcb_connection_t* x, xcb_window_t window) {
    const auto tree = owned(xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!tree || !geometry) return std::nullopt;
    const auto at = owned(xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, window, tree->root, 0, 0), nullptr));
    if (!at) return std::nullopt;
    // The translation gives the inside corner; the border lies around it.
    const int border = geometry->border_width;
    // X reports a size without its border: 800 wide with a border of 2 gives an outer width of
    // 804, starting 2 left of the translated corner.
    return Placed{QRect(at->dst_x - border, at->dst_y - border, geometry->width + 2 * border,
                        geometry->height + 2 * border),
                  tree->parent, tree->root};
}

}  // namespace

std::optional<QMargins> x11_frame_margins(const QWidget& window) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const QWindow* handle = window.windowHandle();
    if (!x11 || !x11->connection() || !handle) return std::nullopt;
    xcb_connection_t* x = x11->connection();
    const auto client = placed(x, static_cast<xcb_window_t>(handle->winId()));
    if (!client) return std::nullopt;
    // Up to the window whose parent is the root: the manager's frame.
    std::optional<Placed> top = client;
    for (int depth = 0; top && top->parent != top->root && top->parent != XCB_NONE; ++depth) {
        // Bounds the climb, since windows may be reparented between one query and the next.
        if (depth > 16) return std::nullopt;
        top = placed(x, top->parent);
    }
    if (!top || top->outer == client->outer) return std::nullopt;  // not framed yet
    const QMargins device = margins_between(client->outer, top->outer);
    const double ratio = handle->devicePixelRatio();
    // Rounds up so that the frame is never understated: 5 device pixels at ratio 1.5 become 4. The
    // tiny subtraction keeps a quotient that floating point left just above a whole number from
    // gaining a pixel.
    const auto out = [ratio](int v) { return static_cast<int>(std::ceil(v / ratio - 1e-9)); };
    return QMargins(out(device.left()), out(device.top()), out(device.right()), out(device.bottom()));
}

}  // namespace tarnel::shell
