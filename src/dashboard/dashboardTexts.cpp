#include "dashboard/dashboardTexts.h"

#include "errors/errorLog.h"
#include "station/dataFiles.h"
#include "station/stationPipeline.h"

#include <cmath>

namespace {

// The field of the system status takes about this many characters; longer flag lists go to the
// info popup.
constexpr qsizetype kStatusFieldChars = 20;
// Encoder counts per turn of the band.
constexpr double kCountsPerTurn = 1024.0;
// A band position of zero counts from calibration points the band this far round.
constexpr double kAngleAtCalibration = 180.0;
// Polls that keep "Updating..." in the mode display after a mode change, so that the instrument
// has applied the new mode before its reading is shown.
constexpr int kModeUpdatingPolls = 2;
// Polls that keep "Updating..." in the time-stamp cell after manual GPS was started.
constexpr int kManualGpsTransitionPolls = 2;
// Polls for which a setting read back after its change stays "Updating...".
constexpr int kEditingSkippedPolls = 1;

const QString kVQ27Sensor = QStringLiteral("VQ-27S/SR");
const QString kVQ27MSensor = QStringLiteral("VQ-27M");

double numberOf(const QString& text, const QString& what)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw TesselError(kind::ValueError,
                          QStringLiteral("%1 is not a number: '%2'").arg(what, text));
    return v;
}

// Takes integer texts and nothing else: "7.0", which wholeNumber() in writeLists.cpp accepts,
// throws here.
qint64 wholeNumberOf(const QString& text, const QString& what)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw TesselError(kind::ValueError,
                          QStringLiteral("%1 is not a whole number: '%2'").arg(what, text));
    return v;
}

QString twoDigits(const QString& part)
{
    return part.size() == 1 ? QStringLiteral("0") + part : part;
}

// Gives nothing instead of indexOf()'s -1, so a text the list lacks cannot be taken for an index.
std::optional<int> positionIn(const QStringList& texts, const QString& text)
{
    const qsizetype at = texts.indexOf(text);
    if (at < 0)
        return std::nullopt;
    return int(at);
}

// A node address as the position in a list of 1, 2, 3, ...; nothing for "N/A" or an address
// below 1, which no list holds.
std::optional<int> nodePosition(const QString& value, const QString& what)
{
    if (value == kNA)
        return std::nullopt;
    const qint64 node = wholeNumberOf(value, what);
    if (node < 1)
        return std::nullopt;
    // Lists count from 0 and addresses from 1: address 1 is position 0.
    return int(node - 1);
}

} // namespace

// Each code but "2", kNA included, gives the first type, so the callers settle whether a sensor is
// connected before asking.
QString sensorTypeText(const QString& code)
{
    return code == QStringLiteral("2") ? kVQ27MSensor : kVQ27Sensor;
}

QString baudRateText(const QString& value)
{
    if (value == kNA)
        return kNA;
    const qint64 baud = wholeNumberOf(value, QStringLiteral("baudrate"));
    // Undoes the division by ten that baudRateRegisterValue() makes for 115200. Other register
    // values, such as 19200, are shown as read.
    if (baud == 11520)
        return QStringLiteral("115200");
    return wholeNumberText(baud);
}

QString parityText(const QString& parityStopbits)
{
    return paritySBText(parityStopbits).first;
}

QString stopBitsText(const QString& parityStopbits)
{
    return paritySBText(parityStopbits).second;
}

QString latLongText(const QString& latitude, const QString& longitude)
{
    return latitude + QStringLiteral(", ") + longitude;
}

QString timeLocationText(const QString& timeStamp, const QString& latLong)
{
    return timeStamp + QStringLiteral("      ") + latLong;
}

StatusFlagsDisplay statusFlagsDisplay(const QString& flagsText)
{
    if (flagsText == QStringLiteral("No Flags"))
        return {flagsText, false, false};
    // A text of 19 characters is shown itself; from 20 on, the field says "error flags" and the
    // info button appears.
    if (flagsText.size() < kStatusFieldChars)
        return {flagsText, true, false};
    return {QStringLiteral("error flags"), true, true};
}

