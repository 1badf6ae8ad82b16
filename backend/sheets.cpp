/*
 * Rearranges an open PDF in memory along one of two paths. With one page per sheet, portrait pages
 * just get a new /Rotate. With several, a single grid is chosen from the paper and the first
 * page's shown size, each group of pages is drawn into the cells of a newly built sheet, and the
 * page tree's root is pointed at the sheets instead of the pages. Page shapes are recorded before
 * either path changes anything, and a finished sheet is turned according to the shape of its first
 * page.
 */
#include "sheets.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <utility>
#include <vector>

namespace zentrova::backend {

namespace {

struct Size {
    double width;
    double height;
};

// The queue's papers (backend/zentrova.ppd), under their PPD and IPP names.
constexpr struct {
    const char *names[2];
    // In points, 72 to the inch, and portrait: 612 by 792 is 8.5 by 11 inches. gridFor tries the
    // landscape way itself.
    Size size;
} Papers[] = {
    {{"A4", "iso_a4_210x297mm"}, {595, 842}},
    {{"Letter", "na_letter_8.5x11in"}, {612, 792}},
};

// /Rotate may be inherited from the page tree, may be missing (0) and may be negative: -90 becomes
// 270, so callers need to compare with 0, 90, 180 and 270 alone.
int rotationOf(QPDFPageObjectHelper page)
{
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const long long degrees = rotate.isInteger() ? rotate.getIntValue() : 0;
    return static_cast<int>(((degrees % 360) + 360) % 360);
}

// The page as a viewer shows it: its crop box, turned by its /Rotate.
Size shownSize(QPDFPageObjectHelper page)
{
    const QPDFObjectHandle::Rectangle box = page.getCropBox(false, true).getArrayAsRectangle();
    // A PDF rectangle may name its corners in either order, hence the absolute values.
    const Size size{std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)};
    const int rotation = rotationOf(page);
    return rotation == 90 || rotation == 270 ? Size{size.height, size.width} : size;
}

// A square page does not count as portrait and so is never turned.
bool isPortrait(QPDFPageObjectHelper page)
{
    const Size size = shownSize(page);
    return size.height > size.width;
}

// The turn is added to the one the page already has: 270 with three more quarter turns is 540,
// stored as 180. The key is set on the page itself, where it overrides an inherited one.
void turn(QPDFPageObjectHelper page, int quarterTurns)
{
    page.getObjectHandle().replaceKey(
        "/Rotate", QPDFObjectHandle::newInteger((rotationOf(page) + 90 * quarterTurns) % 360));
}

Size paperOf(const SheetLayout &layout, Size firstPage)
{
    for (const auto &paper : Papers) {
        for (const char *name : paper.names) {
            if (::strcasecmp(layout.paper().c_str(), name) == 0)
                return paper.size;
        }
    }
    // An unknown or empty paper name falls back to the first page's size, stood upright so that
    // gridFor starts from a portrait sheet.
    return {std::min(firstPage.width, firstPage.height), std::max(firstPage.width, firstPage.height)};
}

struct Grid {
    Size sheet;
    int columns;
    int rows;
    // Used to compare candidates in gridFor; the real scaling is worked out for each page when it
    // is placed.
    double scale;
};

// Of the sheet's two ways round and the grid's two ways, the one that shows the pages largest;
// on a tie the portrait sheet, as the paper lies in the printer.
Grid gridFor(int numberUp, Size paper, Size page)
{
    // Finds the squarest split without empty cells: the largest whole number whose square fits,
    // lowered until it divides. 6 gives 2 by 3, 2 gives 1 by 2, 16 gives 4 by 4.
    int columns = 1;
    while ((columns + 1) * (columns + 1) <= numberUp)
        ++columns;
    while (numberUp % columns != 0)
        --columns;
    const int wide = numberUp / columns;
    Grid best{paper, columns, wide, 0};
    for (const Size &sheet : {paper, Size{paper.height, paper.width}}) {
        for (const auto &[across, down] : {std::pair{columns, wide}, std::pair{wide, columns}}) {
            // Two A4 pages on A4: the portrait sheet reaches 0.5 either way, the landscape one
            // with two across reaches min(421/595, 595/842), about 0.707, and wins.
            const double scale =
                std::min(sheet.width / across / page.width, sheet.height / down / page.height);
            // The small margin keeps a mere rounding difference from replacing an earlier
            // candidate, which is how a tie stays with the portrait sheet. The starting scale of 0
            // lets the first candidate in.
            if (scale > best.scale * 1.0001)
                best = {sheet, across, down, scale};
        }
    }
    return best;
}

// The cell (column, row from the top) the index-th page of a sheet fills.
std::pair<int, int> cellOf(int index, const Grid &grid, SheetLayout::Order order)
{
    using Order = SheetLayout::Order;
    const bool rowsFirst =
        order == Order::Lrtb || order == Order::Lrbt || order == Order::Rltb || order == Order::Rlbt;
    const bool rightToLeft =
        order == Order::Rltb || order == Order::Rlbt || order == Order::Tbrl || order == Order::Btrl;
    const bool bottomToTop =
        order == Order::Lrbt || order == Order::Rlbt || order == Order::Btlr || order == Order::Btrl;
    // Counts as if from the top left, then mirrors. Btlr on a 2 by 2 grid: index 0 gives column 0,
    // row 0, mirrored to row 1, the bottom left; index 1 lands above it.
    int column = rowsFirst ? index % grid.columns : index / grid.rows;
    int row = rowsFirst ? index / grid.columns : index % grid.rows;
    if (rightToLeft)
        column = grid.columns - 1 - column;
    if (bottomToTop)
        row = grid.rows - 1 - row;
    return {column, row};
}

// Fixed notation, because PDF numbers have no exponent form.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The inset applies to all four sides, so width and height shrink by twice as much.
std::string rectangle(const QPDFObjectHandle::Rectangle &box, double inset)
{
    return number(box.llx + inset) + " " + number(box.lly + inset) + " " +
           number(box.urx - box.llx - 2 * inset) + " " + number(box.ury - box.lly - 2 * inset) + " re S\n";
}

// The border around a page placed at box, drawn over the page's edge.
std::string border(const QPDFObjectHandle::Rectangle &box, SheetLayout::Border kind)
{
    using Border = SheetLayout::Border;
    if (kind == Border::None)
        return {};
    const bool thick = kind == Border::SingleThick || kind == Border::DoubleThick;
    const double width = thick ? 1.5 : 0.5;
    // A stroke is centred on its path, so an inset of half the width keeps the line inside the
    // box. q and Q keep the colour, dash and width settings from reaching the next page's drawing.
    std::string drawn = "q 0 G [] 0 d " + number(width) + " w\n" + rectangle(box, width / 2);
    // With width 0.5 the second inset is 2.25: the outer line covers 0 to 0.5 points from the
    // edge, the inner one 2 to 2.5.
    if (kind == Border::Double || kind == Border::DoubleThick)
        drawn += rectangle(box, width / 2 + 2 * width + 1);
    return drawn + "Q\n";
}

// Follows the path the form takes when drawn: its /BBox goes through its own /Matrix, then through
// the placement. The border thus hugs the page as scaled, not the cell, which may be larger.
QPDFObjectHandle::Rectangle placedBox(QPDFObjectHandle form, const QPDFMatrix &matrix)
{
    QPDFObjectHandle::Rectangle box = form.getDict().getKey("/BBox").getArrayAsRectangle();
    QPDFObjectHandle formMatrix = form.getDict().getKey("/Matrix");
    if (formMatrix.isMatrix())
        box = QPDFMatrix(formMatrix.getArrayAsMatrix()).transformRectangle(box);
    return matrix.transformRectangle(box);
}

QPDFObjectHandle makeSheet(QPDF &pdf, const std::vector<QPDFPageObjectHelper> &pages, const Grid &grid,
                           const SheetLayout &layout, QPDFAcroFormDocumentHelper &forms)
{
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // Indirect, so that the page tree can refer to it and it can serve as a page.
    QPDFObjectHandle sheet = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    sheet.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    sheet.replaceKey("/MediaBox",
                     QPDFObjectHandle::newFromRectangle({0, 0, grid.sheet.width, grid.sheet.height}));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    sheet.replaceKey("/Resources", resources);
    QPDFPageObjectHelper placed(sheet);
    const double cellWidth = grid.sheet.width / grid.columns, cellHeight = grid.sheet.height / grid.rows;
    std::string content;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        QPDFPageObjectHelper page = pages[index];
        QPDFObjectHandle form = page.getFormXObjectForPage();
        const std::string name = "/Page" + std::to_string(index + 1);
        xobjects.replaceKey(name, form);
        const auto [column, row] = cellOf(static_cast<int>(index), grid, layout.order());
        // Rows count from the top but PDF's y axis points up: with two rows on an 842 point sheet,
        // row 1 has its top at 421.
        const double left = column * cellWidth, top = grid.sheet.height - row * cellHeight;
        QPDFMatrix matrix;
        // The call also fills in matrix, which the border and the annotations below need, so it
        // has to come first. The last two flags let a page shrink and grow to fit its cell.
        content += placed.placeFormXObject(form, name, {left, top - cellHeight, left + cellWidth, top},
                                           matrix, true, true, true);
        content += border(placedBox(form, matrix), layout.border());
        // Links and other annotations are the page's, not its content's: they go along with it.
        placed.copyAnnotations(page, matrix, &forms, &forms);
    }
    sheet.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    return sheet;
}

} // namespace

