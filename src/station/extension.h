#pragma once

#include "link/QORD_Dicts.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QORD;
class QWidget;

// The seam for what the program does beside logging: quality checks, publishing and whatever
// comes next. The logging path and the screens know only this; each extension lives in its own
// folder and is added once, in src/extensions/builtInExtensions.cpp.
namespace station {

// One poll on its way to the files, as the logging path hands it on after the screen has shown
// it: every extension sees it before the files are written, and once more after them when it
// got its line (`logged`).
struct LoggedSample {
    enum class Kind {
        Good,  // the poll answered; its values are this poll's
        Stale, // it failed, and the worker still hides that: the values are the last poll's
        Lost,  // the failures are shown: contact is lost
        Other, // neither (a write under way, the first contact of a new instrument)
    };

    QORD& record;
    const ValueTable& values;
    Kind kind = Kind::Other;
    bool logged = false;         // the poll has its line in the data file
    bool loggingEnabled = false; // the data file is being written at all
    bool shown = false;          // the instrument the main screen shows
    QDateTime computerTime{};    // local, from the log clock
    // What extensions found, for the ones after them: published with the sample under its
    // keys ("quality": the test outcomes).
    QJsonObject findings{};
};

// Something Tessel did to an instrument or saw happen to it, beside its samples: told to every
// extension from where it happens (a logbook writes it down). `text` says what happened in words
// an operator reads, with the values before and after where there are any.
struct StationEvent {
    enum class Kind {
        ConfigurationWritten,
        ConfigurationWriteFailed,
        InstallationStarted,
        InstallationEnded,
        CalibrationSaved,
        FactoryReset,
        FirmwareFlashed,
        SettingsRestored,
        DataFolderChanged,
        LoggingVariablesChanged,
        ContactLost,
        ContactBack,
    };
    Kind kind;
    QString text;
    QDateTime utc = QDateTime::currentDateTimeUtc(); // when it happened
    // For a firmware flash: the version the instrument reported before it.
    QString versionBefore{};
};

// A moment worth a mark on the graph, with the words its tooltip shows.
struct TimeMark {
    QDateTime utc;
    QString text;
};

class Extension {
public:
    virtual ~Extension() = default;

    // The record's file was read (`file`: the keys the record kept for extensions, see
    // QORD::extensionLines) or a new record was made (empty). An extension that keeps keys in
    // the file puts its lines among the record's kept ones (QORD::replaceExtensionLines).
    virtual void recordLoaded(QORD& record, const QMap<QString, QString>& file)
    {
        (void)record;
        (void)file;
    }
    // A section of the instrument's settings page (its title in capitals), or none.
    virtual QString settingsTitle() const { return {}; }
    virtual QWidget* buildSettings(QORD& record, QWidget* parent)
    {
        (void)record;
        (void)parent;
        return nullptr;
    }
    // A part of the main screen: under the graph, or a line in the header. Built once; the
    // extension keeps it up to date from the samples.
    enum class ScreenPart { UnderGraph, HeaderLine };
    virtual QWidget* buildScreenPart(ScreenPart part, QWidget* parent)
    {
        (void)part;
        (void)parent;
        return nullptr;
    }
    // Every poll the screen showed, before any file is written. Failures recorded at the full
    // level here count with the files' failures of the poll.
    virtual void polled(LoggedSample& sample) { (void)sample; }
    // A sample with its line in the data file, right after the files: in the order the
    // extensions were added.
    virtual void sampleLogged(const LoggedSample& sample) { (void)sample; }
    // What a program without a screen reports of the record on request (today's shares, a
    // queue's length), under keys of the extension's own; none by default.
    virtual QJsonObject statusFields(const QORD& record) const
    {
        (void)record;
        return {};
    }
    // The record's instrument was removed from the program.
    virtual void recordRemoved(QORD& record) { (void)record; }
    // Something happened to the record's instrument (see StationEvent).
    virtual void event(QORD& record, const StationEvent& event)
    {
        (void)record;
        (void)event;
    }
    // The moments from `fromUtc` to `toUtc` that the record's graph marks.
    virtual QList<TimeMark> timeMarks(const QORD& record, const QDateTime& fromUtc,
                                      const QDateTime& toUtc)
    {
        (void)record;
        (void)fromUtc;
        (void)toUtc;
        return {};
    }
};

using Extensions = std::vector<std::unique_ptr<Extension>>;
using ExtensionFactory = std::function<std::unique_ptr<Extension>()>;

// Adds a kind of extension, once per program (src/extensions/builtInExtensions.cpp). Each window or
// service makes its own set of them, so that one started again starts afresh.
void addExtension(ExtensionFactory factory);
// One of each kind added, in the order they were added; the logging path calls them in it.
Extensions makeExtensions();

// Tells every extension; one that fails is recorded at the full level, the others still hear.
void tell(const Extensions& extensions, QORD& record, const StationEvent& event);
// Every extension's marks of the record in that time, oldest first.
QList<TimeMark> timeMarks(const Extensions& extensions, const QORD& record,
                          const QDateTime& fromUtc, const QDateTime& toUtc);

} // namespace station
