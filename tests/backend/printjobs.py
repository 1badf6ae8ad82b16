"""Documents to print in the print queue's tests and benchmark, made with Ghostscript."""

import os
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
