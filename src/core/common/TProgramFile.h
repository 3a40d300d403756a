#pragma once
// Where the running program's own file is.

#include <QString>

// The running program's file with every link resolved, as an absolute path:
// the folder the language modules and Readme.txt are looked for in. Started
// through a link (say /usr/bin/volmark pointing into the program's private
// folder), it is still the file the link leads to. Needs no application
// object. Empty when the system does not tell.
QString ProgramFilePath();
