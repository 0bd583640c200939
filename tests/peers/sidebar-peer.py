"""GTK's own sidebar of places, as the file chooser and the file managers built on GTK show it:
prints its favourites (the rows of the bookmarks section) as "label<TAB>uri", one a line, once the
rows have stopped changing. The sidebar fills them in as it learns about each file, so it is read
until it has held the same rows for a while."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

SECTION_BOOKMARKS = 4  # GtkPlacesSidebar's own numbering of its sections
SAME_FOR = 10          # polls that must find the same rows
POLL_MS = 50
GIVE_UP_POLLS = 400


def favourites(sidebar):
    rows = []

    def walk(widget):
        if isinstance(widget, Gtk.ListBoxRow):
            # The row that shows where a dragged file would land has no URI.
            if (widget.get_property("section-type") == SECTION_BOOKMARKS
                    and widget.get_property("uri") is not None):
                rows.append((widget.get_property("label"), widget.get_property("uri")))
        elif isinstance(widget, Gtk.Container):
            for child in widget.get_children():
                walk(child)

    walk(sidebar)
    return rows


def main():
    window = Gtk.Window()
    sidebar = Gtk.PlacesSidebar()
    window.add(sidebar)
    window.show_all()
    loop = GLib.MainLoop()
    state = {"last": None, "same": 0, "polls": 0}

    def poll():
        rows = favourites(sidebar)
        state["same"] = state["same"] + 1 if rows == state["last"] else 0
        state["last"] = rows
        state["polls"] += 1
        if state["same"] >= SAME_FOR or state["polls"] >= GIVE_UP_POLLS:
            loop.quit()
            return False
        return True

    GLib.timeout_add(POLL_MS, poll)
    loop.run()
    if state["same"] < SAME_FOR:
        sys.exit("the sidebar's rows never settled")
    out = sys.stdout.buffer
    for label, uri in state["last"]:
        out.write(label.encode("utf-8", "surrogateescape") + b"\t" + uri.encode() + b"\n")


main()
