#pragma once

class QProcess;
class QProcessEnvironment;
class QString;

namespace zentrova {

// Makes the process, once started, end together with this program however the program ends
// (tray Exit, a crash, a kill), so that no converter is left running on its own. Call before
// starting the process.
void bindToProgramLifetime(QProcess &process);

// Points the variables that name the temporary folder at this folder, in the given
// environment only.
void setTemporaryFolder(QProcessEnvironment &environment, const QString &folder);

} // namespace zentrova
