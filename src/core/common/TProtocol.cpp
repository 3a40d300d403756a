/*
 * Maps each protocol to its stored name and default port, and reads a stored name back. An unknown
 * name raises EFormatError that lists the known names.
 */
#include "common/TProtocol.h"

#include "common/TErrors.h"

#include <QCoreApplication>
#include <QStringList>

QString TProtocol::StoredName() const
{
    return FId == TId::Ssh ? QStringLiteral("SSH") : QStringLiteral("Telnet");
}

int TProtocol::DefaultPort() const
{
    return FId == TId::Ssh ? 22 : 23;
}

std::optional<TProtocol> TProtocol::FromStoredName(const QString& name)
{
    for (const TId id : All) {
        const TProtocol protocol(id);
        // Compared with the StoredName of each protocol in All, so a name is known exactly when
        // some listed protocol gives it.
        if (protocol.StoredName().compare(name, Qt::CaseInsensitive) == 0)
            return protocol;
    }
    return std::nullopt;
}

TProtocol TProtocol::OfStored(const std::optional<QString>& stored)
{
    if (!stored)
        return TProtocol();
    if (const std::optional<TProtocol> protocol = FromStoredName(*stored))
        return *protocol;
    // The names come in the order of All, joined as "Telnet, SSH".
    QStringList known;
    for (const TId id : All)
        known.append(TProtocol(id).StoredName());
    throw EFormatError(
        QCoreApplication::translate("TProtocol", "Неизвестный протокол \"%1\" (известны: %2)")
            .arg(*stored, known.join(QStringLiteral(", "))));
}
