#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::backend {

// The pages the user chose in the print dialog (lp -P, -o page-set), read from the job's options
// as the scheduler passes them to the backend: "page-ranges=2-3,7 page-set=odd ...". On the
// PostScript road the scheduler's own filters apply them; a PDF job reaches the backend whole.
class PageChoice {
public:
    // Every page.
    PageChoice() = default;

    // A range the scheduler would not have passed on is reported on standard error and left
    // out of the choice (every page then), so that the job is still delivered.
    static PageChoice fromOptions(std::string_view options);

    bool isEveryPage() const { return m_ranges.empty() && m_parity == Parity::Any; }
    // Page numbers count from 1, as the user sees them.
    bool includes(int page) const;
    // "pages 2-3, odd ones" for log lines.
    std::string describe() const;

private:
    enum class Parity { Any, Odd, Even };

    static bool parseRanges(std::string_view text, std::vector<std::pair<int, int>> &ranges);

    std::vector<std::pair<int, int>> m_ranges;
    Parity m_parity = Parity::Any;
};

} // namespace zentrova::backend
