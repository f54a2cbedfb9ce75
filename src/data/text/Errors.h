#pragma once
// The project's exception classes and the error chain.
//
// Every failure the system raises on purpose is an `Exception` (or a subclass) carrying a French
// message. `RaiseError` builds a new error from the one being handled, keeping its lines and a
// "Func: " / "Class: " trail of the routines it went through.

#include <QString>
#include <QByteArray>
#include <QList>
#include <exception>

class QObject;

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure reported by the database server or the driver; Message() is the server's own text.
// Codes() are the server's error numbers when it gave some (MySQL: its error number; Firebird:
// the codes of its status vector, in their order), none for a failure of the driver or the
// connection itself.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(QString message, QList<qint64> codes = {})
        : Exception(std::move(message)), m_codes(std::move(codes))
    {
    }
    const QList<qint64>& Codes() const noexcept { return m_codes; }

private:
    QList<qint64> m_codes;
};

// A value that cannot be converted (a Null read as an integer, a text that is not a number).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Registry reader failures.
class EGRegException : public Exception {
public:
    using Exception::Exception;
};

// The message of the exception being handled, or an empty text outside a handler.
// Works for our own classes, std::exception and anything else ("Erreur inconnue").
QString CurrentErrorMessage();

// Raises a new Exception whose text is `message`, the lines of the error being handled (if any)
// without its "Func:" and "Class:" lines, then "Func: " with the routines gathered so far plus
// `place`, then "Class: " with the classes gathered so far plus the class of `object`.
[[noreturn]] void RaiseError(const QString& message, const QString& place = QString(),
                             const QObject* object = nullptr);

// The text RaiseError would raise, for a handled error text `handled` (may be empty).
QString BuildRaisedErrorText(const QString& message, const QString& place,
                             const QString& className, const QString& handled);
