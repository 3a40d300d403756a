#pragma once
// Helpers of the protection tests.

#include "TFileSizeLimit.h"
#include "protect/TCipherKey.h"
#include "protect/TDigest.h"
#include "protect/TKeyDigest.h"

#include <QByteArray>
#include <QString>

// The key a password leads to: DeriveKey(MakeSecurityID(password), 16).
inline TCipherKey KeyOfPassword(const QByteArray& password)
{
    return DeriveScriptKey(MakeSecurityID(password));
}

// A small plain document as the store writes them.
inline QByteArray PlainDocument(const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\n<Main>") + body +
           QByteArrayLiteral("</Main>\n");
}
