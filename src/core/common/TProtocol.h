#pragma once
// The protocol a script reaches its device with: Telnet (the default) or SSH.
// A script stores it under the name "Telnet" or "SSH" (read without regard to
// letter case); Telnet is the default and is not stored, so a script of
// before SSH stays what it was.

#include <QString>

#include <array>
#include <optional>

class TProtocol {
public:
    enum class TId { Telnet, Ssh };
    // Every protocol, in the order the window offers them.
    static constexpr std::array<TId, 2> All = {TId::Telnet, TId::Ssh};

    constexpr TProtocol() = default;
    constexpr explicit TProtocol(TId id) : FId(id) {}

    TId Id() const { return FId; }
    bool IsDefault() const { return FId == TId::Telnet; }
    bool IsSsh() const { return FId == TId::Ssh; }
    bool operator==(const TProtocol& other) const = default;

    // The name a script stores: "Telnet" or "SSH".
    QString StoredName() const;
    // The port a device of this protocol listens on: 23 or 22.
    int DefaultPort() const;
    // The protocol stored under `name`, letter case ignored; none for others.
    static std::optional<TProtocol> FromStoredName(const QString& name);
    // The protocol of a script: Telnet when none is stored. A name that is
    // not known raises EFormatError naming it and the known ones.
    static TProtocol OfStored(const std::optional<QString>& stored);

private:
    TId FId = TId::Telnet;
};
