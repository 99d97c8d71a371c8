"""Opens the X display of $DISPLAY the way the application's libxcb does: for a local display
the abstract socket first, the socket file in /tmp/.X11-unix only when there is none.

python-xlib on its own tries the file first. The file is shared by every network namespace
that shares /tmp, while the abstract socket belongs to this namespace alone: an X server
started in another namespace with the same display number takes the file over, and a test
helper reaching it would look for (and close) windows of another run's application."""
import socket

from Xlib import display
from Xlib.support import unix_connect

_python_xlib_socket = unix_connect.get_socket


def _socket_as_xcb(dname, protocol, host, dno):
    if protocol in (None, "unix") and host in ("", None, "unix"):
        path = "/tmp/.X11-unix/X%d" % dno
        for address in ("\0" + path, path):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect(address)
            except OSError:
                s.close()
                continue
            s.set_inheritable(False)
            return s
    return _python_xlib_socket(dname, protocol, host, dno)


def open_display():
    unix_connect.get_socket = _socket_as_xcb
    return display.Display()
