#include "window/windowactivation.h"

namespace zentrova {

// Windows lets the program that the user acted on through the tray or a notice bring its window up
// as it is; nothing needs to be asked for first.
void whenReadyToActivate(QWidget &, std::function<void()> bringUp)
{
    bringUp();
}

void useActivationToken(const QString &)
{}

QString startupActivationToken()
{
    return {};
}

void askForAttention(QWidget &)
{}

} // namespace zentrova
