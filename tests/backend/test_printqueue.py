"""The print queue as users meet it: lp to a queue added by tools/add-printer.sh on a private CUPS
scheduler, through the system's filters, to the real zentrova backend, into the users' spool
folders. Runs as root in a private mount namespace (tools/private-spool.sh): the spool folders'
top is an empty file system of its own and the test's local users exist only there.
"""

import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from printjobs import (A4, RICH_LINK, flat_pdf, gtk_page_lines, make_documents, pdf_fonts, pdf_images,
                       pdf_layout_lines, pdf_links, pdf_page_count, pdf_page_sizes, pdf_page_text, pdf_shown_sizes,
                       pdf_words, postscript, rich_pages, rich_pdf, text_of, turned_pdf)
from folderevents import IN_CLOSE_WRITE, IN_CREATE, IN_MODIFY, IN_MOVED_TO, FolderEvents
from privatecups import QUEUE, ROOT, SPOOL_TOP, run_as, set_up_private_queue, wait_until

BACKEND = os.environ.get("ZENTROVA_BACKEND", "")


def folder_of(uid):
    return os.path.join(SPOOL_TOP, str(uid))


def entries(uid):
    try:
        return sorted(os.listdir(folder_of(uid)))
    except FileNotFoundError:
        return []


class PrintQueueTestCase(unittest.TestCase):
    """One scheduler, one queue and two users for all tests of a class; each test starts with an
    empty spool top and a queue that takes jobs."""

    # What the administrator sets for the backends in the scheduler's configuration (SetEnv).
    backend_environment = None

    @classmethod
    def setUpClass(cls):
        set_up_private_queue(cls, BACKEND, environment=cls.backend_environment)
        cls.alice = cls.users.add("zvalice")
        cls.bob = cls.users.add("zvbob")
        work = tempfile.mkdtemp(prefix="zentrova-documents-")
        cls.addClassCleanup(subprocess.run, ["rm", "-rf", work])
        cls.documents = make_documents(work)
        cls.work = work

    def setUp(self):
        subprocess.run(["find", SPOOL_TOP, "-mindepth", "1", "-delete"], check=True)
        os.chown(SPOOL_TOP, 0, 0)
        os.chmod(SPOOL_TOP, 0o711)
        self.cups.run("cupsenable", QUEUE)

    def print_and_wait(self, *args, user="zvalice"):
        job = self.cups.lp(*args, user=user)
        self.cups.wait_for_job_end(job)
        return job

    def assert_job_file(self, path, uid):
        status = os.lstat(path)
        self.assertTrue(stat.S_ISREG(status.st_mode))
        self.assertEqual((status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode)), (uid, uid, 0o600))
        with open(path, "rb") as file:
            self.assertEqual(file.read(4), b"%PDF" if path.endswith(".pdf") else b"%!PS")


