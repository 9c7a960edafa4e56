#pragma once

#include <QValidator>

// The number boxes take digits and "-" only, anywhere and in any number; an empty box is
// allowed. As a validator it also filters pasted and dropped text, which a key filter misses,
// while leaving editing keys alone.
class NumericBoxValidator : public QValidator {
    Q_OBJECT
public:
    explicit NumericBoxValidator(QObject* parent = nullptr) : QValidator(parent) {}

    State validate(QString& input, int& pos) const override;
};
