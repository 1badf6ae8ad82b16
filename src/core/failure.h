#pragma once

#include <QString>

#include <stdexcept>

namespace zentrova {

// A failure that a step does not guard itself: it ends the sequence it occurs in. what() is
// the failure's text as it appears in the log.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &text)
        : std::runtime_error(text.toStdString())
    {}

    QString text() const { return QString::fromStdString(what()); }
};

} // namespace zentrova
