"""The program under test as the accessibility bus shows it, for the end-to-end tests'
accessibility clients."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_program(name):
    """The application whose name holds `name`, or None while it is not on the bus."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and name in (app.get_name() or ""):
            return app
    return None
