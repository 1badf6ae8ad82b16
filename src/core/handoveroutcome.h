#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace zentrova {

// Whether a hand-over placed the PDF into the sending page and, when it did not, why.
struct HandoverOutcome {
    // The reason the PDF did not reach the page, as logged; none when it did.
    std::optional<QString> failure;

    bool reachedPage() const { return !failure; }

    static HandoverOutcome reached() { return {}; }
    static HandoverOutcome failed(QString reason) { return {std::move(reason)}; }
};

} // namespace zentrova
