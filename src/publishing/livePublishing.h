#pragma once

#include <QJsonObject>
#include <QString>

class QORD;

namespace publishing {

// The record's queue: "Publishing/<record file name>.journal" in the program folder.
QString journalPath(const QORD& record);
// At start-up, after a settings change (and on the first logged sample when none runs): the
// present publisher says goodbye, a new one starts when publishing is on and sends what is
// queued as soon as it connects. The password comes from the keychain first.
void restartPublisher(QORD& record);
// One logged sample of the record, with what the checks found. Does nothing while publishing is
// off. Never throws.
void publishLoggedSample(QORD& record, const QJsonObject& findings);

} // namespace publishing