int arrangeOnSheets(QPDF &pdf, const SheetLayout &layout)
{
    QPDFPageDocumentHelper document(pdf);
    const std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
    if (pages.empty())
        return 0;
    // Whether the application turned a landscape page onto portrait paper is told by each page's
    // own shape, before the pages go on sheets.
    std::vector<bool> portrait;
    // For sheets this cannot wait: a new sheet's shape follows from the grid and says nothing
    // about how its pages were drawn.
    for (QPDFPageObjectHelper page : pages)
        portrait.push_back(isPortrait(page));
    if (layout.numberUp() == 1) {
        for (std::size_t index = 0; index < pages.size(); ++index) {
            if (portrait[index] && layout.quarterTurns() != 0)
                turn(pages[index], layout.quarterTurns());
        }
        return static_cast<int>(pages.size());
    }

    const Size firstPage = shownSize(pages.front());
    // One grid serves the whole document; later pages of another size are still fitted to their
    // cells one by one.
    const Grid grid = gridFor(layout.numberUp(), paperOf(layout, firstPage), firstPage);
    QPDFAcroFormDocumentHelper forms(pdf);
    std::vector<QPDFObjectHandle> sheets;
    const std::size_t perSheet = static_cast<std::size_t>(layout.numberUp());
    for (std::size_t first = 0; first < pages.size(); first += perSheet) {
        // The last sheet may be only partly filled: five pages at two per sheet make groups of 2,
        // 2 and 1, and 3 is returned.
        const std::vector<QPDFPageObjectHelper> onSheet(
            pages.begin() + static_cast<std::ptrdiff_t>(first),
            pages.begin() + static_cast<std::ptrdiff_t>(std::min(pages.size(), first + perSheet)));
        QPDFObjectHandle sheet = makeSheet(pdf, onSheet, grid, layout, forms);
        if (portrait[first] && layout.quarterTurns() != 0)
            turn(QPDFPageObjectHelper(sheet), layout.quarterTurns());
        sheets.push_back(sheet);
    }
    // The sheets become direct children of the root, so /Parent, /Kids and /Count must all agree
    // with that flat list.
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    for (QPDFObjectHandle &sheet : sheets)
        sheet.replaceKey("/Parent", root);
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(sheets));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(sheets.size())));
    // QPDF keeps its own list of pages, which does not notice a page tree edited by hand; without
    // this call it would still hold the old pages.
    pdf.updateAllPagesCache();
    return static_cast<int>(sheets.size());
}

} // namespace zentrova::backend
