#pragma once

#include <QFuture>
#include <QString>

#include <optional>
#include <utility>

namespace zentrova {

// Why the dashboard did not take a PDF, as the user is told of it.
enum class HoldReason {
    // The dashboard showed another page than the sending page (its login page, say).
    SignedOut,
    // No answer: no server, no connection, a refused certificate, no end to the load.
    Unreachable,
    // The dashboard answered with an error, or its sending page did not take the PDF.
    Refused,
};

// Whether a hand-over placed the PDF into the sending page and, when it did not, why.
struct HandoverOutcome {
    // The reason the PDF did not reach the page, as logged; none when it did.
    std::optional<QString> failure;
    // What kept the PDF out, when it did not reach the page.
    HoldReason missed = HoldReason::Refused;
    // For a PDF that reached the page and stays there: ends when the page lets it go, with true
    // when the page moved on (the PDF sent, or the user went elsewhere) and false when the page
    // went away still showing it. None: there is nothing to wait for.
    std::optional<QFuture<bool>> pageLetGo;

    bool reachedPage() const { return !failure; }

    static HandoverOutcome reached() { return {}; }
    static HandoverOutcome failed(QString reason, HoldReason why = HoldReason::Refused)
    {
        return {std::move(reason), why, std::nullopt};
    }
};

} // namespace zentrova
