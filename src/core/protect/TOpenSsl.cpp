/*
 * Turns a failed OpenSSL call into ECipherException, gathering every queued OpenSSL error into one
 * message.
 */
#include "protect/TOpenSsl.h"

#include "common/TErrors.h"

#include <openssl/err.h>

void RaiseOpenSslError(const char* call)
{
    QString reason;
    char text[256];
    // Reading until ERR_get_error returns 0 collects the reasons oldest first and leaves the queue
    // empty for later calls.
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        ERR_error_string_n(code, text, sizeof text);
        if (!reason.isEmpty())
            reason += QStringLiteral("; ");
        reason += QString::fromLatin1(text);
    }
    QString message = QStringLiteral("OpenSSL %1 failed").arg(QString::fromLatin1(call));
    if (!reason.isEmpty())
        message += QStringLiteral(": ") + reason;
    throw ECipherException(message);
}
