#!/usr/bin/python3
"""Drives a StatusNotifierItem on the session bus like a tray host would.

  tray_tool.py BUS PATH info            -> JSON {"tooltip", "items": [labels]}
  tray_tool.py BUS PATH click LABEL     -> clicks the menu item with that label
  tray_tool.py BUS PATH activate        -> a primary click on the icon
"""
import json
import sys

import dbus


def menu_items(bus, name, menu_path):
    menu = dbus.Interface(bus.get_object(name, menu_path), "com.canonical.dbusmenu")
    _, layout = menu.GetLayout(0, -1, ["label"])
    return menu, [(int(child[0]), str(child[1].get("label", ""))) for child in layout[2]]


def main():
    name, path, action = sys.argv[1], sys.argv[2], sys.argv[3]
    bus = dbus.SessionBus()
    item = bus.get_object(name, path)
    props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
    menu_path = str(props.Get("org.kde.StatusNotifierItem", "Menu"))
    if action == "info":
        tooltip = props.Get("org.kde.StatusNotifierItem", "ToolTip")
        _, labels = menu_items(bus, name, menu_path)
        print(json.dumps({"tooltip": str(tooltip[2]), "items": [label for _, label in labels]}, ensure_ascii=False))
    elif action == "click":
        menu, labels = menu_items(bus, name, menu_path)
        ids = [i for i, label in labels if label == sys.argv[4]]
        if not ids:
            print(f"no menu item {sys.argv[4]!r} in {labels}", file=sys.stderr)
            return 1
        menu.Event(ids[0], "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
    elif action == "activate":
        dbus.Interface(item, "org.kde.StatusNotifierItem").Activate(dbus.Int32(0), dbus.Int32(0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
