#pragma once
// The program's errors: every failure is an exception that carries the text
// shown to the user or written to the log. One small hierarchy, so a handler
// can catch EVolmarkError and report Message() whatever went wrong.

#include <QString>
#include <exception>
#include <string>

// The text of an error: Message() of the program's own errors, what() of any
// other standard exception, a fixed text for anything else.
QString ErrorMessageOf(const std::exception_ptr& error);

class EVolmarkError : public std::exception {
public:
    explicit EVolmarkError(QString message)
        : FMessage(std::move(message)), FUtf8(FMessage.toStdString())
    {
    }
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    QString FMessage;
    std::string FUtf8;
};

// A file or folder operation failed; the message names the file and the cause.
class EInOutError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// A text could not be converted (for example "'x' is not a valid integer value").
class EConvertError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// A stored document is not well-formed or breaks the document's own rules.
class EFormatError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// A document operation was refused ("Section %s alredy exists").
class EComponentError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// An index outside a list.
class EListError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// An encrypted file could not be read ("Invalid file format").
class ECipherException : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// A command's escapes could not be decoded ("Numeric constant too large.").
class EEscapeError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// Version data could not be read from a program file.
class EFilerError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};
class EReadError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};

// A Telnet connection could not be made or used.
class ESocketError : public EVolmarkError {
    using EVolmarkError::EVolmarkError;
};