class TestDelivery(PrintQueueTestCase):
    def test_each_kind_of_document_arrives_as_one_file_of_its_user(self):
        texts = {"txt": "Quarterly report", "pdf": "line 1: the quick brown fox", "ps": "line 1: the quick brown fox"}
        # A PDF takes the PDF road, everything else the PostScript road. A raw job skips the
        # filters: the scheduler names its own spool file to the backend.
        endings = {"pdf": ".pdf", "txt": ".ps", "ps": ".ps", "png": ".ps", "raw": ".ps"}
        cases = [(kind, path, ()) for kind, path in self.documents.items()]
        cases.append(("raw", self.documents["ps"], ("-o", "raw")))
        for kind, path, options in cases:
            with self.subTest(kind=kind):
                job = self.print_and_wait(path, "-t", f"Sample {kind}", *options)
                name = f"{job}-Sample_{kind}{endings[kind]}"
                self.assertEqual(entries(self.alice), [name])
                delivered = os.path.join(folder_of(self.alice), name)
                self.assert_job_file(delivered, self.alice)
                if kind in texts:
                    # The text stays text on either road.
                    self.assertIn(texts[kind], text_of(delivered))
                if kind in ("raw", "pdf"):
                    with open(path, "rb") as sent, open(delivered, "rb") as got:
                        self.assertEqual(got.read(), sent.read())
                os.remove(delivered)

        top = os.lstat(SPOOL_TOP)
        folder = os.lstat(folder_of(self.alice))
        self.assertEqual((top.st_uid, stat.S_IMODE(top.st_mode)), (0, 0o711))
        self.assertEqual((folder.st_uid, folder.st_gid, stat.S_IMODE(folder.st_mode)),
                         (self.alice, self.alice, 0o700))

    def test_a_job_file_is_never_seen_incomplete(self):
        big = os.path.join(self.work, "big.ps")
        with open(big, "wb") as file:
            file.write(postscript(1500))  # about 8 MB
        os.chmod(big, 0o644)
        # A first job makes the user's folder, so that every step of the big one in it is seen.
        self.print_and_wait(self.documents["ps"], "-t", "First", "-o", "raw")
        events = FolderEvents(folder_of(self.alice))
        try:
            job = self.print_and_wait(big, "-t", "Big")
            seen = events.take()
        finally:
            events.close()
        final = f"{job}-Big.ps"
        self.assertGreater(os.path.getsize(os.path.join(folder_of(self.alice), final)), 4_000_000)
        # Written under a hidden name, and given its own only by a rename once whole: no program
        # watching the folder can open it half written.
        written = {name for name, mask in seen if mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE)}
        self.assertTrue(any(name.startswith(".") for name in written), f"no hidden file was written: {seen}")
        self.assertNotIn(final, written)
        self.assertIn(final, {name for name, mask in seen if mask & IN_MOVED_TO})

    def test_titles_become_safe_file_names(self):
        titles = [
            ("/", "untitled"),
            ("..", "untitled"),
            ("../../etc/cron.d/x", "etc_cron.d_x"),
            (".profile", "profile"),
            ("$(id)", "id_"),
            ("`id` and `whoami`", "id_and_whoami_"),
            # The scheduler itself makes longer titles "Untitled".
            ("x" * 255, "x" * 64),
            ("Grüße aus Köln", "Gr_e_aus_K_ln"),
            ("", "untitled"),
            # The document's own ending goes: the file is a PostScript job whatever was printed.
            ("report.pdf", "report"),
        ]
        for title, slug in titles:
            with self.subTest(title=title):
                job = self.print_and_wait(self.documents["ps"], "-t", title)
                self.assertIn(f"{job}-{slug}.ps", entries(self.alice))
        self.assertEqual(len(entries(self.alice)), len(titles), "one file per job, nothing else")

    def test_a_title_used_again_never_replaces_a_file(self):
        first = self.print_and_wait(self.documents["ps"], "-t", "Same")
        second = self.print_and_wait(self.documents["ps"], "-t", "Same")
        # The same job printed again carries the same name: it gets a number.
        self.cups.run("lp", "-i", str(second), "-H", "restart")
        wait_until(lambda: f"{second}-Same-1.ps" in entries(self.alice), 30, "the restarted job")
        self.assertEqual(entries(self.alice), sorted([f"{first}-Same.ps", f"{second}-Same.ps",
                                                      f"{second}-Same-1.ps"]))


