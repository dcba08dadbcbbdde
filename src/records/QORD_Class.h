#pragma once

#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "link/serialLine.h"
#include "records/lineChange.h"
#include "records/textFiles.h"
#include "updates/firmwareUpdate.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

// The record of one saved instrument: identity, line settings, logging choices and the workers
// that talk to it. Its settings live in "Settings/<name without blanks>_<serial>.txt"; every save
// and load also hands the register map and the line settings to the workers. GUI thread only.
class QORD {
public:
    QORD(const QString& name, const QString& serialNo);
    ~QORD();
    QORD(const QORD&) = delete;
    QORD& operator=(const QORD&) = delete;

    QString name;
    QString fileLbl;
    QString serialNo;
    QString model;
    QString firmwareVersion;
    QString menuIconPath;
    QString menuIconLitePath;
    QIcon menuIcon;
    QIcon menuIcon_lite;
    QString instState = QStringLiteral("disconnected");
    QString comport;
    int baudrate = 19200;
    Parity parity = Parity::None;
    StopBits stopbits = StopBits::One;
    int node = 1;
    // While a change of the line settings is unconfirmed: the set the instrument may be at
    // instead. Kept in the record file and handed to the poll worker with the rest.
    std::optional<OtherLine> otherLine;
    QString dataFilepath; // always ends in "/"
    QString dataFormat = QStringLiteral("comma delimited");
    QStringList loggingVariables = {QStringLiteral("GHI"),       QStringLiteral("DNI"),
                                    QStringLiteral("DHI"),       QStringLiteral("pyr1_temp"),
                                    QStringLiteral("pyr1_RH"),   QStringLiteral("pyr1_tiltX"),
                                    QStringLiteral("pyr1_tiltY")};
    QStringList storedVariableOptions;
    QStringList essentialMeasureList;
    RegisterMap* registerDictionary;
    std::unique_ptr<::commThread> commThread;
    std::unique_ptr<firmwareUpdateThread> updateFirmwareThread;
    // The lines of the record file whose keys the record does not know (an extension's
    // settings), in file order. They are written back after the record's own, so that a save by
    // code that knows nothing of them keeps them.
    textfile::SettingLines extensionLines;
    // What extensions keep for this record, each under its own name. Declared last, so that it
    // goes first, while the workers it may use still exist.
    std::map<QString, std::shared_ptr<void>> extensionState;

    // Blanks removed: the name as files and folders use it.
    QString fileName() const;
    QString recordFilePath() const;
    // The instrument's own folder for the backup and graph files (and the default data folder).
    QString instrumentDataFolder() const;

    LineSettings lineSettings() const;
    void setLineSettings(const LineSettings& line);

    // Writes the record file, then sets the model's lists and hands the settings to the workers.
    // Never throws: a file that cannot be written is logged and the old one stays; the workers
    // still get the settings, which the instrument already uses.
    void saveSettings();
    // Writes the record file only: the workers keep the settings they hold, as a change of the
    // line settings is saved before it goes out at the old ones. False when the file could not
    // be written (logged).
    bool saveRecordFile();
    // Reads the record file into the record and the workers. Returns false on success and true
    // on any failure (logged, and the file noted as unreadable with a copy kept beside it), in
    // which case the record and the workers are left unchanged.
    bool loadSettings();
    // The kept lines as a key map: a later line wins.
    QMap<QString, QString> extensionSettings() const;
    // The kept lines with these keys replaced by `lines`: at the place of the first of them, or
    // after the others when none is there yet.
    void replaceExtensionLines(const QStringList& keys, const textfile::SettingLines& lines);
    // The model's factory line settings, saved (after a factory reset).
    void reInit();

private:
    void writeRecordFile() const;
    void setModelLists();
    void handOverToWorkers();
    void makeIcons();
};

// A name or serial number from a settings file becomes part of a path: one holding a path
// separator or ".." would reach outside the program folder.
bool isSafeFileLabel(const QString& label);

// The per-model lists, by record name ("VQ38-Plus+" in it: the direct and diffuse model).
const QStringList& essentialMeasures(const QString& name);
const QStringList& storedVariableChoices(const QString& name);
