#pragma once
// Language modules and the run-time language switch.
//
// A language module is a Qt translation file beside the program, named after
// the program file with its extension (if any) replaced by, or else followed
// by, "." and the language's abbreviation: volmark.ENU for 1033, volmark.RUS
// for 1049, and the two-letter forms volmark.EN / volmark.RU when there is no
// three-letter one. At most one module is installed at a time; with it go
// Qt's own translations for the same language, so that the buttons of message
// boxes and prompts (and Qt's own error texts) follow the switch. Needs only
// QtCore: the unattended run switches languages as the window does.

#include <QString>
#include <QTranslator>
#include <memory>

class TLanguageModule {
public:
    // Loads the module file. Returns nothing when the file does not load as
    // a translation. Qt's own translations for localeName are loaded with it
    // when the system has them.
    static std::unique_ptr<TLanguageModule> Load(const QString& fileName,
                                                 const QString& localeName);

    const QString& FileName() const { return FFileName; }
    QTranslator& Program() { return FProgram; }
    // Qt's own translations; nullptr when the system has none for the language.
    QTranslator* Toolkit() { return FToolkit.get(); }

private:
    QString FFileName;
    QTranslator FProgram;
    std::unique_ptr<QTranslator> FToolkit;
};

// The program file path that module names are made from: the running
// program's own file, links resolved (ProgramFilePath), unless
// SetLanguageModuleBase chose another.
QString LanguageModuleBase();
// Chooses the path module names are made from; an empty path returns to the
// program's own path.
void SetLanguageModuleBase(const QString& programFilePath);

// The file name of the module for an abbreviation, following the rule above.
QString LanguageModuleFileName(const QString& programFilePath, const QString& abbreviation);

// Loads the module for a Windows language identifier (three-letter name
// first, then two-letter) and installs it with SetResourceModule. Returns the
// installed module, or nullptr when the identifier is unknown or no module
// file loads; the module installed before then stays.
TLanguageModule* LoadLanguageModule(int langID);

// Installs the module, releasing the one installed before, and returns it.
TLanguageModule* SetResourceModule(std::unique_ptr<TLanguageModule> module);

// The installed module; nullptr while the program's own texts are used.
TLanguageModule* CurrentLanguageModule();
