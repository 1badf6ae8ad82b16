"""Documents to print in the print queue's tests and benchmark, made with Ghostscript."""

import os
import re
import subprocess


def postscript(pages, lines=60, words="the quick brown fox jumps over the lazy dog"):
    """A text document of the given number of pages."""
    body = []
    for page in range(1, pages + 1):
        body.append(f"%%Page: {page} {page}\n/Helvetica findfont 11 scalefont setfont\n")
        body.extend(f"50 {760 - 12 * line} moveto (Page {page}, line {line + 1}: {words}.) show\n"
                    for line in range(lines))
        body.append("showpage\n")
    return (f"%!PS-Adobe-3.0\n%%Pages: {pages}\n%%EndComments\n" + "".join(body) + "%%EOF\n").encode()


def ghostscript(device, source, target, *options):
    subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", f"-sDEVICE={device}", *options,
                    f"-sOutputFile={target}", source], check=True)


def make_documents(folder):
    """One document of each kind the queue takes, in folder: {"ps": path, "pdf": ..., "txt": ...,
    "png": ...}; the folder is made readable for every user."""
    os.chmod(folder, 0o755)
    paths = {kind: os.path.join(folder, f"sample.{kind}") for kind in ("ps", "pdf", "txt", "png")}
    with open(paths["ps"], "wb") as file:
        file.write(postscript(1, lines=5))
    ghostscript("pdfwrite", paths["ps"], paths["pdf"])
    ghostscript("png16m", paths["ps"], paths["png"], "-r30")
    with open(paths["txt"], "w") as file:
        file.write("Quarterly report\nEverything was sent.\n")
    for path in paths.values():
        os.chmod(path, 0o644)
    return paths


def text_of(postscript_path):
    """The text Ghostscript finds in a PostScript file, as the program's conversion would keep it."""
    return subprocess.run(["gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=txtwrite", "-sOutputFile=-",
                           postscript_path], check=True, capture_output=True, text=True).stdout


A4 = (595.276, 841.89)
LETTER = (612, 792)
RICH_LINK = "https://dashboard.zentrova.example/invoices/2024-03"


def rich_pages(pages=4):
    """What rich_pdf draws: per page its size in points and words found on it alone. The third
    page is US Letter, the others A4."""
    return [{"size": LETTER if number == 3 else A4,
             "words": [f"Page{number}Marker", f"Zebra{number}", f"Quokka{number}"]}
            for number in range(1, pages + 1)]


def rich_pdf(path, pages=4):
    """A PDF as a desktop application prints it (cairo, as GTK programs do): two embedded fonts,
    a ruled table, a hyperlink, text under and over translucent shapes, one US Letter page among
    A4 ones. Every page carries its own words (rich_pages)."""
    import cairo

    surface = cairo.PDFSurface(path, *A4)
    context = cairo.Context(surface)
    for number, page in enumerate(rich_pages(pages), start=1):
        surface.set_size(*page["size"])
        context.select_font_face("DejaVu Serif")
        context.set_font_size(20)
        context.set_source_rgb(0, 0, 0)
        context.move_to(50, 60)
        context.show_text(f"Invoice {page['words'][0]}")
        # A ruled table: lines and cell text.
        context.select_font_face("DejaVu Sans")
        context.set_font_size(10)
        context.set_line_width(0.8)
        for row in range(6):
            for column in range(3):
                x, y = 50 + column * 150, 100 + row * 22
                context.rectangle(x, y, 150, 22)
                context.stroke()
                context.move_to(x + 6, y + 15)
                context.show_text(f"cell {row}.{column} {page['words'][1]}" if row else f"Heading {column}")
        # Text under a translucent shape, and text over another.
        context.move_to(60, 300)
        context.set_font_size(14)
        context.show_text(f"Below the veil {page['words'][2]}")
        context.set_source_rgba(0.1, 0.4, 0.9, 0.35)
        context.rectangle(40, 270, 400, 60)
        context.fill()
        context.set_source_rgba(0.9, 0.2, 0.1, 0.5)
        context.arc(300, 420, 70, 0, 6.283)
        context.fill()
        context.set_source_rgba(0, 0, 0, 0.8)
        context.move_to(220, 425)
        context.show_text("Above the circle, translucent")
        if number == 1:
            context.set_source_rgb(0, 0, 0.8)
            context.tag_begin(cairo.TAG_LINK, f"uri='{RICH_LINK}'")
            context.move_to(50, 520)
            context.show_text("Open the invoice online")
            context.tag_end(cairo.TAG_LINK)
        context.show_page()
    surface.finish()
    os.chmod(path, 0o644)
    return path


