#pragma once

#include <string>
#include <string_view>

namespace zentrova::backend {

// How the print dialog asked the pages to be put on paper, read from the job's options as the
// scheduler passes them to the backend: "orientation-requested=4 number-up=2
// number-up-layout=btlr page-border=single ...". On the PostScript road the scheduler's own
// filters apply them; a PDF job reaches the backend as the application made it.
class SheetLayout {
public:
    // The order in which the pages fill a sheet: the first direction, then the second
    // (number-up-layout's lrtb, lrbt, rltb, rlbt, tblr, tbrl, btlr, btrl).
    enum class Order { Lrtb, Lrbt, Rltb, Rlbt, Tblr, Tbrl, Btlr, Btrl };
    enum class Border { None, Single, SingleThick, Double, DoubleThick };

    // Each page as it is.
    SheetLayout() = default;

    // A choice this backend cannot apply (number-up=3, an orientation it does not know) is
    // reported on standard error as a warning and left out, so that the job is still delivered.
    static SheetLayout fromOptions(std::string_view options);

    bool isAsPrinted() const { return m_quarterTurns == 0 && m_numberUp == 1; }

    // Clockwise quarter turns that show a page laid out as a portrait one the way the user asked
    // for (landscape 1, reverse landscape 3, reverse portrait 2): the application drew a landscape
    // page turned onto portrait paper. A page that already is as wide as it is tall or wider
    // stays as it is.
    int quarterTurns() const { return m_quarterTurns; }
    int numberUp() const { return m_numberUp; }
    Order order() const { return m_order; }
    Border border() const { return m_border; }
    // The paper the queue would print on ("A4", "Letter"), as the job names it; empty if none.
    const std::string &paper() const { return m_paper; }

    // "landscape, 2 pages per sheet" for log lines.
    std::string describe() const;

private:
    int m_quarterTurns = 0;
    int m_numberUp = 1;
    Order m_order = Order::Lrtb;
    Border m_border = Border::None;
    std::string m_paper;
};

} // namespace zentrova::backend