class TestPdfRoad(PrintQueueTestCase):
    """A PDF, what nearly every application prints today, arrives as printed: the pages chosen,
    each of its own size, with its words, fonts and links, and nothing turned into a picture."""

    def test_a_printed_pdf_arrives_as_printed_with_the_pages_chosen(self):
        document = rich_pdf(os.path.join(self.work, "invoice.pdf"))
        printed = rich_pages()
        every_word = {word for page in printed for word in page["words"]}
        cases = [
            ("every page", (), [1, 2, 3, 4]),
            ("lp -P 2-3", ("-P", "2-3"), [2, 3]),
            ("two ranges", ("-P", "1,4"), [1, 4]),
            ("to the end", ("-P", "3-"), [3, 4]),
            ("odd pages", ("-o", "page-set=odd"), [1, 3]),
        ]
        for name, options, pages in cases:
            with self.subTest(name):
                job = self.print_and_wait(document, "-t", "Invoice March.pdf", *options)
                delivered = os.path.join(folder_of(self.alice), f"{job}-Invoice_March.pdf")
                self.assertEqual(entries(self.alice), [os.path.basename(delivered)])
                self.assert_job_file(delivered, self.alice)
                if len(pages) == len(printed):
                    with open(document, "rb") as sent, open(delivered, "rb") as got:
                        self.assertEqual(got.read(), sent.read(), "the application's PDF, untouched")

                self.assertEqual(pdf_page_count(delivered), len(pages))
                self.assertEqual(pdf_page_sizes(delivered), [tuple(round(side) for side in printed[page - 1]["size"])
                                                             for page in pages])
                for position, page in enumerate(pages, start=1):
                    text = pdf_page_text(delivered, position)
                    words = set(printed[page - 1]["words"])
                    self.assertEqual({word for word in every_word if word in text}, words, f"page {position}")
                    self.assertIn("Below the veil", text)
                    self.assertIn("Above the circle, translucent", text)
                self.assertEqual(pdf_fonts(delivered), [("DejaVuSans", True), ("DejaVuSerif", True)])
                self.assertEqual(pdf_links(delivered), [RICH_LINK] if 1 in pages else [])
                self.assertEqual(pdf_images(delivered), [], "a page became a picture")
                self.assertLessEqual(os.path.getsize(delivered), 1.5 * os.path.getsize(document))
                os.remove(delivered)

    def test_a_pdf_with_no_page_chosen_is_cancelled_with_its_reason(self):
        document = rich_pdf(os.path.join(self.work, "short.pdf"), pages=2)
        job = self.print_and_wait(document, "-t", "Short", "-P", "5-9")
        self.assertEqual(self.cups.job_state(job), "canceled")
        self.assertIn(f"[Job {job}] None of the 2 pages of the document is among those chosen (pages 5-9)",
                      self.cups.error_log())
        self.assertEqual(entries(self.alice), [])

    def test_a_pdf_qpdf_cannot_read_is_delivered_whole(self):
        broken = os.path.join(self.work, "broken.pdf")
        with open(broken, "wb") as file:
            file.write(b"%PDF-1.7\n" + postscript(1) + b"\n%%EOF\n")
        os.chmod(broken, 0o644)
        job = self.print_and_wait(broken, "-t", "Broken", "-P", "1", "-o", "raw")
        self.assertEqual(self.cups.job_state(job), "completed")
        with open(broken, "rb") as sent, open(os.path.join(folder_of(self.alice), f"{job}-Broken.pdf"), "rb") as got:
            self.assertEqual(got.read(), sent.read())
        self.assertRegex(self.cups.error_log(), rf"\[Job {job}\] The PDF could not be read to take the pages chosen")


GTK_PRINT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtkprint.py")
PORTRAIT, LANDSCAPE = (595, 842), (842, 595)


