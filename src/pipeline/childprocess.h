#pragma once

class QProcess;

namespace zentrova {

// Makes the process, once started, end together with this program however the program ends
// (tray Exit, a crash, a kill), so that no converter is left running on its own. Call before
// starting the process.
void bindToProgramLifetime(QProcess &process);

} // namespace zentrova
