#include "protect/TPasswordCheck.h"

#include "common/TLocalText.h"
#include "protect/TDigest.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace {

// The text's Windows-1251 bytes, or nothing when a character has none. The
// bytes are decoded again and compared, so a substitute written for a missing
// character is never taken for the character itself.
std::optional<QByteArray> Windows1251Bytes(const QString& text)
{
    QStringEncoder encode("windows-1251");
    QStringDecoder decode("windows-1251");
    if (!encode.isValid() || !decode.isValid())
        return std::nullopt;
    const QByteArray bytes = encode.encode(text);
    if (encode.hasError())
        return std::nullopt;
    const QString back = decode.decode(bytes);
    if (decode.hasError() || back != text)
        return std::nullopt;
    return bytes;
}

} // namespace

bool PasswordMatches(const QString& password, const QString& securityID)
{
    if (MakeSecurityID(ToLocal8(password)) == securityID)
        return true;
    const std::optional<QByteArray> earlier = Windows1251Bytes(password);
    return earlier && MakeSecurityID(*earlier) == securityID;
}
