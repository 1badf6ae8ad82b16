"""XPS print jobs made on the spot: a zip package with a fixed document whose pages each hold a
line of text (in an embedded TrueType font) and a small picture (a PNG image brush)."""

import io
import struct
import zipfile
import zlib
from xml.sax.saxutils import quoteattr

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"  # fonts-dejavu-core
XPS = "http://schemas.microsoft.com/xps/2005/06"
CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
  <Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>
  <Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>
  <Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>
  <Default Extension="png" ContentType="image/png"/>
  <Default Extension="ttf" ContentType="application/vnd.ms-opentype"/>
</Types>"""
ROOT_RELATIONSHIPS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Id="R0" Target="/FixedDocSeq.fdseq"
                Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation"/>
</Relationships>"""


def png(width, height, colour_at):
    """A truecolour PNG; colour_at(x, y) gives each pixel's (red, green, blue)."""
    rows = b"".join(b"\0" + b"".join(bytes(colour_at(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def page(text, font_uri="/Resources/font.ttf"):
    """A letter-size page (96 units an inch): the text at the top, a 2-inch picture below it."""
    return f"""<FixedPage xmlns="{XPS}" xml:lang="en-US" Width="816" Height="1056">
  <Glyphs Fill="#FF000000" FontUri={quoteattr(font_uri)} FontRenderingEmSize="24"
          OriginX="96" OriginY="120" UnicodeString={quoteattr(text)}/>
  <Path Data="M 96,200 L 288,200 L 288,392 L 96,392 Z">
    <Path.Fill>
      <ImageBrush ImageSource="/Resources/picture.png" Viewbox="0,0,16,16" ViewboxUnits="Absolute"
                  Viewport="96,200,192,192" ViewportUnits="Absolute"/>
    </Path.Fill>
  </Path>
</FixedPage>"""


def xps_document(page_texts, font_uri="/Resources/font.ttf"):
    """The bytes of an XPS file with one page for each text, its glyphs in the font at font_uri
    (one outside the package, say a path of this machine's, makes a document the converter cannot
    draw)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("[Content_Types].xml", CONTENT_TYPES)
        package.writestr("_rels/.rels", ROOT_RELATIONSHIPS)
        package.writestr("FixedDocSeq.fdseq", f'<FixedDocumentSequence xmlns="{XPS}">'
                         '<DocumentReference Source="/Documents/1/FixedDoc.fdoc"/></FixedDocumentSequence>')
        pages = "".join(f'<PageContent Source="Pages/{number}.fpage"/>' for number in range(1, len(page_texts) + 1))
        package.writestr("Documents/1/FixedDoc.fdoc", f'<FixedDocument xmlns="{XPS}">{pages}</FixedDocument>')
        for number, text in enumerate(page_texts, 1):
            package.writestr(f"Documents/1/Pages/{number}.fpage", page(text, font_uri))
        package.writestr("Resources/picture.png", png(16, 16, lambda x, y: (255 * (x // 8), 128, 255 * (y // 8))))
        package.write(FONT, "Resources/font.ttf")
    return buffer.getvalue()


def zip_without_document():
    """A well-formed zip that holds no XPS document."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as package:
        package.writestr("readme.txt", "no document here")
    return buffer.getvalue()
