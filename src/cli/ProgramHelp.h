#pragma once

#include <QString>

// What korvex-firmware says about itself: the help of the whole program and of each command,
// made from the command table, and the version.

// The help of the whole program, or of one command; empty for an unknown command.
QString HelpText(const QString& command = {});
QString VersionText();
