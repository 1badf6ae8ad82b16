#pragma once

#include "dashboard/browser.h"

#include <QMetaObject>
#include <QUrl>

#include <functional>

namespace zentrova {

// Calls back after each navigation that the user or the page itself (not the program) started
// and that loaded a page on the given origin: the user has signed in, say. Lasts as long as the
// browser and the context.
QMetaObject::Connection onUserNavigation(Browser *browser, const QUrl &origin, QObject *context,
                                         std::function<void()> callback);

} // namespace zentrova