class TestPrintDialogChoices(PrintQueueTestCase):
    """What the print dialog asks of a PDF job is what arrives: its orientation, pages per sheet,
    their order and borders, printed with GTK's own print stack and with lp. A job that asks
    nothing arrives byte for byte as the application made it."""

    def gtk_print(self, title, pages, orientation, *settings):
        """Prints with tests/backend/gtkprint.py as zvalice; returns the path of the job's file."""
        # No display, no session bus: GTK prints without them, and never reaches another user's.
        env = self.cups.env(HOME="/nonexistent")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        subprocess.run(run_as("zvalice", sys.executable, GTK_PRINT, QUEUE, title, str(pages), orientation,
                              *settings), env=env, check=True, capture_output=True, timeout=120)
        ending = "-" + title.replace(" ", "_") + ".pdf"
        found = wait_until(lambda: [name for name in entries(self.alice) if name.endswith(ending)], 60,
                           f"the job {title!r} in the user's folder")
        path = os.path.join(folder_of(self.alice), found[0])
        wait_until(lambda: self.cups.run("lpstat", "-o", QUEUE).stdout == "", 60, "the queue to be empty")
        return path

    def lp_print(self, document, title, *options):
        job = self.print_and_wait(document, "-t", title, *options)
        return os.path.join(folder_of(self.alice), f"{job}-{title.replace(' ', '_')}.pdf")

    def assert_reads_upright(self, path, page, lines):
        """The lines read in order on the page, each from its left to its right, one under the
        other: every long word runs left to right, and each line's first word is its leftmost
        and lower on the page than the line before's."""
        self.assertEqual([line for line in pdf_layout_lines(path, page) if line.startswith("Page")], lines)
        words = pdf_words(path, page)
        long_words = [word for word in words if len(word[0]) >= 5]
        self.assertTrue(long_words)
        sideways = [word for word, x_min, y_min, x_max, y_max in long_words if x_max - x_min <= y_max - y_min]
        self.assertEqual(sideways, [], f"words turned on page {page}")
        firsts = [next(word for word in words if word[0] == line.split()[0]) for line in lines]
        self.assertEqual([first[2] for first in firsts], sorted(first[2] for first in firsts),
                         f"lines out of order on page {page}")
        for first in firsts:
            in_line = [word for word in words if abs(word[2] - first[2]) < 2]
            self.assertEqual(min(word[1] for word in in_line), first[1], f"a line read backwards on page {page}")

    def test_the_orientation_asked_for_is_how_the_pages_show(self):
        turned = turned_pdf(os.path.join(self.work, "turned.pdf"), pages=2)
        cases = [
            # GTK draws a landscape page turned onto the portrait paper; the job says which way.
            ("GTK landscape", "gtk", ("LANDSCAPE", "cups-orientation-requested=4"), LANDSCAPE),
            ("GTK reverse landscape", "gtk", ("REVERSE_LANDSCAPE", "cups-orientation-requested=5"), LANDSCAPE),
            ("GTK reverse portrait", "gtk", ("REVERSE_PORTRAIT", "cups-orientation-requested=6"), PORTRAIT),
            ("lp landscape", "lp", (turned, "-o", "landscape"), LANDSCAPE),
            ("lp orientation-requested=4", "lp", (turned, "-o", "orientation-requested=4"), LANDSCAPE),
        ]
        for name, how, arguments, shown in cases:
            with self.subTest(name):
                if how == "gtk":
                    delivered = self.gtk_print(name, 2, arguments[0], *arguments[1:])
                else:
                    delivered = self.lp_print(arguments[0], "Turned", *arguments[1:])
                self.assert_job_file(delivered, self.alice)
                self.assertEqual(pdf_shown_sizes(delivered), [shown, shown])
                # The content as the application drew it: only the page's rotation says how to show it.
                self.assertEqual(pdf_page_sizes(delivered), [PORTRAIT, PORTRAIT])
                for page in (1, 2):
                    self.assert_reads_upright(delivered, page, gtk_page_lines(page))
                os.remove(delivered)

    def test_a_page_that_is_landscape_already_stays_as_it_is(self):
        # As Qt and LibreOffice print a landscape document: pages as wide as they are drawn.
        import cairo

        document = os.path.join(self.work, "wide.pdf")
        surface = cairo.PDFSurface(document, A4[1], A4[0])
        context = cairo.Context(surface)
        for page in (1, 2):
            context.select_font_face("DejaVu Sans")
            context.set_font_size(14)
            for number, line in enumerate(gtk_page_lines(page)):
                context.move_to(40, 60 + 22 * number)
                context.show_text(line)
            context.show_page()
        surface.finish()
        os.chmod(document, 0o644)
        for orientation in ("4", "5"):
            with self.subTest(orientation=orientation):
                delivered = self.lp_print(document, "Wide", "-o", f"orientation-requested={orientation}")
                self.assertEqual(pdf_shown_sizes(delivered), [LANDSCAPE, LANDSCAPE])
                for page in (1, 2):
                    self.assert_reads_upright(delivered, page, gtk_page_lines(page))
                os.remove(delivered)

    def test_pages_per_sheet_in_the_order_asked_for(self):
        document = rich_pdf(os.path.join(self.work, "five.pdf"), pages=5)
        printed = rich_pages(5)
        every_word = {word for page in printed for word in page["words"]}

        def markers(path, sheet):
            """{page number: (x, y) of its marker word on the sheet}"""
            return {int(word[len("Page"):-len("Marker")]): (x_min, y_min)
                    for word, x_min, y_min, _, _ in pdf_words(path, sheet)
                    if word.startswith("Page") and word.endswith("Marker")}

        cases = [
            # name, options, sheets (the pages on each), the sheet's shape, where page 2 is from page 1
            ("2 per sheet", ("-o", "number-up=2"), [[1, 2], [3, 4], [5]], LANDSCAPE, "right"),
            ("4 per sheet, columns first, bordered",
             ("-o", "number-up=4", "-o", "number-up-layout=tblr", "-o", "page-border=single"),
             [[1, 2, 3, 4], [5]], PORTRAIT, "below"),
            ("6 per sheet, right to left", ("-o", "number-up=6", "-o", "number-up-layout=rltb"), [[1, 2, 3, 4, 5]],
             LANDSCAPE, "left"),
        ]
        for name, options, sheets, shape, second in cases:
            with self.subTest(name):
                delivered = self.lp_print(document, "Five", *options)
                self.assert_job_file(delivered, self.alice)
                self.assertEqual(pdf_shown_sizes(delivered), [shape] * len(sheets))
                for number, pages in enumerate(sheets, start=1):
                    text = pdf_page_text(delivered, number)
                    self.assertEqual({word for word in every_word if word in text},
                                     {word for page in pages for word in printed[page - 1]["words"]}, f"sheet {number}")
                    self.assertIn("Below the veil", text)
                where = markers(delivered, 1)
                (x1, y1), (x2, y2) = where[1], where[2]
                self.assertEqual({"right": x2 > x1 and abs(y2 - y1) < 1, "left": x2 < x1 and abs(y2 - y1) < 1,
                                  "below": y2 > y1 and abs(x2 - x1) < 1}[second], True, where)
                # The link goes along with its page, and the fonts stay fonts.
                self.assertEqual(pdf_links(delivered), [RICH_LINK])
                self.assertEqual(pdf_fonts(delivered), [("DejaVuSans", True), ("DejaVuSerif", True)])
                self.assertEqual(pdf_images(delivered), [], "a page became a picture")
                os.remove(delivered)

    def test_gtk_pages_per_sheet_read_the_way_the_dialog_showed_them(self):
        # The print dialog stores both settings; GTK leaves the placing to the queue.
        cases = [
            ("GTK 2 per sheet", "PORTRAIT", (), LANDSCAPE),
            ("GTK landscape 2 per sheet", "LANDSCAPE", ("cups-orientation-requested=4",), PORTRAIT),
        ]
        for name, orientation, settings, shape in cases:
            with self.subTest(name):
                delivered = self.gtk_print(name, 5, orientation, "number-up=2", "cups-number-up=2", *settings)
                self.assertEqual(pdf_shown_sizes(delivered), [shape] * 3)
                for sheet, pages in enumerate([[1, 2], [3, 4], [5]], start=1):
                    # In reading order: the first page's lines, then the second's.
                    lines = [line for page in pages for line in gtk_page_lines(page)]
                    if shape == LANDSCAPE:
                        # Side by side, the two pages' lines share the text's rows.
                        read = " ".join(pdf_layout_lines(delivered, sheet))
                        for line in lines:
                            self.assertIn(line.split(" runs ")[0], read)
                    else:
                        self.assert_reads_upright(delivered, sheet, lines)
                os.remove(delivered)

    def test_a_job_that_asks_nothing_new_arrives_byte_for_byte(self):
        document = rich_pdf(os.path.join(self.work, "plain.pdf"))
        for options in ((), ("-o", "orientation-requested=3"), ("-o", "number-up=1")):
            with self.subTest(options=options):
                delivered = self.lp_print(document, "Plain", *options)
                with open(document, "rb") as sent, open(delivered, "rb") as got:
                    self.assertEqual(got.read(), sent.read())
                os.remove(delivered)

    def test_a_choice_that_cannot_be_applied_is_logged_and_the_job_goes_as_it_is(self):
        broken = os.path.join(self.work, "broken.pdf")
        with open(broken, "wb") as file:
            file.write(b"%PDF-1.7\n" + postscript(1) + b"\n%%EOF\n")
        os.chmod(broken, 0o644)
        document = rich_pdf(os.path.join(self.work, "plain.pdf"))
        cases = [
            ("unreadable PDF", broken, ("-o", "number-up=2", "-o", "raw"),
             r"The PDF could not be read to apply the choices made \(all pages; 2 pages per sheet lrtb\)"),
            ("border without pages per sheet", document, ("-o", "page-border=double"),
             r"The choice page-border=double cannot be applied to the PDF; a border is drawn only around"),
            ("unknown order", document, ("-o", "number-up=2", "-o", "number-up-layout=spiral"),
             r"The choice number-up-layout=spiral cannot be applied to the PDF; the pages fill each sheet in rows"),
        ]
        for name, sent, options, logged in cases:
            with self.subTest(name):
                job = self.print_and_wait(sent, "-t", "Asked", *options)
                self.assertEqual(self.cups.job_state(job), "completed")
                delivered = os.path.join(folder_of(self.alice), f"{job}-Asked.pdf")
                self.assertRegex(self.cups.error_log(), rf"\[Job {job}\] (WARNING: )?{logged}")
                if name == "unknown order":
                    self.assertEqual(pdf_page_count(delivered), 2)
                else:
                    with open(sent, "rb") as original, open(delivered, "rb") as got:
                        self.assertEqual(got.read(), original.read())
                os.remove(delivered)