// Blank parts are dropped: "No GPS, ,No Motor" gives two flags, and an empty text gives an empty
// list.
QStringList statusFlagsList(const QString& flagsText)
{
    QStringList flags;
    for (const QString& part : flagsText.split(u','))
        if (!part.trimmed().isEmpty())
            flags.append(part.trimmed());
    return flags;
}

// Demo takes precedence over custom GPS, and neither is added to a mode other than RSB or TSB.
// With an offset of 7, a demo run in RSB reads "RSB Demo    Offset: 7"; under custom GPS the
// offset is left out.
QString modeText(const QString& mode, bool demoMode, bool manualGpsMode, const QString& bandOffset)
{
    const bool band = mode == QStringLiteral("RSB") || mode == QStringLiteral("TSB");
    QString text = mode;
    if (demoMode && band)
        text = mode + QStringLiteral(" Demo");
    else if (manualGpsMode && band)
        text = mode + QStringLiteral(" Custom GPS");
    if (text.contains(QStringLiteral("RSB")) && !text.contains(QStringLiteral("Custom GPS")))
        text += QStringLiteral("    Offset: ") + bandOffset;
    return text;
}

// A calibration value of 100 and an encoder value of 356 differ by -256 counts, a quarter turn
// back: -90 + 180 shows "90". With 0 and 768 the sum is -270 + 180 = -90, which is brought round
// to "270".
QString bandAngleText(const QString& mode, const QString& calibration, const QString& encoder)
{
    // Tested before numberOf(), which would throw on kNA.
    if (mode == QStringLiteral("Insufficient Sats") || calibration == kNA || encoder == kNA)
        return kNA;
    const double counts = numberOf(calibration, QStringLiteral("calibrationValue")) -
                          numberOf(encoder, QStringLiteral("rsb_enc"));
    double angle = counts / (kCountsPerTurn / 360.0) + kAngleAtCalibration;
    // Counts a whole turn or more apart still name one band position.
    angle = std::fmod(angle, 360.0);
    // std::fmod keeps the sign of its first argument, so a negative angle needs a turn added.
    if (angle < 0)
        angle += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360, which is the same position as
    // 0.
    if (angle == 360.0)
        angle = 0.0;
    // The default rounding mode sends a tie to the even degree.
    return wholeNumberText(qint64(std::nearbyint(angle)));
}

QString manualGpsTimeText(const QString& hour, const QString& minute)
{
    if (hour == kNA || minute == kNA)
        return kNA;
    // An hour of "9" and a minute of "5" are shown as "09:05".
    return twoDigits(hour) + u':' + twoDigits(minute);
}

QString manualGpsDateText(const QString& month, const QString& day, const QString& year)
{
    if (month == kNA || day == kNA || year == kNA)
        return kNA;
    return month + u'/' + day + u'/' + year;
}

QString manualGpsCoordinateText(const QString& hundredths)
{
    if (hundredths == kNA)
        return kNA;
    // The reverse of hundredthsOfDegree(): a register value of 4512 is shown as 45.12 degrees.
    return doubleText(
        roundToHundredths(numberOf(hundredths, QStringLiteral("manual GPS position")) / 100.0));
}

bool pyranometerConnected(const QString& model, const QString& temperature)
{
    if (temperature == kNA)
        return false;
    // For this model a temperature of exactly 0 means that no sensor answers; for the others,
    // having a temperature at all is enough.
    if (isVQ38(model))
        return numberOf(temperature, QStringLiteral("pyranometer temperature")) != 0.0;
    return true;
}

PollTimes pollTimes(const QString& timeStamp, int utcOffsetSecs)
{
    const QString utc = utcTimeOf(timeStamp);
    // The local time is worked out from the UTC text, so without a usable time stamp both are kNA.
    return {utc, utc == kNA ? kNA : localTimeOf(utc, utcOffsetSecs)};
}

// Buttons not set here keep the state that a new PageButtonStates has, so this does not switch off
// the whole page.
PageButtonStates disabledButtons(const QString& model)
{
    PageButtonStates s;
    s.beginFUpdate = s.GHI_Node = s.pyr2_Node = s.beginReset = false;
    if (!isVQ38(model))
        s.beginMode = s.beginManualGPS = s.beginCalibration = s.beginInstall = false;
    return s;
}

