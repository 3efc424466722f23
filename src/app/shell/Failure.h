#pragma once

#include <exception>
#include <QByteArray>
#include <QString>

/**
 * @brief A run-time failure inside one of the program's procedures.
 *
 * Carries the description shown by the error report (our own wording, the platform's message or the
 * office's exception message) and, where a rule depends on it, an error number (70 permission denied,
 * 76 path not found, 20476 selection too large, 13 type mismatch, 6 overflow).
 */
class Failure : public std::exception
{
public:
    explicit Failure(QString description, int number = 0)
        : m_description(std::move(description))
        , m_number(number)
        , m_utf8(m_description.toUtf8())
    { }

    const QString& description() const noexcept { return m_description; }
    int number() const noexcept { return m_number; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    int m_number;
    QByteArray m_utf8;
};

namespace ErrorNumber {
constexpr int TypeMismatch = 13;
constexpr int Overflow = 6;
constexpr int SubscriptOutOfRange = 9;
constexpr int PermissionDenied = 70;
constexpr int PathNotFound = 76;
constexpr int SelectionTooLarge = 20476;
constexpr int OfficeLost = 1001;
} // namespace ErrorNumber

/**
 * @brief Thrown when the main window was closed while a handler yielded to the event loop.
 *
 * It deliberately does not derive from std::exception, so no step's failure trap catches it: it unwinds
 * the abandoned handler up to its entry point, which swallows it.
 */
struct Abandoned
{
};