class TestLongPdf(PrintQueueTestCase):
    """A document of many pages with few of them chosen is taken out in one pass: its job ends
    with the chosen page alone, and the job another user prints meanwhile follows it. How long
    that takes is bench/bench_printqueue.py's to tell; here the deadlines only end a wait that
    would otherwise never end, and the backend's own time limit is set far beyond them, so that a
    slow build or a busy machine cannot turn the job into a held one."""

    backend_environment = {"ZENTROVA_PAGE_CHOICE_SECONDS": "3600"}

    def test_one_page_of_50000_is_taken_out_while_another_users_job_goes_on(self):
        document = flat_pdf(os.path.join(self.work, "long.pdf"), 50_000)
        long_job = self.cups.lp(document, "-t", "Long", "-P", "1", user="zvalice")
        wait_until(lambda: self.cups.job_state(long_job) != "pending", 120, "the long job to start")
        other_job = self.cups.lp(self.documents["ps"], "-t", "Other", user="zvbob")
        wait_until(lambda: f"{other_job}-Other.ps" in entries(self.bob), 240, "the other user's job")
        wait_until(lambda: self.cups.job_state(long_job) in ("completed", "pending-held", "aborted", "canceled"),
                   240, "the long job to end")

        self.assertEqual(self.cups.job_state(long_job), "completed", self.cups.error_log()[-2000:])
        delivered = os.path.join(folder_of(self.alice), f"{long_job}-Long.pdf")
        self.assertEqual(entries(self.alice), [os.path.basename(delivered)])
        self.assertEqual(pdf_page_count(delivered), 1)
        self.assertEqual(pdf_page_text(delivered, 1).strip(), "Page 1")
        self.assertLess(os.path.getsize(delivered), 10_000)