// Starts from a fresh PageButtonStates, and a button that no rule below assigns is left undecided.
// That matters for beginManualGPS, which GoodPoll::connected() may still fill in.
PageButtonStates enabledButtons(const ButtonInputs& in)
{
    PageButtonStates s;
    s.beginFUpdate = in.firmwareFileExists;
    s.removeInstrument = s.editCommSetting = s.GHI_Node = s.pyr2_Node = s.beginReset = true;
    if (isVQ38(in.model))
        return s;
    // A bad field blocks the button just while its own mode is ticked: a bad offset does not stop
    // TSB or Manual.
    const bool badManualAngle = in.checkedMode == QStringLiteral("Manual") && !in.manualAngleValid;
    const bool badOffset = in.checkedMode == QStringLiteral("RSB") && !in.offsetAngleValid;
    s.beginMode = !(badManualAngle || badOffset);
    // A demonstration run takes no custom time or position.
    if (in.demoMode)
        s.beginManualGPS = false;
    else if (!in.dateInputError && !in.timeInputError && !in.latitudeError && !in.longitudeError)
        s.beginManualGPS = true;
    s.beginCalibration = true;
    // With "No GPS" among the flags the install button is left unassigned here, not set to false;
    // statusFlags() sets installEnabled apart from this.
    if (!in.statusFlags.contains(QStringLiteral("No GPS")))
        s.beginInstall = true;
    return s;
}

// Nothing comes back for a key that got no text in this poll, which is not the same as an empty
// text: the caller can then keep what it has.
std::optional<QString> DashboardView::keyText(const QString& key, bool firstWidget) const
{
    for (const KeyText& k : keyTexts)
        if (k.key == key)
            return firstWidget ? k.first : k.others;
    return std::nullopt;
}

// The order of the tests counts: while a new instrument is awaited and has not given its firmware
// version, a failed poll still reads as connecting. A pending write also takes the lost branch,
// since its poll has no readings to show.
DashboardView::Branch pollBranch(const DashboardState& state, const ValueTable& values,
                                 bool errorFlag, bool writePending)
{
    if (state.addingCheckpoint == QStringLiteral("listen") &&
        values.value(QStringLiteral("firmwareVersion"), kNA) == kNA)
        return DashboardView::Branch::Connecting;
    if (errorFlag || writePending)
        return DashboardView::Branch::Lost;
    return DashboardView::Branch::Good;
}

namespace {

// One good poll, key by key in the dictionary's order, as the rules that read STATUS_FLAGS and
// mode see the values of earlier keys of this poll and of later keys of the previous one.
class GoodPoll {
public:
    GoodPoll(ValueTable& values, const DashboardInput& in, DashboardState& state,
             DashboardView& view)
        : values_(values), in_(in), s_(state), view_(view), shadowBand_(!isVQ38(in.model)),
          checkedMode_(in.buttons.checkedMode)
    {
    }

    // The steps depend on this order. The key loop sets the mode and flags in the state and adds
    // the "timeStamp" entry that manualGpsControls() alters; connected() comes last because it
    // uses the mode that manualGpsControls() may have ticked.
    void run()
    {
        // A listening checkpoint gets this far once the firmware version is there, as pollBranch()
        // sends it to Connecting before that.
        if (s_.addingCheckpoint == QStringLiteral("listen"))
            s_.addingCheckpoint.clear();
        for (const QString& key : in_.keys) {
            const std::optional<QString> text = textFor(key);
            // A key without a text gets no entry, so "Updating..." can stay on the screen.
            if (text)
                view_.keyTexts.append({key, *text, *text});
        }
        syncChoiceLists();
        if (shadowBand_)
            manualGpsControls();
        logging();
        connected();
    }

private:
    // A name missing from the table reads as kNA, the same as a value the instrument did not give.
    QString v(const QString& name) const { return values_.value(name, kNA); }
    QString v(const char* name) const { return v(QString::fromLatin1(name)); }

