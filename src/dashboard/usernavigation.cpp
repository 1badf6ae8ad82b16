/*
 * Narrows the browser's navigationFinished signal to successful loads on one origin that the
 * program did not request; the connected lambda holds its own copies of origin and callback, and
 * the returned connection allows disconnecting early.
 */
#include "dashboard/usernavigation.h"

#include "dashboard/origin.h"

namespace zentrova {

QMetaObject::Connection onUserNavigation(Browser *browser, const QUrl &origin, QObject *context,
                                         std::function<void()> callback)
{
    return QObject::connect(browser, &Browser::navigationFinished, context,
                            [origin, callback = std::move(callback)](const NavigationResult &result) {
                                if (!result.requestedByProgram && result.succeeded() &&
                                    sameOrigin(result.url, origin))
                                    callback();
                            });
}

} // namespace zentrova
