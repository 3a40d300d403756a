/*
 * Converts a string to bytes in the locale encoding through Qt's system encoder.
 */
#include "common/TLocalText.h"

#include <QStringEncoder>

QByteArray ToLocal8(const QString& text)
{
    QStringEncoder enc(QStringConverter::System);
    return enc.encode(text);
}
