/*
 * Maps each of the four set ids to two names, the one scripts store and the one given to Qt's
 * string converters, and builds decoders and encoders from the converter name. OfStored turns a
 * stored name into a set and raises on an unknown one. Encode signals a character the set cannot
 * hold by returning none, and EncodeCommand turns that into an error naming the first such
 * character. A converter Qt cannot create raises EConvertError through Unavailable.
 */
#include "common/TCharset.h"

#include "common/TErrors.h"

#include <QCoreApplication>
#include <QStringEncoder>
#include <QStringList>

namespace {

// A converter that this system cannot provide (a Qt without ICU, for one):
// said plainly instead of showing or sending nothing.
[[noreturn]] void Unavailable(const QString& name)
{
    throw EConvertError(
        QCoreApplication::translate("TCharset", "Кодировка %1 недоступна в этой системе")
            .arg(name));
}

} // namespace

QString TCharset::StoredName() const
{
    switch (FId) {
    case TId::Windows1251:
        return QStringLiteral("windows-1251");
    case TId::Koi8R:
        return QStringLiteral("KOI8-R");
    case TId::Ibm866:
        return QStringLiteral("IBM866");
    case TId::Utf8:
        // Utf8 leaves the switch, so the return after it serves both UTF-8 and any id value
        // outside the enum.
        break;
    }
    return QStringLiteral("UTF-8");
}

const char* TCharset::ConverterName() const
{
    switch (FId) {
    case TId::Windows1251:
        return "windows-1251";
    case TId::Koi8R:
        return "KOI8-R";
    case TId::Ibm866:
        return "IBM866";
    case TId::Utf8:
        break;
    }
    return "UTF-8";
}

std::optional<TCharset> TCharset::FromStoredName(const QString& name)
{
    for (const TId id : All) {
        const TCharset charset(id);
        // Compared without letter case, so a stored "koi8-r" still selects KOI8-R.
        if (charset.StoredName().compare(name, Qt::CaseInsensitive) == 0)
            return charset;
    }
    return std::nullopt;
}

TCharset TCharset::OfStored(const std::optional<QString>& stored)
{
    if (!stored)
        return TCharset();
    if (const std::optional<TCharset> charset = FromStoredName(*stored))
        return *charset;
    // Built from All, so the message lists the names in window order: "UTF-8, windows-1251,
    // KOI8-R, IBM866".
    QStringList known;
    for (const TId id : All)
        known.append(TCharset(id).StoredName());
    throw EFormatError(
        QCoreApplication::translate("TCharset", "Неизвестная кодировка \"%1\" (известны: %2)")
            .arg(*stored, known.join(QStringLiteral(", "))));
}

QStringDecoder TCharset::Decoder() const
{
    // UTF-8 uses the built-in converter enum, so only the other three sets go through a name
    // lookup that can fail.
    if (FId == TId::Utf8)
        return QStringDecoder(QStringConverter::Utf8);
    QStringDecoder decoder(ConverterName());
    if (!decoder.isValid())
        Unavailable(StoredName());
    return decoder;
}

std::optional<QByteArray> TCharset::Encode(const QString& text) const
{
    QStringEncoder encoder =
        FId == TId::Utf8 ? QStringEncoder(QStringConverter::Utf8) : QStringEncoder(ConverterName());
    if (!encoder.isValid())
        Unavailable(StoredName());
    QByteArray bytes = encoder.encode(text);
    // The encoder records an unencodable character instead of stopping, so the state is checked
    // once after the whole text.
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QByteArray TCharset::EncodeCommand(const QString& text) const
{
    if (std::optional<QByteArray> bytes = Encode(text))
        return *std::move(bytes);
    // Name the first character that does not fit.
    QString offending;
    // Each character is tried alone. A surrogate pair is tried as one unit, and a lone high
    // surrogate at the end is tried by itself. For "a😀" in KOI8-R, 'a' fits, and at i=1 the
    // two-unit "😀" fails and is named.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!Encode(character)) {
            offending = character;
            break;
        }
        // Skips the low surrogate already covered by the pair.
        i += length - 1;
    }
    // When no single character fails on its own, offending stays empty and the code printed is 0.
    const char32_t code = offending.isEmpty() ? 0 : offending.toUcs4().value(0);
    // The code point is padded to four upper-case hex digits, so é gives "00E9", while 😀 gives
    // five digits, "1F600".
    throw EConvertError(QCoreApplication::translate(
                            "TCharset", "Символ \"%1\" (U+%2) команды \"%3\" нельзя передать в "
                                        "кодировке %4")
                            .arg(offending,
                                 QStringLiteral("%1")
                                     .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                                     .toUpper(),
                                 text, StoredName()));
}
