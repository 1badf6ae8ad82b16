/*
 * Turns the job's page options into a filter that can be asked about one page number at a time.
 * CUPS splits the option text; the range list is then read into first-last pairs and the odd or
 * even choice is kept beside it. A page must pass both tests to be included. A range list that
 * cannot be read is dropped whole with a warning, while the odd or even choice still applies.
 */
#include "pagechoice.h"

#include <cups/cups.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace zentrova::backend {

namespace {

constexpr std::size_t MaxRanges = 1000;

// A page number: digits and nothing else, at most INT_MAX (the scheduler writes an open end as
// 2147483647); -1 otherwise.
int pageNumber(std::string_view text)
{
    // Ten digits at most keep stoll from overflowing; "2147483648" gets through here and becomes
    // -1 at the INT_MAX check.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    const long long number = std::stoll(std::string(text));
    return number <= INT_MAX ? static_cast<int>(number) : -1;
}

std::string printable(std::string_view text)
{
    std::string shown;
    for (const char byte : text.substr(0, 200))
        shown += byte >= ' ' && byte < 127 ? byte : '?';
    return shown;
}

} // namespace

// Pairs are appended as they are read, so after false the vector may still hold the ranges before
// the bad one; the caller has to clear it.
bool PageChoice::parseRanges(std::string_view text, std::vector<std::pair<int, int>> &ranges)
{
    // "1-4,7,9-": the scheduler writes each range as "first-last"; a single page and an open
    // end ("9-", "-3") are read too.
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view range = text.substr(0, comma);
        const std::size_t dash = range.find('-');
        int first = pageNumber(range);
        int last = first;
        if (dash != std::string_view::npos) {
            const std::string_view firstText = range.substr(0, dash), lastText = range.substr(dash + 1);
            first = firstText.empty() ? 1 : pageNumber(firstText);
            last = lastText.empty() ? INT_MAX : pageNumber(lastText);
            if (firstText.empty() && lastText.empty())
                return false;
        }
        // A failed pageNumber gives -1 and is refused here, as are "0", "4-2" and an empty piece
        // such as the one in "1,,3" or after the comma in "1,".
        if (first < 1 || last < first || ranges.size() >= MaxRanges)
            return false;
        ranges.emplace_back(first, last);
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

PageChoice PageChoice::fromOptions(std::string_view options)
{
    PageChoice choice;
    cups_option_t *parsed = nullptr;
    const std::string text(options);
    const int count = cupsParseOptions(text.c_str(), 0, &parsed);
    if (const char *ranges = cupsGetOption("page-ranges", count, parsed)) {
        if (!parseRanges(ranges, choice.m_ranges)) {
            // For "2-3,x" the pair 2-3 is already stored; left there, it would limit the job
            // although the warning promises every page.
            choice.m_ranges.clear();
            std::fprintf(stderr,
                         "WARNING: The page range \"%s\" is not understood; every page is delivered\n",
                         printable(ranges).c_str());
        }
    }
    if (const char *parity = cupsGetOption("page-set", count, parsed)) {
        const std::string_view set(parity);
        choice.m_parity = set == "odd" ? Parity::Odd : set == "even" ? Parity::Even : Parity::Any;
    }
    // The values read above point into this array, so it is freed after the last of them has been
    // used.
    cupsFreeOptions(count, parsed);
    return choice;
}

bool PageChoice::includes(int page) const
{
    if ((m_parity == Parity::Odd && page % 2 == 0) || (m_parity == Parity::Even && page % 2 == 1))
        return false;
    return m_ranges.empty() || std::any_of(m_ranges.begin(), m_ranges.end(), [page](const auto &range) {
               return page >= range.first && page <= range.second;
           });
}

std::string PageChoice::describe() const
{
    std::string text = m_ranges.empty() ? "all pages" : "pages ";
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + here for an overlapping copy.
    for (std::size_t index = 0; index < m_ranges.size(); ++index) {
        const auto [first, last] = m_ranges[index];
        if (index > 0)
            text += ',';
        text += std::to_string(first);
        if (last != first)
            text += '-';
        // An open end is stored as INT_MAX and shown as it was typed: "9-".
        if (last != first && last != INT_MAX)
            text += std::to_string(last);
    }
    if (m_parity != Parity::Any)
        text += m_parity == Parity::Odd ? ", odd ones" : ", even ones";
    return text;
}

} // namespace zentrova::backend
