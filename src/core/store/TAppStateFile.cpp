#include "store/TAppStateFile.h"

#include "common/TConvert.h"
#include "common/TErrors.h"
#include "common/TFileReplace.h"
#include "log/TLogFile.h"
#include "protect/TEnvelope.h"
#include "startup/TAppTerminate.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Keeps the SecurityID of a load and nothing else.
class TSecurityIDTarget : public IAppStateTarget {
public:
    void SetSecurityID(const QString& securityID) override { FSecurityID = securityID; }
    void SetLanguage(int) override {}
    void SetEchoDevider(const QString&) override {}
    void SetCurrentScript(const QString&) override {}
    const QString& SecurityID() const { return FSecurityID; }

private:
    QString FSecurityID;
};

} // namespace

TAppStateFile::TAppStateFile(QString path) : FPath(std::move(path)) {}

void TAppStateFile::LoadAtStart(IAppStateTarget& target, const TCipherKey& key,
                                const std::function<void(const QString&)>& logFailed) const
{
    try {
        Load(target, key);
    } catch (...) {
        try {
            LogFile().AddEntry(QStringLiteral("ERROR"), QStringLiteral("Error AppLoadState"));
        } catch (...) {
            if (logFailed)
                logFailed(ErrorMessageOf(std::current_exception()));
        }
        TAppTerminate::Request();
        throw;
    }
}

void TAppStateFile::Load(IAppStateTarget& target, const TCipherKey& key) const
{
    // A missing file is created empty and counts as plain, and so does an
    // empty one: a first start that never reached its first save leaves such
    // a file, and it must not stop every later start.
    const QFileInfo info(FPath);
    const bool plain = !info.exists() || (info.isFile() && info.size() == 0) ||
                       FileStartsWith(FPath, QByteArrayLiteral("<?xml"));

    TISParams doc;
    if (plain) {
        TISParamsXml::LoadFromFile(doc, FPath);
    } else {
        QByteArray text;
        DecryptFileToText(FPath, text, key);
        TISParamsXml::LoadFromXML(doc, text);
    }

    if (const TISParam* p = doc.FindParam(QStringLiteral("SecurityID")))
        target.SetSecurityID(TrimText(p->AsString()));
    else
        target.SetSecurityID(QString());

    if (const TISParam* p = doc.FindParam(QStringLiteral("LangID")))
        target.SetLanguage(StrToInt(p->AsString()));

    if (const TISParam* p = doc.FindParam(QStringLiteral("EchoDevider")))
        target.SetEchoDevider(TrimText(p->AsString()));
    else
        target.SetEchoDevider(QStringLiteral("<?>"));

    if (const TISParam* p = doc.FindParam(QStringLiteral("CurrentScriptName")))
        target.SetCurrentScript(p->AsString());
}

QByteArray TAppStateFile::Content(const TAppStateValues& values, const TCipherKey& key)
{
    TISParams doc;
    doc.AddParam(QStringLiteral("CurrentScriptName"), values.CurrentScriptName);
    doc.AddParam(QStringLiteral("EchoDevider"), values.EchoDevider);
    doc.AddParam(QStringLiteral("LangID"), values.LangID);
    doc.AddParam(QStringLiteral("SecurityID"), values.SecurityID);
    const QByteArray text = TISParamsXml::SaveToXML(doc);
    return values.SecurityID.isEmpty() ? text : EncryptText(text, key);
}

void TAppStateFile::Save(const TAppStateValues& values, const TCipherKey& key) const
{
    WriteFileReplacing(FPath, Content(values, key));
}

QString TAppStateFile::StoredSecurityID(const TCipherKey& key) const
{
    // Anything in the file's place counts, a dangling link too: Load refuses
    // what is not a regular file rather than taking it for no file at all.
    struct stat st {};
    if (::lstat(QFile::encodeName(FPath).constData(), &st) != 0)
        return QString();
    TSecurityIDTarget target;
    Load(target, key);
    return target.SecurityID();
}