def poppler(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def pdf_page_text(path, page):
    """The words pdftotext finds on one page."""
    return poppler("pdftotext", "-f", str(page), "-l", str(page), path, "-")


def pdf_page_sizes(path):
    """Each page's size in points, rounded, in order."""
    info = poppler("pdfinfo", "-f", "1", "-l", "9999", path)
    return [(round(float(width)), round(float(height)))
            for width, height in re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)]


def pdf_page_count(path):
    return int(re.search(r"^Pages:\s+(\d+)", poppler("pdfinfo", path), re.M).group(1))


def pdf_fonts(path):
    """The fonts' names without the subset tag, and whether each is embedded."""
    lines = poppler("pdffonts", path).split("\n")[2:]
    return sorted({(line.split()[0].split("+")[-1], line.split()[-5] == "yes") for line in lines if line.strip()})


def pdf_links(path):
    return sorted(set(re.findall(r"(https?://\S+)", poppler("pdfinfo", "-url", path))))


def pdf_images(path):
    """The images the PDF holds, one pdfimages -list line each."""
    return [line for line in poppler("pdfimages", "-list", path).split("\n")[2:] if line.strip()]


def incompressible_pdf(path, pages, kib_per_page):
    """A PDF whose pages each hold an image of random pixels of about kib_per_page KiB, for the
    size of a job on a full disk."""
    import cairo

    side = int((kib_per_page * 1024 / 3) ** 0.5)
    surface = cairo.PDFSurface(path, *A4)
    context = cairo.Context(surface)
    for _ in range(pages):
        stride = cairo.ImageSurface.format_stride_for_width(cairo.FORMAT_RGB24, side)
        image = cairo.ImageSurface.create_for_data(bytearray(os.urandom(stride * side)), cairo.FORMAT_RGB24,
                                                   side, side, stride)
        context.set_source_surface(image, 20, 20)
        context.paint()
        context.show_page()
    surface.finish()
    os.chmod(path, 0o644)
    return path


def flat_pdf(path, pages):
    """A PDF of many small pages, all of them children of the one page tree node (a flat tree,
    as simple writers make it), each saying its number; written directly, in a second or so for
    50,000 pages."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for page in range(1, pages + 1):
        content = f"BT /F1 24 Tf 72 720 Td (Page {page}) Tj ET".encode()
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        objects.append(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % len(objects))
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = (b"<< /Type /Pages /Count %d /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                  b"/Kids [%s] >>" % (pages, b" ".join(kids)))
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as file:
        file.write(out)
    os.chmod(path, 0o644)
    return path


def gtk_page_lines(page):
    """What tests/backend/gtkprint.py draws on a page: lines wider than a portrait page is, each
    with words found on that page alone."""
    return [f"Page{page}Line{line} runs across a landscape page, word after word"
            for line in range(1, 4)]


def pdf_shown_sizes(path):
    """Each page as a viewer shows it: (width, height) in points, rounded, its rotation applied."""
    info = poppler("pdfinfo", "-f", "1", "-l", "9999", path)
    sizes = re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    rotations = [int(rotation) for rotation in re.findall(r"^Page\s+\d+ rot:\s+(\d+)", info, re.M)]
    shown = []
    for (width, height), rotation in zip(sizes, rotations):
        size = (round(float(width)), round(float(height)))
        shown.append(size[::-1] if rotation % 180 else size)
    return shown


def pdf_words(path, page):
    """The words poppler finds on one page as it is shown: [(word, x_min, y_min, x_max, y_max)],
    y growing downwards."""
    found = poppler("pdftotext", "-bbox", "-f", str(page), "-l", str(page), path, "-")
    return [(word, float(x_min), float(y_min), float(x_max), float(y_max)) for x_min, y_min, x_max, y_max, word in
            re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', found)]


def pdf_layout_lines(path, page):
    """The lines of one page as pdftotext -layout reads them, stripped, empty ones left out."""
    text = poppler("pdftotext", "-layout", "-f", str(page), "-l", str(page), path, "-")
    return [line.strip() for line in text.split("\n") if line.strip()]


def turned_pdf(path, pages):
    """A landscape document as GTK prints it: A4 portrait pages with the landscape page drawn
    turned a quarter anticlockwise onto them (gtk_page_lines on each)."""
    import math

    import cairo

    surface = cairo.PDFSurface(path, *A4)
    context = cairo.Context(surface)
    for page in range(1, pages + 1):
        context.save()
        context.translate(0, A4[1])
        context.rotate(-math.pi / 2)
        context.select_font_face("DejaVu Sans")
        context.set_font_size(14)
        for number, line in enumerate(gtk_page_lines(page)):
            context.move_to(40, 60 + 22 * number)
            context.show_text(line)
        context.restore()
        context.show_page()
    surface.finish()
    os.chmod(path, 0o644)
    return path
