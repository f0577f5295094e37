#include "webview/NativeWindow.h"

#include <windows.h>

namespace kestrune::web::native
{
namespace
{
HWND toWindow (void* handle) { return static_cast<HWND> (handle); }
} // namespace

void setParent (void* child, void* parent)
{
    if (child == nullptr || parent == nullptr || ! IsWindow (toWindow (child)) || ! IsWindow (toWindow (parent)))
        return;

    SetParent (toWindow (child), toWindow (parent));

    // The view is made as a top-level pop-up window; inside another window it is a visible
    // child. Every other style bit stays as it was.
    auto style = (LONG) GetWindowLongA (toWindow (child), GWL_STYLE);
    style &= ~(LONG) (WS_POPUP | WS_CHILD | WS_VISIBLE);
    style |= (LONG) (WS_CHILD | WS_VISIBLE);
    SetWindowLongA (toWindow (child), GWL_STYLE, style);
}

Size getClientSize (void* window)
{
    RECT rect {};
    if (window == nullptr || ! GetClientRect (toWindow (window), &rect))
        return {};
    return { (int) (rect.right - rect.left), (int) (rect.bottom - rect.top) };
}

void setWindowBounds (void* window, int x, int y, int width, int height, bool show)
{
    if (window == nullptr || ! IsWindow (toWindow (window)))
        return;

    SetWindowPos (toWindow (window), nullptr, x, y, width, height, SWP_NOZORDER | (show ? SWP_SHOWWINDOW : 0u));
}
} // namespace kestrune::web::native
