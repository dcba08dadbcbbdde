#pragma once

#include "publishing/publishingSettings.h"

#include <QJsonObject>
#include <QString>
#include <memory>

class QORD;

namespace publishing {

class SamplePublisher;

// What publishing keeps in each record: its broker (the password lives in the keychain, not
// here) and the publisher while publishing is on. It goes with the record, and the publisher
// says goodbye then.
// The record's broker; read from the record's kept lines the first time it is asked for.
const PublishingSettings& settingsOf(QORD& record);
// Takes `settings` for the record and puts their lines among the record's kept lines, for its
// next save; a record that never had a broker keeps the file as it was before publishing existed.
void setSettings(QORD& record, const PublishingSettings& settings);
std::unique_ptr<SamplePublisher>& publisherOf(QORD& record);
// The record's running publisher, or none; asks nothing of the record's lines.
const SamplePublisher* runningPublisher(const QORD& record);

// The record's queue: "Publishing/<record file name>.journal" in the program folder.
QString journalPath(const QORD& record);
// At start-up, after a settings change (and on the first logged sample when none runs): the
// present publisher says goodbye, a new one starts when publishing is on and sends what is
// queued as soon as it connects. The password comes from the keychain first.
void restartPublisher(QORD& record);
// One logged sample of the record, with what the checks found. Does nothing while publishing is
// off. Never throws.
void publishLoggedSample(QORD& record, const QJsonObject& findings);
// A logbook entry of the record, as the retained message of its logbook topic. Does nothing
// while publishing is off. Never throws.
void publishLogbookEntry(QORD& record, const QJsonObject& entry);

} // namespace publishing
