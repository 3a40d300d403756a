#include "store/TProtectionStep.h"

#include "common/TErrors.h"
#include "common/TFileTransaction.h"
#include "common/TLocalText.h"
#include "protect/TDigest.h"
#include "protect/TEnvelope.h"
#include "protect/TKeyDigest.h"
#include "protect/TKeyRing.h"
#include "store/TScriptLibrary.h"
#include "store/TStoredFile.h"

#include <QCoreApplication>
#include <QSet>

namespace {

const QByteArray PlainMark = QByteArrayLiteral("<?xml");

// The plaintext of a listed envelope under the old key. Only an XML document
// is accepted: anything else means the file was written under another key,
// and rewriting it would destroy it.
QByteArray OpenEnvelope(const QString& path, const QByteArray& envelope, const TCipherKey& key)
{
    try {
        QByteArray text = DecryptText(envelope, key);
        if (!text.startsWith(PlainMark))
            throw ECipherException(QString::fromLatin1(InvalidFileFormatText));
        return text;
    } catch (const ECipherException& error) {
        if (error.Message() == QLatin1String(InvalidFileFormatText))
            throw ECipherException(
                QCoreApplication::translate("TProtectionStep", "%1: неверный формат файла")
                    .arg(path));
        throw ECipherException(QStringLiteral("%1: %2").arg(path, error.Message()));
    }
}

int CharacterCount(const QString& text)
{
    return static_cast<int>(text.toUcs4().size());
}

} // namespace

TProtectionResult RunProtectionStep(const TProtectionInput& input)
{
    TProtectionResult result;
    result.SecurityID = input.SecurityID;
    result.ScriptKey = input.ScriptKey;
    const bool wasOn = !input.SecurityID.isEmpty();

    if (input.SecurityOn) {
        if (input.Password1.isEmpty() && input.Password2.isEmpty() && wasOn)
            return result; // same password: nothing changes
        if (CharacterCount(input.Password1) < MinPasswordLength) {
            result.Refusal = TProtectionRefusal::PasswordTooShort;
            return result;
        }
        if (input.Password1 != input.Password2) {
            result.Refusal = TProtectionRefusal::PasswordsDiffer;
            return result;
        }
    }

    QString newID;
    TCipherKey newKey = input.ScriptKey;
    if (input.SecurityOn) {
        newID = MakeSecurityID(ToLocal8(input.Password1));
        newKey = DeriveScriptKey(newID);
    }

    // Read everything and prepare every new content first.
    QList<TFileWrite> replacements;
    QStringList filesLeft;
    QSet<QString> seen;
    const TScriptLibrary library(input.ScriptFolder);
    for (const QString& name : input.ScriptNames) {
        const QString path = library.ScriptPath(name); // letter case ignored
        if (seen.contains(path))
            continue;
        seen.insert(path);

        const QByteArray content = ReadWholeFile(path, false);
        const bool plain = content.startsWith(PlainMark);
        if (!plain && !wasOn) {
            filesLeft << path; // no key for it
            continue;
        }
        if (plain && !input.SecurityOn)
            continue; // stays plain, byte for byte

        const QByteArray text = plain ? content : OpenEnvelope(path, content, input.ScriptKey);
        const QByteArray newContent = input.SecurityOn ? EncryptText(text, newKey) : text;
        if (newContent != content)
            replacements.append({path, newContent});
    }

    if (input.State && (newID != input.SecurityID || !replacements.isEmpty())) {
        TAppStateValues state = *input.State;
        state.SecurityID = newID;
        // Renamed last: until the state file names the new key, a look at
        // the folder mid-way still finds the old SecurityID.
        replacements.append({input.StateFile, TAppStateFile::Content(state, input.StateKey)});
    }
    result.Incomplete = ReplaceFilesTogether(replacements, input.JournalFolder,
                                             TJournalScope{input.StateFile, input.ScriptFolder})
                            .Incomplete;

    result.SecurityID = newID;
    result.ScriptKey = newKey;
    result.FilesLeft = filesLeft;
    return result;
}

TProtectionResult ChangeProtection(TKeyRing& keys, bool securityOn, const QString& password1,
                                   const QString& password2, const QStringList& scriptNames,
                                   const TAppStateValues& state)
{
    TProtectionInput input;
    input.SecurityOn = securityOn;
    input.Password1 = password1;
    input.Password2 = password2;
    input.SecurityID = keys.SecurityID();
    input.ScriptKey = keys.ScriptKey();
    input.ScriptNames = scriptNames;
    // The state file changes with the scripts, in one transaction.
    input.State = state;
    input.StateKey = keys.StateKey();
    TProtectionResult result = RunProtectionStep(input);
    if (result.Accepted())
        keys.TakeProtection(result.SecurityID, result.ScriptKey);
    return result;
}
