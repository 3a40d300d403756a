#pragma once
// The look of a password edit: an asterisk for each character typed.

#include <QProxyStyle>

class TPasswordStyle : public QProxyStyle {
    Q_OBJECT
public:
    // One shared instance, owned by the application object.
    static TPasswordStyle* Instance();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};
