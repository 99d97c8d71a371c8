#!/usr/bin/python3
"""Asks the X11 window with the given title to close (WM_DELETE_WINDOW), as a window
manager's close button does. Exit code 1 when no such window exists."""
import sys

from Xlib import X, protocol

from x_display import open_display


def find(window, title, net_name, utf8):
    try:
        name = window.get_full_text_property(net_name, utf8) or window.get_wm_name()
    except Exception:
        name = None
    if name == title:
        return window
    for child in window.query_tree().children:
        found = find(child, title, net_name, utf8)
        if found:
            return found
    return None


def main():
    d = open_display()
    net_name, utf8 = d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING")
    window = find(d.screen().root, sys.argv[1], net_name, utf8)
    if not window:
        return 1
    protocols, delete = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
