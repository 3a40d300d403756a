#include "TSpinEdit.h"

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {}

namespace {

bool IsDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

QValidator::State TSpinEdit::validate(QString& input, int& pos) const
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QValidator::Intermediate;
    if (text == QLatin1String("-") && minimum() < 0)
        return QValidator::Intermediate;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (!IsDigits(negative ? text.mid(1) : text))
        return QValidator::Invalid;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (ok && v >= minimum() && v <= maximum())
        return QSpinBox::validate(input, pos);
    return QValidator::Intermediate; // out of range: fixed up on leaving
}

void TSpinEdit::fixup(QString& input) const
{
    const QString text = input.trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (!IsDigits(negative ? text.mid(1) : text))
        return; // not a number: the field returns to its last value
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // Too many digits for any integer: it is past the end in its direction.
    const qlonglong clamped =
        !ok ? (negative ? minimum() : maximum()) : std::clamp<qlonglong>(v, minimum(), maximum());
    input = QString::number(clamped);
}
