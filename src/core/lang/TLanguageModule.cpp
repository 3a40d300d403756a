/*
 * Keeps the installed language module and the chosen name base in function-local statics, created
 * on first use. LoadLanguageModule turns an identifier into a table entry, builds candidate file
 * names from the base, tries each with Load and passes the first that loads to SetResourceModule.
 * SetResourceModule swaps the translators registered with QCoreApplication, and
 * CurrentLanguageModule reads the same slot.
 */
#include "lang/TLanguageModule.h"

#include "common/TProgramFile.h"
#include "lang/TLanguageTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>

namespace {

// Empty until SetLanguageModuleBase stores a path; empty means the program's own path is used.
QString& ModuleBase()
{
    static QString base;
    return base;
}

// Sole owner of the installed module; assigning to it destroys the module held before.
std::unique_ptr<TLanguageModule>& InstalledModule()
{
    static std::unique_ptr<TLanguageModule> module;
    return module;
}

} // namespace

std::unique_ptr<TLanguageModule> TLanguageModule::Load(const QString& fileName,
                                                       const QString& localeName)
{
    if (!QFileInfo(fileName).isFile())
        return nullptr;
    auto module = std::unique_ptr<TLanguageModule>(new TLanguageModule);
    if (!module->FProgram.load(fileName))
        return nullptr;
    module->FFileName = fileName;
    auto toolkit = std::make_unique<QTranslator>();
    // Looks in Qt's translation folder for qtbase_ followed by the locale name or a shorter form
    // of it; when none is found FToolkit stays null and the module still loads.
    if (toolkit->load(QLocale(localeName), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        module->FToolkit = std::move(toolkit);
    return module;
}

QString LanguageModuleBase()
{
    return ModuleBase().isEmpty() ? ProgramFilePath() : ModuleBase();
}

void SetLanguageModuleBase(const QString& programFilePath)
{
    ModuleBase() = programFilePath;
}

QString LanguageModuleFileName(const QString& programFilePath, const QString& abbreviation)
{
    // Only a "." in the file name itself starts an extension; one in a folder
    // name does not, nor does the leading "." of a hidden file.
    const qsizetype nameStart = programFilePath.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = programFilePath.lastIndexOf(QLatin1Char('.'));
    // For "/opt/app/volmark" the dot is -1, so the whole path is kept and "RUS" makes
    // "/opt/app/volmark.RUS"; for "/opt/v.1/volmark" the dot at 6 lies before nameStart 9, so
    // again nothing is cut.
    const QString stem = dot > nameStart ? programFilePath.left(dot) : programFilePath;
    return stem + QLatin1Char('.') + abbreviation;
}

TLanguageModule* LoadLanguageModule(int langID)
{
    const TLanguageInfo* language = FindLanguage(langID);
    if (!language)
        return nullptr;
    const QString base = LanguageModuleBase();
    if (base.isEmpty())
        return nullptr;
    const QString abbreviation = QString::fromLatin1(language->Abbreviation);
    const QString locale = QString::fromLatin1(language->LocaleName);
    // For 1033 this tries "ENU", then "EN".
    for (const QString& name : {abbreviation, abbreviation.left(2)}) {
        // SetResourceModule is reached only on a successful load, so a failed attempt leaves the
        // earlier module installed.
        if (auto module = TLanguageModule::Load(LanguageModuleFileName(base, name), locale))
            return SetResourceModule(std::move(module));
    }
    return nullptr;
}

TLanguageModule* SetResourceModule(std::unique_ptr<TLanguageModule> module)
{
    std::unique_ptr<TLanguageModule>& installed = InstalledModule();
    if (installed) {
        // Both translators are removed before the assignment below destroys them, so
        // QCoreApplication never keeps pointers to deleted translators.
        QCoreApplication::removeTranslator(&installed->Program());
        if (installed->Toolkit())
            QCoreApplication::removeTranslator(installed->Toolkit());
    }
    // A null module uninstalls everything and returns to the texts in the code.
    installed = std::move(module);
    if (installed) {
        if (installed->Toolkit())
            QCoreApplication::installTranslator(installed->Toolkit());
        // Qt searches the translator installed last first, so the program's texts win over Qt's
        // own.
        QCoreApplication::installTranslator(&installed->Program());
    }
    return installed.get();
}

TLanguageModule* CurrentLanguageModule()
{
    return InstalledModule().get();
}
