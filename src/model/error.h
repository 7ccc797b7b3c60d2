#pragma once
// The failure the user is told about: a Bulgarian message that names what failed.

#include <QString>

#include <stdexcept>

namespace model {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace model