    // Besides returning the key's text, several cases set other parts of the view or the state. No
    // value means that the widget is to be left alone.
    std::optional<QString> textFor(const QString& key)
    {
        if (key == u"firmwareVersion") {
            view_.firmwareVersionText = v(key);
            return v(key);
        }
        if (key == u"latLong") {
            const QString text = latLongText(v("latitude"), v("longitude"));
            if (shadowBand_) {
                // A time cell still at "Updating..." makes the manual GPS button available again,
                // unless modeDisplay() finds a demo run at a later key.
                if (in_.currentTimeLocation == dashtext::kUpdating)
                    manualGpsEnabled_ = true;
                view_.currentTimeLocation = timeLocationText(v("timeStamp"), text);
            }
            return text;
        }
        if (key == u"NODE_ID" || key == u"baudrate" || key == u"parity" || key == u"stopbits")
            return lineSetting(key);
        if (key == u"STATUS_FLAGS")
            return statusFlags();
        // Without a motor the value is hidden on the screen alone; the table keeps it.
        if (key == u"calibrationValue")
            return s_.STATUS_FLAGS.contains(QStringLiteral("No Motor")) ? kNA : v(key);
        if (key == u"pyr1_sensor") {
            const bool connected = pyranometerConnected(in_.model, v("pyr1_temp"));
            view_.ghiConnectionStatus = connected ? dashtext::kConnected : dashtext::kDisconnected;
            return connected ? sensorTypeText(v(key)) : kNA;
        }
        if (key == u"pyr2_sensor")
            return shadowBand_ ? shadowBandPyr2() : sensorSystemPyr2();
        // The node address is exempt because it is a setting that can be shown with no sensor
        // answering.
        if (key.startsWith(QStringLiteral("pyr2_")) && key != u"pyr2_node_addr")
            return shadowBand_ && v("pyr2_sensor") == QStringLiteral("0") ? kNA : v(key);
        // The flag is cleared in manualGpsControls(), after the key loop, so these cells show the
        // instrument's values from the next poll on.
        if (key == u"manGPS_time")
            return s_.startingManualGPS ? dashtext::kUpdating
                                        : manualGpsTimeText(v("manGPSHour"), v("manGPSMinute"));
        if (key == u"manGPS_date")
            return s_.startingManualGPS
                       ? dashtext::kUpdating
                       : manualGpsDateText(v("manGPSMonth"), v("manGPSDay"), v("manGPSYear"));
        if (key == u"manGPS_lat" || key == u"manGPS_long")
            return s_.startingManualGPS ? dashtext::kUpdating : manualGpsCoordinateText(v(key));
        if (key == u"mode")
            return modeDisplay();
        if (key == u"GHI" || key == u"DHI" || key == u"DNI") {
            // With the band parked at a manual angle the instrument measures no irradiance. The
            // direct and diffuse model has no band: a mode left from a shadow-band instrument
            // removed earlier must not blank its readings.
            if (shadowBand_ && s_.mode == QStringLiteral("Manual")) {
                // Written to the table as well as the screen, so whoever reads the values after
                // this poll finds no irradiance either.
                values_.insert(key, kNA);
                return kNA;
            }
            return v(key);
        }
        return v(key);
    }

    std::optional<QString> lineSetting(const QString& key)
    {
        // The poll right after a change may still read the old value: keep "Updating..." once.
        if (s_.editingFlagsDict.value(key)) {
            // With kEditingSkippedPolls at 1, the first poll counts to 1, clears the flag and
            // still returns nothing; the second shows the value. A key not yet in the map starts
            // at 0.
            int& count = s_.editingTimersDict[key];
            ++count;
            if (count >= kEditingSkippedPolls) {
                count = 0;
                s_.editingFlagsDict[key] = false;
            }
            return std::nullopt;
        }
        view_.restoreCursor = true;
        if (key == u"baudrate")
            return baudRateText(v(key));
        // Parity and stop bits have no value of their own in the poll: both are taken from the
        // shared parityStopbits code.
        if (key == u"parity")
            return parityText(v("parityStopbits"));
        if (key == u"stopbits")
            return stopBitsText(v("parityStopbits"));
        return v(key);
    }

