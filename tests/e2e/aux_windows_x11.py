#!/usr/bin/python3
"""Prints the X11 top-level windows that have a title as JSON lines: title, the outer top-left
corner in root coordinates, size and whether the window is mapped (shown)."""
import json
import sys

from Xlib import X

from x_display import open_display


def title_of(window, net_name, utf8):
    try:
        return window.get_full_text_property(net_name, utf8) or window.get_wm_name()
    except Exception:
        return None


def main():
    d = open_display()
    root = d.screen().root
    net_name, utf8 = d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING")
    for window in root.query_tree().children:
        title = title_of(window, net_name, utf8)
        if not title:
            continue
        geometry = window.get_geometry()
        corner = root.translate_coords(window, 0, 0)
        attributes = window.get_attributes()
        print(json.dumps({
            "title": title,
            "x": corner.x - geometry.border_width,
            "y": corner.y - geometry.border_width,
            "width": geometry.width,
            "height": geometry.height,
            "mapped": attributes.map_state == X.IsViewable,
        }, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
