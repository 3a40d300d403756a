#pragma once
// The character set a device speaks. The output pane decodes received bytes
// with it; expected texts and commands are encoded with it before they meet
// the bytes of the connection. The log and the echo buffer keep the raw bytes.
//
// Four sets are known. A script stores its set under one of the names
// "UTF-8", "windows-1251", "KOI8-R" and "IBM866" (read without regard to
// letter case); UTF-8 is the default and is not stored.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <optional>

class TCharset {
public:
    enum class TId { Utf8, Windows1251, Koi8R, Ibm866 };
    // Every set, in the order the window offers them.
    static constexpr std::array<TId, 4> All = {TId::Utf8, TId::Windows1251, TId::Koi8R,
                                               TId::Ibm866};

    constexpr TCharset() = default;
    constexpr explicit TCharset(TId id) : FId(id) {}

    TId Id() const { return FId; }
    bool IsDefault() const { return FId == TId::Utf8; }
    bool operator==(const TCharset& other) const = default;

    // The name a script stores: "UTF-8", "windows-1251", "KOI8-R", "IBM866".
    QString StoredName() const;
    // The set stored under `name`, letter case ignored; none for other names.
    static std::optional<TCharset> FromStoredName(const QString& name);
    // The set of a script: UTF-8 when none is stored. A name that is not
    // known raises EFormatError naming it and the known ones.
    static TCharset OfStored(const std::optional<QString>& stored);

    // A decoder for received bytes. It keeps its state between calls, so a
    // UTF-8 character split between two chunks comes out whole.
    QStringDecoder Decoder() const;
    // The bytes of `text` in this set; none when the set cannot hold one of
    // its characters.
    std::optional<QByteArray> Encode(const QString& text) const;
    // The bytes of a command. A character the set cannot hold raises
    // EConvertError naming it, rather than sending something else.
    QByteArray EncodeCommand(const QString& text) const;

private:
    // The name the converter knows the set by.
    const char* ConverterName() const;

    TId FId = TId::Utf8;
};