    QString statusFlags()
    {
        // Kept in the state because textFor() and connected() look for "No Motor" and "No GPS" in
        // it. Keys ahead of STATUS_FLAGS see the text of the previous poll.
        s_.STATUS_FLAGS = statusFlagText(v("STATUS_FLAGS"));
        const StatusFlagsDisplay display = statusFlagsDisplay(s_.STATUS_FLAGS);
        view_.sysStatusErrorLook = display.errorLook;
        view_.sysStatusInfoShown = display.infoButtonShown;
        // The calibration guide needs the motor; until one answers, the button keeps its
        // placeholder text and wiring.
        if (!s_.STATUS_FLAGS.contains(QStringLiteral("No Motor")) &&
            in_.calibrationButtonText == QStringLiteral(" BEGIN "))
            view_.calibrationButtonToGuide = true;
        view_.installEnabled = !s_.STATUS_FLAGS.contains(QStringLiteral("No GPS"));
        return display.text;
    }

    std::optional<QString> shadowBandPyr2()
    {
        // The poll that acknowledges a change of the enable box keeps "Updating..." and the
        // widgets as they are; the next one shows the instrument's answer.
        if (in_.pyr2Status == dashtext::kUpdating && s_.updatePyr2StatFlag) {
            // The flag works once: clearing it here lets the next poll through even though the
            // cell still says "Updating...".
            s_.updatePyr2StatFlag = false;
            return std::nullopt;
        }
        if (v("PYR2_ENABLED") == QStringLiteral("0")) {
            view_.pyr2ConnectionStatus = dashtext::kDeactivated;
            setPyr2Box(false);
            return kNA;
        }
        setPyr2Box(true);
        const QString temp = v("pyr2_temp");
        const QString humidity = v("pyr2_RH");
        // kNA is tested first because numberOf() would throw on it. A temperature of 0 alone is a
        // real reading; it takes zero humidity as well to call the sensor silent.
        const bool silent = v("pyr2_sensor") == QStringLiteral("0") || temp == kNA ||
                            humidity == kNA ||
                            (numberOf(temp, QStringLiteral("pyr2_temp")) == 0.0 &&
                             numberOf(humidity, QStringLiteral("pyr2_RH")) == 0.0);
        if (silent) {
            view_.pyr2ConnectionStatus = dashtext::kDisconnected;
            return kNA;
        }
        view_.pyr2ConnectionStatus = dashtext::kConnected;
        return sensorTypeText(v("pyr2_sensor"));
    }

    // Has no enable box to follow and no humidity to judge by: the temperature alone decides.
    QString sensorSystemPyr2()
    {
        if (!pyranometerConnected(in_.model, v("pyr2_temp"))) {
            view_.pyr2ConnectionStatus = dashtext::kDisconnected;
            return kNA;
        }
        view_.pyr2ConnectionStatus = dashtext::kConnected;
        return sensorTypeText(v("pyr2_sensor"));
    }

    // The box follows the instrument; changingPyr2Check tells the box's handler that this
    // change is not the user's.
    void setPyr2Box(bool checked)
    {
        // A change already decided in this poll counts before the box's present state, so a
        // repeated call does not ask for the same change twice.
        const bool now = view_.pyr2EnabledChecked.value_or(in_.pyr2EnabledChecked);
        if (now == checked)
            return;
        // Set just when the box is going to change, so that the flag is not raised for a change
        // that does not come.
        s_.changingPyr2Check = true;
        view_.pyr2EnabledChecked = checked;
    }

    QString modeDisplay()
    {
        if (!shadowBand_)
            return QStringLiteral("DNI");
        // The count runs 0, 1 for two polls of "Updating..."; at the third it is 2, is reset
        // below, and the new mode is shown. During the wait the state keeps the mode, demo and
        // manual GPS values of the last poll shown.
        if (in_.currentMode == dashtext::kUpdating && s_.modeUpdatingCount < kModeUpdatingPolls) {
            ++s_.modeUpdatingCount;
            return dashtext::kUpdating;
        }
        if (s_.modeUpdatingCount >= kModeUpdatingPolls)
            s_.modeUpdatingCount = 0;
        s_.demoMode = v("demo_mode") == QStringLiteral("1");
        s_.manualGPSMode = v("Manual_GPS_mode") == QStringLiteral("1");
        s_.mode = rsbModeText(v("mode"));
        // Takes back what the latLong case may have allowed, as a demo run accepts no custom time
        // or place.
        if (s_.demoMode)
            manualGpsEnabled_ = false;
        const QString text = modeText(s_.mode, s_.demoMode, s_.manualGPSMode, v("bandOffset"));
        // Asks the finished text, so "RSB Demo" and "RSB Custom GPS" also show the offset; the
        // other modes show the angle worked out from the encoder.
        if (text.contains(QStringLiteral("RSB"))) {
            view_.currentAngleCaption = QStringLiteral("Current Offset:");
            view_.currentAngleText = v("bandOffset");
        } else {
            view_.currentAngleCaption = QStringLiteral("Current Band Angle:");
            view_.currentAngleText = bandAngleText(s_.mode, v("calibrationValue"), v("rsb_enc"));
        }
        return text;
    }

