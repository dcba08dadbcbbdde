/*
 * Builds each procedure's register writes as a list of name and value pairs; nothing is sent from
 * here. Mode changes share one three-pair list, which the end of the installation extends. That
 * end knows two mode texts and answers others with an empty list, while the end of the calibration
 * looks its text up and throws when it finds none.
 */
#include "procedures/procedureRules.h"

#include "configuration/writeLists.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"

namespace {

WriteList modeSetList(int mode)
{
    return {{QStringLiteral("new_rsb_mode"), mode},
            {QStringLiteral("set_rsb_mode"), 1},
            {QStringLiteral("update"), 1}};
}

// For mode 5 the list holds five pairs: new_rsb_mode 5, set_rsb_mode 1, update 1, work_mode 5,
// update 1.
WriteList workingModeList(int mode)
{
    WriteList list = modeSetList(mode);
    list.append({QStringLiteral("work_mode"), mode});
    list.append({QStringLiteral("update"), 1});
    return list;
}

constexpr int kModeRsb = 1;
constexpr int kModeCalibration = 3;
constexpr int kModeManual = 5;

} // namespace

WriteList installationStartWriteList()
{
    return tsbModeWriteList();
}

WriteList installationEndWriteList(const QString& preInstallationMode)
{
    if (preInstallationMode == u"RSB")
        return workingModeList(kModeRsb);
    if (preInstallationMode == u"Manual")
        return workingModeList(kModeManual);
    return {};
}

WriteList calibrationModeWriteList()
{
    return modeSetList(kModeCalibration);
}

WriteList bandPositionSaveWriteList()
{
    return {{QStringLiteral("set_cal"), 1}};
}

int rsbModeNumber(const QString& modeText)
{
    const QMap<QString, QString>& modes = rsbModeDict();
    for (auto it = modes.constBegin(); it != modes.constEnd(); ++it) {
        bool isNumber = false;
        const int number = it.key().toInt(&isNumber);
        // Keys that are not numbers are skipped; if two keys share a text, the first in QMap's
        // string order wins.
        if (isNumber && it.value() == modeText)
            return number;
    }
    throw TesselError(kind::KeyError,
                      QStringLiteral("'%1' is not a mode of rsbModeDict").arg(modeText));
}

WriteList calibrationRestoreWriteList(const QString& lastMode)
{
    return modeSetList(rsbModeNumber(lastMode));
}

WriteList factoryResetWriteList()
{
    return {{QStringLiteral("resetAll"), 1}, {QStringLiteral("update"), 1}};
}

bool motorMissing(const QString& statusFlags)
{
    return statusFlags.contains(QStringLiteral("No Motor"));
}
