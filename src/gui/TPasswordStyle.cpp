/*
 * A shared proxy style that shows an asterisk for password characters and leaves every other hint
 * to the base style.
 */
#include "TPasswordStyle.h"

#include <QCoreApplication>
#include <QPointer>

TPasswordStyle* TPasswordStyle::Instance()
{
    // QPointer turns null when the parent application deletes the instance, so the next call makes
    // a new one.
    static QPointer<TPasswordStyle> instance;
    if (!instance) {
        instance = new TPasswordStyle;
        instance->setParent(QCoreApplication::instance());
    }
    return instance;
}

int TPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
