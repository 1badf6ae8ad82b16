"""Prints a document with GTK's own print stack, as a GTK application's Print button does once its
user has chosen: Gtk.PrintOperation, the printer named in its print settings, no dialog. The
scheduler is the one CUPS_SERVER names.

    gtkprint.py <printer> <title> <pages> <orientation> [setting=value...]

orientation: a Gtk.PageOrientation name (PORTRAIT, LANDSCAPE, REVERSE_LANDSCAPE, REVERSE_PORTRAIT);
each setting goes into the print settings as the print dialog stores it ("number-up=2",
"cups-number-up=2"). Each page shows gtk_page_lines(page) from its top left, one line under the
other. Exits with 0 once GTK has handed the job to the scheduler.
"""

import sys

import gi

gi.require_version("Gtk", "3.0")
import cairo  # noqa: E402,F401  (cairo's Python types for the print context)
from gi.repository import Gtk  # noqa: E402

from printjobs import gtk_page_lines  # noqa: E402


def main(printer, title, pages, orientation, *settings_given):
    operation = Gtk.PrintOperation()
    setup = Gtk.PageSetup()
    setup.set_orientation(getattr(Gtk.PageOrientation, orientation))
    operation.set_default_page_setup(setup)
    settings = Gtk.PrintSettings()
    settings.set_printer(printer)
    settings.set_orientation(getattr(Gtk.PageOrientation, orientation))
    for setting in settings_given:
        key, value = setting.split("=", 1)
        settings.set(key, value)
    operation.set_print_settings(settings)
    operation.set_n_pages(int(pages))
    operation.set_job_name(title)

    def draw_page(_operation, context, page):
        cairo_context = context.get_cairo_context()
        cairo_context.select_font_face("DejaVu Sans")
        cairo_context.set_font_size(14)
        for number, line in enumerate(gtk_page_lines(page + 1)):
            cairo_context.move_to(40, 60 + 22 * number)
            cairo_context.show_text(line)

    operation.connect("draw-page", draw_page)
    result = operation.run(Gtk.PrintOperationAction.PRINT, None)
    if result != Gtk.PrintOperationResult.APPLY:
        sys.exit(f"GTK did not print: {result} {operation.get_status_string()}")


if __name__ == "__main__":
    main(*sys.argv[1:])
