#pragma once

#include <QString>

namespace zentrova {

// Installed in the program's own script world, evaluates the condition (an expression) at once
// and whenever the page may have changed it, and writes the secret to the console once, when the
// condition no longer holds. It replaces the document's earlier watch, and stops by itself then.
// Evaluates to true once installed.
QString documentWatchScript(const QString &condition, const QString &secret);

// Stops the document's watch, if any.
QString documentUnwatchScript();

} // namespace zentrova