    void syncChoiceLists()
    {
        // While the user is editing, the lists are left as they are, so a poll does not overwrite
        // a choice not yet sent. The two node lists have flags of their own.
        if (!in_.editingCommsFlag) {
            const QString baud = v("baudrate");
            // With kNA the index stays empty and the list keeps its selection; calling
            // positionIn() would search for kNA as if it were a rate.
            if (baud != kNA)
                view_.baudIndex = positionIn(in_.baudTexts, baudRateText(baud));
            const QString code = v("parityStopbits");
            if (code != kNA) {
                view_.parityIndex = positionIn(in_.parityTexts, parityText(code));
                view_.stopBitsIndex = positionIn(in_.stopBitTexts, stopBitsText(code));
            }
            view_.nodeIndex = nodePosition(v("NODE_ID"), QStringLiteral("NODE_ID"));
        }
        if (!in_.editingGHINodeFlag)
            view_.ghiNodeIndex =
                nodePosition(v("pyr1_node_addr"), QStringLiteral("pyr1_node_addr"));
        if (!in_.editingEXTNodeFlag)
            view_.pyr2NodeIndex =
                nodePosition(v("pyr2_node_addr"), QStringLiteral("pyr2_node_addr"));
    }

    void manualGpsControls()
    {
        // The button follows the instrument, not the click: it turns to STOP once the instrument
        // itself reports manual GPS mode while the button still offers SET.
        if (!s_.demoMode && s_.manualGPSMode &&
            in_.manualGpsButtonText.contains(QStringLiteral("SET"))) {
            // The threshold is 1, so the change is made at the same poll that first sees the mode;
            // a higher threshold would delay it by that many polls.
            ++s_.changeManualToStopCount;
            if (s_.changeManualToStopCount >= 1) {
                view_.manualGpsButton = DashboardView::ManualGpsButton::ToStop;
                s_.changeManualToStopCount = 0;
            }
        }
        if (!s_.manualGPSMode && in_.manualGpsButtonText == QStringLiteral("STOP"))
            view_.manualGpsButton = DashboardView::ManualGpsButton::ToStart;

        // The instrument's mode is ticked just when no mode is ticked, so a choice the user is
        // making is not replaced.
        if (checkedMode_.isEmpty() &&
            (s_.mode == QStringLiteral("RSB") || s_.mode == QStringLiteral("TSB") ||
             s_.mode == QStringLiteral("Manual"))) {
            view_.checkMode = s_.mode;
            // connected() works from this copy, so the SET button is judged by the newly ticked
            // mode in this same poll.
            checkedMode_ = s_.mode;
        }

        QString cell = v("timeStamp");
        if (s_.manualGPSMode && s_.startingManualGPS) {
            cell = dashtext::kUpdating;
            // Counting starts once the instrument reports manual GPS mode. The first two of those
            // polls show "Updating...", the second also ends the transition, and the third shows
            // the time stamp.
            if (++s_.manualGPSTransitionTimer >= kManualGpsTransitionPolls) {
                s_.manualGPSTransitionTimer = 0;
                s_.startingManualGPS = false;
            }
        }
        // Changes the text for the other widgets alone; the first widget keeps the stamp as it was
        // read.
        for (DashboardView::KeyText& k : view_.keyTexts)
            if (k.key == u"timeStamp")
                k.others = cell;
    }

    void logging()
    {
        const QString stamp = v("timeStamp");
        if (!station::writesFileLine(in_.loggingTick, stamp, in_.pollFailed))
            return;
        view_.logPoll = true;
        const PollTimes times = pollTimes(stamp, in_.utcOffsetSecs);
        const QTime graphTime = QTime::fromString(in_.graphTimeLocal ? times.local : times.utc,
                                                  QStringLiteral("HH:mm:ss"));
        if (graphTime.isValid())
            view_.lastMeasTime = graphTime;
    }

