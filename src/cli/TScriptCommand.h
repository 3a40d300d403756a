#pragma once
// The command `volmark-script`: the stored scripts of the working folder (the
// folders "Script" and "State" of the current directory) from the shell.
//
//   list                                   the script names, one a line, sorted
//   info NAME                              file, host, port, character set,
//                                          number of lines, protected or not
//   export NAME                            the lines the command pane shows,
//                                          one a line, in the locale's encoding
//   import NAME [--host HOST] [--port PORT]
//                                          the lines of standard input stored
//                                          as the script NAME, as the window's
//                                          save stores them
//   --help, --version
//
// Names follow the script library's rules: matched without regard to letter
// case, given without ".xml", never leading out of the folder. Scripts are
// read and, with protection on, encrypted with the key an unattended run
// takes from the state file; no password is asked. `export` followed by
// `import` of the same script writes the same bytes again.
//
// The command writes nothing to the session log and creates nothing but the
// script file (and the folder "Script" for an import into a folder without
// one); a file is replaced only once its new content is complete. Exit
// status: 0 on success, 2 on a usage error, 255 on a failure, with one line
// on standard error saying why.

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

    // `programFile` is the file whose version data --version shows.
    explicit TScriptCommand(QString programFile);

    // Runs one command line (without the program name) and returns the exit
    // status. Reads standard input from `in` (import only), writes results to
    // `out` and the one-line reason of a failure to `err`.
    int Run(const QStringList& arguments, QIODevice& in, QIODevice& out, QIODevice& err) const;

    // The text of --help.
    static QString HelpText();

private:
    QString FProgramFile;
};