class TestSlowPageChoice(PrintQueueTestCase):
    """A PDF whose pages take longer to take out than the backend allows is stopped and held,
    with its reason, and the queue goes on. The limit is made short here, as an administrator
    can set it, so that a document that takes a second or so runs past it."""

    backend_environment = {"ZENTROVA_PAGE_CHOICE_SECONDS": "0.1"}

    def test_a_job_past_the_time_limit_is_held_with_its_reason_and_others_go_on(self):
        document = flat_pdf(os.path.join(self.work, "long.pdf"), 50_000)
        held = self.cups.lp(document, "-t", "Long", "-P", "1", user="zvalice")
        wait_until(lambda: self.cups.job_state(held) == "pending-held", 30, "the long job to be held")
        other = self.print_and_wait(self.documents["ps"], "-t", "Other", user="zvbob")

        reason = ("Taking the pages chosen (pages 1) out of the PDF took longer than 0.1 seconds, so it was "
                  "stopped; the job is held until it is released or cancelled")
        self.assertIn(f"[Job {held}] {reason}", self.cups.error_log())
        # The job's status, as its user sees it.
        self.assertIn(f"Status: {reason}", self.cups.run("lpstat", "-l", "-o", QUEUE, user="zvalice").stdout)
        self.assertEqual(self.cups.job_state(other), "completed")
        self.assertEqual(entries(self.bob), [f"{other}-Other.ps"])
        # Nothing of the held job is left in its user's folder, not even a hidden file.
        self.assertEqual(entries(self.alice), [])
        self.assertNotIn("disabled", self.cups.queue_status())
        # Held until someone acts: still held after the next job, and ended by its cancelling.
        self.assertEqual(self.cups.job_state(held), "pending-held")
        self.cups.run("cancel", str(held))
        self.cups.wait_for_job_end(held)
        self.assertEqual(self.cups.job_state(held), "canceled")