    void connected()
    {
        view_.statusDot = dashtext::kConnectedDot;
        // True at the first good poll after a spell without contact, when another firmware may be
        // running. If this poll gave no version text, the one known for the instrument is checked.
        if (in_.commStatus != dashtext::kConnected)
            view_.firmwareChecks.append(
                view_.keyText(QStringLiteral("firmwareVersion")).value_or(in_.instrumentFirmware));
        view_.commStatus = dashtext::kConnected;

        // A copy of the window's inputs, with the fields that this poll knows better replaced. The
        // demo flag is masked by shadowBand_, as modeDisplay() does not refresh it for the other
        // model and an old value could remain.
        ButtonInputs buttons = in_.buttons;
        buttons.model = in_.model;
        buttons.statusFlags = s_.STATUS_FLAGS;
        buttons.checkedMode = checkedMode_;
        buttons.demoMode = shadowBand_ && s_.demoMode;
        view_.buttons = enabledButtons(buttons);
        // This asks whether the button is undecided, not whether it is off: a false from
        // enabledButtons() is a value and stands. manualGpsEnabled_ may be empty too, and the
        // button then stays undecided.
        if (shadowBand_ && !view_.buttons.beginManualGPS)
            view_.buttons.beginManualGPS = manualGpsEnabled_;

        // The update's status text is cleared and the version checked again, which can put a
        // second entry in firmwareChecks in the same poll.
        if (in_.updatesStatus.contains(QStringLiteral("Power")) ||
            in_.updatesStatus.contains(QStringLiteral("Complete"))) {
            view_.clearUpdatesStatus = true;
            view_.firmwareChecks.append(
                view_.firmwareVersionText.value_or(in_.firmwareVersionText));
        }
    }

    ValueTable& values_;
    const DashboardInput& in_;
    DashboardState& s_;
    DashboardView& view_;
    const bool shadowBand_;
    // Begins as the mode ticked on the page and may be filled in by manualGpsControls().
    QString checkedMode_;
    // Empty until a rule of this poll decides: latLong can set it true and a demo run false.
    std::optional<bool> manualGpsEnabled_;
};

} // namespace

station::LoggedSample::Kind sampleKindOf(DashboardView::Branch branch, bool pollFailed)
{
    switch (branch) {
    case DashboardView::Branch::Good:
        return pollFailed ? station::LoggedSample::Kind::Stale : station::LoggedSample::Kind::Good;
    case DashboardView::Branch::Lost:
        return station::LoggedSample::Kind::Lost;
    case DashboardView::Branch::Connecting:
        break;
    }
    return station::LoggedSample::Kind::Other;
}

// `values` and `state` are changed as well as read, so a second call with the same poll would move
// the "Updating..." counters on again.
DashboardView dashboardView(ValueTable& values, const DashboardInput& in, DashboardState& state)
{
    DashboardView view;
    view.portText = in.port;
    view.branch = pollBranch(state, values, in.errorFlag, in.writePending);
    switch (view.branch) {
    case DashboardView::Branch::Connecting:
        view.measurementLabel = dashtext::kConnecting;
        view.commStatus = dashtext::kConnecting;
        break;
    case DashboardView::Branch::Lost:
        // A pending write without an error comes through this branch too; the dot, the contact
        // text and the buttons then stay as they are, and just the readings are blanked.
        if (in.errorFlag) {
            view.statusDot = dashtext::kDisconnectedDot;
            view.commStatus = dashtext::kDisconnected;
            view.buttons = disabledButtons(in.model);
            view.sysStatusInfoShown = false;
        }
        for (const QString& key : in.keys) {
            const bool irradiance = key == u"GHI" || key == u"DNI" || key == u"DHI";
            // The first widget shows kNA for the three irradiances and an empty text for other
            // keys; the other widgets show kNA for each key.
            view.keyTexts.append({key, irradiance ? kNA : QString(), kNA});
        }
        break;
    case DashboardView::Branch::Good:
        // The view is filled in place, so what was set before an exception remains beside the
        // failure text.
        view.failure = failureText([&] { GoodPoll(values, in, state, view).run(); });
        break;
    }
    return view;
}
