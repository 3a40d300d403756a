/*
 * Holds one parameter's QVariant value and its field type. When no type has been set, the first
 * non-null value fixes it. AsString turns the value into the text the state file stores.
 */
#include "store/TISParam.h"

namespace {

TFieldType FieldTypeOf(const QVariant& value)
{
    // QString gives ftString, int gives ftInteger, qint64 gives ftLargeint; any other type gives
    // ftUnknown.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return TFieldType::ftString;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        return TFieldType::ftInteger;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return TFieldType::ftLongWord;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
        return TFieldType::ftFloat;
    default:
        return TFieldType::ftUnknown;
    }
}

} // namespace

void TISParam::SetValue(const QVariant& value)
{
    FValue = value;
    // The type is set only once. For example, SetValue(5) followed by SetValue("x") keeps
    // ftInteger.
    if (FDataType == TFieldType::ftUnknown && !IsNull())
        FDataType = FieldTypeOf(value);
}

bool TISParam::IsNull() const
{
    return !FValue.isValid() || FValue.isNull();
}

QString TISParam::AsString() const
{
    if (IsNull())
        return QString();
    // A boolean becomes "True" or "False", not the lowercase text that QVariant::toString gives.
    if (FDataType == TFieldType::ftBoolean)
        return FValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return FValue.toString();
}