class TestUsers(PrintQueueTestCase):
    def test_each_job_lands_in_its_users_folder_and_no_user_sees_another(self):
        alice_job = self.print_and_wait(self.documents["ps"], "-t", "Alice", user="zvalice")
        bob_job = self.print_and_wait(self.documents["ps"], "-t", "Bob", user="zvbob")
        self.assertEqual(entries(self.alice), [f"{alice_job}-Alice.ps"])
        self.assertEqual(entries(self.bob), [f"{bob_job}-Bob.ps"])
        self.assert_job_file(os.path.join(folder_of(self.bob), f"{bob_job}-Bob.ps"), self.bob)

        bobs_file = os.path.join(folder_of(self.bob), f"{bob_job}-Bob.ps")
        for command in (["ls", SPOOL_TOP], ["ls", folder_of(self.bob)], ["cat", bobs_file]):
            with self.subTest(command=command):
                result = subprocess.run(run_as("zvalice", *command), capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("Permission denied", result.stderr)
        # Her own folder she can use, through the top she cannot list.
        self.assertEqual(subprocess.run(run_as("zvalice", "ls", folder_of(self.alice)), capture_output=True,
                                        text=True).stdout.split(), [f"{alice_job}-Alice.ps"])

    def test_printing_as_another_user_is_refused(self):
        result = self.cups.run("lp", "-d", QUEUE, "-U", "zvbob", self.documents["ps"], user="zvalice",
                               check=False)
        self.assertNotEqual(result.returncode, 0, result.stdout)
        time.sleep(1)
        self.assertEqual(self.cups.run("lpstat", "-o", QUEUE, check=False).stdout, "")
        self.assertEqual((entries(self.alice), entries(self.bob)), ([], []))

    def test_the_job_of_a_user_unknown_to_the_machine_waits_until_the_user_is_known_again(self):
        self.cups.run("cupsdisable", QUEUE)
        carol = self.users.add("zvcarol")
        job = self.cups.lp(self.documents["ps"], "-t", "Carol", user="zvcarol")
        self.users.remove("zvcarol")
        self.cups.run("cupsenable", QUEUE)
        wait_until(lambda: self.cups.job_state(job) in ("pending-held", "completed", "canceled", "aborted"), 60,
                   "the job to be held")
        self.assertEqual(self.cups.job_state(job), "pending-held")
        self.assertRegex(self.cups.error_log(), rf'\[Job {job}\] The user \\?"zvcarol\\?" is not known on this '
                                                r"machine; the job waits")
        self.assertFalse(os.path.exists(folder_of(carol)))
        self.assertNotIn("disabled", self.cups.queue_status())

        # The account is back (or the user directory within reach again): released, the job arrives.
        carol = self.users.add("zvcarol")
        self.cups.run("lp", "-i", str(job), "-H", "resume")
        self.cups.wait_for_job_end(job)
        self.assertEqual(self.cups.job_state(job), "completed")
        self.assertEqual(entries(carol), [f"{job}-Carol.ps"])


class TestUserLimits(PrintQueueTestCase):
    """One user's flood of jobs past the queue's quota is refused, and the other users print on."""

    def test_a_user_past_the_quota_is_refused_and_another_prints_on(self):
        # The quota lowered as the administrator would (README), to 1 MiB, so that a flood of a
        # few 200 KB jobs runs past it.
        self.cups.run("lpadmin", "-p", QUEUE, "-o", "job-k-limit=1024")
        self.addCleanup(self.cups.add_queue)
        flood = os.path.join(self.work, "flood.ps")
        with open(flood, "wb") as file:
            file.write(b"%!PS\n%" + b"x" * 200_000 + b"\nshowpage\n")
        os.chmod(flood, 0o644)

        accepted, refusals = [], []
        for _ in range(20):
            result = self.cups.run("lp", "-d", QUEUE, "-t", "Flood", flood, user="zvbob", check=False)
            if result.returncode == 0:
                accepted.append(int(re.search(r"request id is \S+-(\d+)", result.stdout).group(1)))
            else:
                refusals.append(result.stderr.strip())
        # Refused once what the user sent reached the quota: all but the last job taken fit in it.
        self.assertTrue(refusals, "the flood was never refused")
        self.assertLessEqual((len(accepted) - 1) * os.path.getsize(flood), 1024 * 1024)
        self.assertEqual(set(refusals), {"lp: Quota limit reached."})

        job = self.print_and_wait(self.documents["ps"], "-t", "Mine", user="zvalice")
        self.assertEqual(self.cups.job_state(job), "completed")
        self.assertEqual(entries(self.alice), [f"{job}-Mine.ps"])
        for flooded in accepted:
            self.cups.wait_for_job_end(flooded)
        self.assertEqual(len(entries(self.bob)), len(accepted))
        self.assertNotIn("disabled", self.cups.queue_status())


class TestUnsafeTop(PrintQueueTestCase):
    def test_an_unsafe_top_folder_stops_the_queue_and_keeps_the_job(self):
        cases = [
            ("writable by others", lambda: os.chmod(SPOOL_TOP, 0o777), "is writable by others (mode 0777)"),
            ("owned by a user", lambda: os.chown(SPOOL_TOP, self.alice, 0), f"is owned by user id {self.alice}"),
        ]
        for name, spoil, message in cases:
            with self.subTest(name):
                self.setUp()
                spoil()
                job = self.cups.lp(self.documents["ps"], "-t", "Kept", user="zvalice")
                wait_until(lambda: "disabled" in self.cups.queue_status(), 30, "the queue to stop")
                self.assertIn(f"The spool folder {SPOOL_TOP} {message}", self.cups.queue_status())
                self.assertIn(message, self.cups.error_log())
                self.assertEqual(entries(self.alice), [])

                os.chown(SPOOL_TOP, 0, 0)
                os.chmod(SPOOL_TOP, 0o711)
                self.cups.run("cupsenable", QUEUE)
                self.cups.wait_for_job_end(job)
                self.assertEqual(entries(self.alice), [f"{job}-Kept.ps"])


class TestBackendAlone(PrintQueueTestCase):
    """The backend run directly, as the scheduler runs it."""

    def test_a_cancelled_job_leaves_nothing_behind(self):
        backend = subprocess.Popen([BACKEND, "900", "zvalice", "Cancelled", "1", ""], stdin=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        backend.stdin.write(postscript(20))
        backend.stdin.flush()
        wait_until(lambda: entries(self.alice), 10, "the backend to start writing")
        self.assertTrue(all(name.startswith(".") for name in entries(self.alice)), entries(self.alice))
        backend.send_signal(signal.SIGTERM)  # what the scheduler does when the job is cancelled
        backend.wait(10)
        backend.stdin.close()
        backend.stderr.close()
        self.assertEqual(entries(self.alice), [])

    def test_refusals(self):
        cases = [
            ("no root", run_as("zvalice", BACKEND, "1", "zvalice", "t", "1", ""), 4, "must run as root"),
            ("job id not a number", [BACKEND, "../1", "zvalice", "t", "1", ""], 1, "is not a number"),
            ("arguments missing", [BACKEND, "1", "zvalice"], 1, "Usage:"),
        ]
        for name, command, code, message in cases:
            with self.subTest(name):
                result = subprocess.run(command, input=b"%!PS\n", capture_output=True)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr.decode())
        self.assertEqual(os.listdir(SPOOL_TOP), [])

    def test_discovery_names_the_device(self):
        result = subprocess.run([BACKEND], capture_output=True, text=True, check=True)
        self.assertRegex(result.stdout, r'^direct zentrova:/ "Zentrova" "Zentrova"')


class TestAddPrinter(PrintQueueTestCase):
    def test_the_default_page_size_follows_the_system_paper(self):
        paper = os.path.join(self.work, "papersize")
        cases = [({"PAPERSIZE": "letter"}, "Letter"), ({"PAPERSIZE": "a4"}, "A4"),
                 ({"PAPERCONF": paper}, "Letter")]
        with open(paper, "w") as file:
            file.write("# the system's paper\nletter\n")
        for env, page_size in cases:
            with self.subTest(env=env):
                self.cups.add_queue(**env)
                with open(os.path.join(self.cups.folder, "etc", "ppd", f"{QUEUE}.ppd")) as ppd:
                    self.assertIn(f"*DefaultPageSize: {page_size}\n", ppd.read())
        self.assertEqual(re.findall(r"^printer (\S+)", self.cups.run("lpstat", "-p").stdout, re.M), [QUEUE])
        options = self.cups.run("lpoptions", "-p", QUEUE).stdout
        for option in ("printer-is-shared=false", "device-uri=zentrova:/"):
            self.assertIn(option, options.split())
        # Not shared, only users' own jobs, at most 2 GiB of them from one user in a day.
        self.assertEqual(self.cups.queue_settings(),
                         {"printer-is-shared": "false", "printer-op-policy": "authenticated",
                          "job-k-limit": "2097152", "job-quota-period": "86400"})

    def test_it_says_what_to_do_without_a_scheduler_and_never_uses_tcp(self):
        script = os.path.join(ROOT, "tools", "add-printer.sh")
        cases = [("/nonexistent/cups.sock", 1, "No CUPS scheduler answers on /nonexistent/cups.sock"),
                 ("localhost:631", 2, "must name the scheduler's local socket")]
        for server, code, message in cases:
            with self.subTest(server=server):
                result = subprocess.run([script], env=dict(os.environ, CUPS_SERVER=server), capture_output=True,
                                        text=True)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr)
        # The advice fits this machine: systemd's command only where systemd runs, sudo only for
        # a user who is not root.
        result = subprocess.run([script], env=dict(os.environ, CUPS_SERVER=cases[0][0]), capture_output=True,
                                text=True)
        self.assertIn("apt-get install cups && ", result.stderr)
        self.assertEqual("systemctl start cups" in result.stderr, os.path.isdir("/run/systemd/system"))
        self.assertEqual("sudo " in result.stderr, os.getuid() != 0)


if __name__ == "__main__":
    unittest.main()
