#pragma once
// One parameter of a parameter document: a name and one value. The value's
// data type is settled by the first non-empty value stored into it; later
// values keep that type. Only the boolean type changes how the value reads as
// text ("True" / "False").

#include <QString>
#include <QVariant>

enum class TFieldType {
    ftUnknown,
    ftString,
    ftInteger,  // 32-bit signed
    ftLongWord, // 32-bit unsigned
    ftBoolean,
    ftLargeint, // 64-bit integers
    ftFloat,
};

class TISParam {
public:
    explicit TISParam(QString name) : FName(std::move(name)) {}

    const QString& Name() const { return FName; }

    // The stored value; an invalid QVariant when none was ever assigned.
    const QVariant& Value() const { return FValue; }
    // Stores the value. The first value that is neither empty nor null
    // settles DataType(); a QString, an int, an unsigned int and a bool give
    // text, 32-bit signed, 32-bit unsigned and boolean.
    void SetValue(const QVariant& value);

    TFieldType DataType() const { return FDataType; }
    // True when no value was ever assigned or the value is null.
    bool IsNull() const;

    // "" when null; "True"/"False" for a boolean parameter; otherwise the
    // value as text (integers in decimal, with "-" when negative).
    QString AsString() const;

private:
    QString FName;
    QVariant FValue;
    TFieldType FDataType = TFieldType::ftUnknown;
};
