/*
 * Reads orientation, pages per sheet, their order, borders and paper from the job's option text
 * into a plain value object. Keywords are looked up in small name tables, which also give the
 * names back for the log line. Each option is judged by itself, and a value that is not known
 * leaves the default in place with a warning; the border is then checked once more against the
 * pages per sheet. Nothing here touches the PDF.
 */
#include "sheetlayout.h"

#include <cups/cups.h>

#include <array>
#include <cstdio>
#include <strings.h>

namespace zentrova::backend {

namespace {

// Option values come from the job, so bytes outside printable ASCII become '?' and at most 200
// bytes reach the log.
std::string printable(std::string_view text)
{
    std::string shown;
    for (const char byte : text.substr(0, 200))
        shown += byte >= ' ' && byte < 127 ? byte : '?';
    return shown;
}

void warn(const char *option, const char *value, const char *consequence)
{
    std::fprintf(stderr, "WARNING: The choice %s=%s cannot be applied to the PDF; %s\n", option,
                 printable(value).c_str(), consequence);
}

// An empty value counts as yes; whatever is not listed, "false" included, counts as no.
bool isTrue(std::string_view value)
{
    return value.empty() || value == "true" || value == "yes" || value == "on";
}

// The value is a plain int so that one pair of lookup templates serves both enums.
struct Named {
    const char *name;
    int value;
};

constexpr std::array Orders{
    Named{"lrtb", int(SheetLayout::Order::Lrtb)}, Named{"lrbt", int(SheetLayout::Order::Lrbt)},
    Named{"rltb", int(SheetLayout::Order::Rltb)}, Named{"rlbt", int(SheetLayout::Order::Rlbt)},
    Named{"tblr", int(SheetLayout::Order::Tblr)}, Named{"tbrl", int(SheetLayout::Order::Tbrl)},
    Named{"btlr", int(SheetLayout::Order::Btlr)}, Named{"btrl", int(SheetLayout::Order::Btrl)}};
constexpr std::array Borders{Named{"none", int(SheetLayout::Border::None)},
                             Named{"single", int(SheetLayout::Border::Single)},
                             Named{"single-thick", int(SheetLayout::Border::SingleThick)},
                             Named{"double", int(SheetLayout::Border::Double)},
                             Named{"double-thick", int(SheetLayout::Border::DoubleThick)}};

// The sizes are compared first because strncasecmp looks at value.size() bytes alone: without
// that, "sing" would match "single". Case is ignored, so "LRTB" is found too.
template <std::size_t Size> const Named *find(const std::array<Named, Size> &names, std::string_view value)
{
    for (const Named &named : names) {
        if (value.size() == std::string_view(named.name).size() &&
            ::strncasecmp(value.data(), named.name, value.size()) == 0)
            return &named;
    }
    return nullptr;
}

template <std::size_t Size> const char *nameOf(const std::array<Named, Size> &names, int value)
{
    for (const Named &named : names) {
        if (named.value == value)
            return named.name;
    }
    return "";
}

} // namespace

SheetLayout SheetLayout::fromOptions(std::string_view options)
{
    SheetLayout layout;
    cups_option_t *parsed = nullptr;
    const std::string text(options);
    const int count = cupsParseOptions(text.c_str(), 0, &parsed);
    // "landscape" is the older name of orientation-requested=4, and wins as it does in the
    // scheduler's own filters.
    if (const char *landscape = cupsGetOption("landscape", count, parsed)) {
        // Once "landscape" is present, orientation-requested is not looked at, even when the value
        // is "false" and gives no turn.
        layout.m_quarterTurns = isTrue(landscape) ? 1 : 0;
    } else if (const char *orientation = cupsGetOption("orientation-requested", count, parsed)) {
        // IPP: 3 portrait, 4 landscape, 5 reverse landscape, 6 reverse portrait.
        const std::string_view value(orientation);
        // The digit picks the entry: "5" gives index 2 and so three quarter turns, "6" gives index
        // 3 and two. The check before it keeps the index within the four entries.
        if (value == "3" || value == "4" || value == "5" || value == "6")
            layout.m_quarterTurns = std::array{0, 1, 3, 2}[static_cast<std::size_t>(value[0] - '3')];
        else
            warn("orientation-requested", orientation, "its pages keep their own orientation");
    }
    if (const char *numberUp = cupsGetOption("number-up", count, parsed)) {
        const std::string_view value(numberUp);
        if (value == "1" || value == "2" || value == "4" || value == "6" || value == "9" || value == "16")
            layout.m_numberUp = std::stoi(std::string(value));
        else
            warn("number-up", numberUp, "its pages go one to a sheet (1, 2, 4, 6, 9 or 16 can be)");
    }
    if (const char *order = cupsGetOption("number-up-layout", count, parsed)) {
        if (const Named *named = find(Orders, order))
            layout.m_order = static_cast<Order>(named->value);
        else
            warn("number-up-layout", order, "the pages fill each sheet in rows from the top left (lrtb)");
    }
    if (const char *border = cupsGetOption("page-border", count, parsed)) {
        if (const Named *named = find(Borders, border))
            layout.m_border = static_cast<Border>(named->value);
        else
            warn("page-border", border, "no border is drawn");
    }
    // This has to follow both options, whatever their order in the job. A number-up that was
    // refused above has left 1 here, so its border is dropped as well. The option cannot be null
    // in the warning, since a border other than None comes from it alone.
    if (layout.m_border != Border::None && layout.m_numberUp == 1) {
        warn("page-border", cupsGetOption("page-border", count, parsed),
             "a border is drawn only around the pages of a sheet that holds several (number-up)");
        layout.m_border = Border::None;
    }
    // PageSize wins over media. The name is kept as given, without a check or a warning, and
    // copied into the string before the options are freed.
    if (const char *paper = cupsGetOption("PageSize", count, parsed))
        layout.m_paper = paper;
    else if (const char *media = cupsGetOption("media", count, parsed))
        layout.m_paper = media;
    cupsFreeOptions(count, parsed);
    return layout;
}

// Parts are joined with ", ", and a part equal to its default is left out.
std::string SheetLayout::describe() const
{
    std::string text;
    auto add = [&text](const std::string &part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (m_quarterTurns != 0)
        add(m_quarterTurns == 1   ? "landscape"
            : m_quarterTurns == 3 ? "reverse landscape"
                                  : "reverse portrait");
    // Order and border extend the same part, without a comma: "landscape, 2 pages per sheet lrtb
    // with single borders". With one page per sheet neither has a meaning, so neither is shown.
    if (m_numberUp > 1) {
        add(std::to_string(m_numberUp) + " pages per sheet");
        text += ' ';
        text += nameOf(Orders, int(m_order));
        if (m_border != Border::None) {
            text += " with ";
            text += nameOf(Borders, int(m_border));
            text += " borders";
        }
    }
    return text.empty() ? "each page as it is" : text;
}

} // namespace zentrova::backend
