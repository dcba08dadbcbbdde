#pragma once

#include <QJsonObject>
#include <QString>

// The --status side: asks the service that holds a program folder for its status.
namespace stationstatus {

inline constexpr int kAllInContact = 0;
inline constexpr int kNotAllInContact = 1;
inline constexpr int kNoService = 2;

// One line per instrument.
QString statusText(const QJsonObject& status);
// 0 when every instrument is in contact, else 1.
int exitCodeOf(const QJsonObject& status);

// Asks the service on `folder`; the answer, or nothing with the reason when no service answers.
bool ask(const QString& folder, QJsonObject* status, QString* why);

} // namespace stationstatus
