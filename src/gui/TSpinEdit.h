#pragma once
// An integer field with up and down buttons that lets the user type a value
// outside its range and brings it into the range when the field loses the
// focus (or Enter is pressed): 70000 becomes the maximum, 0 the minimum. An
// empty or unreadable text returns to the last value.

#include <QSpinBox>

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
