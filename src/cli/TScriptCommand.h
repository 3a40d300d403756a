#pragma once
// The command `volmark-script`: the stored scripts of the working folder (the
// folders "Script" and "State" of the current directory) from the shell.
//
//   list                                   the script names, one a line, sorted
//   info NAME                              file, host, port, character set,
//                                          number of lines, protected or not
//   export NAME                            the lines the command pane shows,
//                                          one a line, in the locale's encoding
//   import NAME [--host HOST] [--port PORT] [--quiet]
//                                          the lines of standard input stored
//                                          as the script NAME, as the window's
//                                          save stores them; says whether the
//                                          file was created, changed or not
//   delete NAME, rename OLD NEW            as the names say; rename never
//                                          replaces another script
//   protect on|change|off [--password-stdin]
//                                          the settings dialog's protection
//                                          step: every script and the state
//                                          file in one transaction
//   -h, --help, -V, --version
//
// Names follow the script library's rules: matched without regard to letter
// case, given without ".xml", never leading out of the folder; a name that is
// to become a file may not end in ".xml". Scripts are read and, with
// protection on, encrypted with the key an unattended run takes from the
// state file; no password is asked but for a new one. `export` followed by
// `import` of the same script writes the same bytes again.
//
// Every command that reads or writes the folder first completes or undoes a
// password change that a crash interrupted, and holds the password change's
// lock (common/TFileTransaction.h) while it works. The command writes nothing
// to the session log and creates nothing but the script file (and the folder
// "Script" for an import into a folder without one; "State" and its file for
// protect on); a file is replaced only once its new content is complete.
// Exit status: 0 on success, 2 on a usage error or refused input, 255 on a
// failure, with one line on standard error saying why.

#include <QString>
#include <QStringList>

class QIODevice;

class TScriptCommand {
public:
    static constexpr int ExitSuccess = 0;
    static constexpr int ExitUsage = 2;
    static constexpr int ExitFailure = 255;
    // The port of a new script imported without --port (the window's default).
    static constexpr int DefaultPort = 23;

    // `programFile` is the file whose version data --version shows;
    // `terminalFd` the descriptor of standard input when that is a terminal
    // (a prompt for import, passwords typed without echo), else -1.
    explicit TScriptCommand(QString programFile, int terminalFd = -1);

    // Runs one command line (without the program name) and returns the exit
    // status. Reads standard input from `in` (import, passwords), writes
    // results to `out`, and to `err` what a change did and the one-line
    // reason of a failure.
    int Run(const QStringList& arguments, QIODevice& in, QIODevice& out, QIODevice& err) const;

    // The text of --help.
    static QString HelpText();

private:
    QString FProgramFile;
    int FTerminalFd = -1;
};
