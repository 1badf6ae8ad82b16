#pragma once

#include <QFuture>
#include <QString>

#include <optional>
#include <utility>

namespace zentrova {

// Whether a hand-over placed the PDF into the sending page and, when it did not, why.
struct HandoverOutcome {
    // The reason the PDF did not reach the page, as logged; none when it did.
    std::optional<QString> failure;
    // For a PDF that reached the page and stays there: ends when the page lets it go, with true
    // when the page moved on (the PDF sent, or the user went elsewhere) and false when the page
    // went away still showing it. None: there is nothing to wait for.
    std::optional<QFuture<bool>> pageLetGo;

    bool reachedPage() const { return !failure; }

    static HandoverOutcome reached() { return {}; }
    static HandoverOutcome failed(QString reason) { return {std::move(reason), std::nullopt}; }
};

} // namespace zentrova
