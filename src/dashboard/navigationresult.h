#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace zentrova {

// How one navigation of the page ended.
struct NavigationResult {
    // The address of the document the navigation ended on.
    QUrl url;
    // Why the page did not load (no server, an error status, a refused certificate); empty when
    // it loaded.
    QString failure;
    // The program asked for it with load(), redirects included; false for navigations the user
    // or the page itself started.
    bool requestedByProgram = false;

    bool succeeded() const { return failure.isEmpty(); }
};

} // namespace zentrova

Q_DECLARE_METATYPE(zentrova::NavigationResult)
