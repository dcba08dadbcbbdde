#include "configuration/instrumentSettings.h"

#include "app/shellRules.h"
#include "app/version.h"
#include "configuration/fieldRules.h"
#include "configuration/sectionKit.h"
#include "dashboard/dashboardTexts.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/QORD_Dicts.h"
#include "link/serialLine.h"
#include "netlink/netAddress.h"
#include "records/QORD_Class.h"
#include "station/extension.h"

#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <initializer_list>

using namespace sectionkit;

namespace {

// buildData compares record->dataFormat with the comma text to choose the entry, so these are more
// than labels: with the comma text reworded, a record holding the old wording would be shown as
// tab delimited.
const QString kTabDelimited = QStringLiteral("tab delimited");
const QString kCommaDelimited = QStringLiteral("comma delimited");

constexpr int kNodeAddresses = 100;
constexpr int kBackupButtonGap = 40;

// Space inside the white card, around the sections.
constexpr int kCardPaddingSide = 32;
constexpr int kCardPaddingTop = 8;
constexpr int kCardPaddingBottom = 48;
// Page frame around the card.
constexpr int kTitleSpaceAbove = 21;
constexpr int kTitleSpaceBelow = 22;
constexpr int kPageSpaceBelow = 48;
// Within a section.
constexpr int kTitleToBody = 40;
constexpr int kSectionToNext = 80;
constexpr int kBlockGap = 48;
constexpr int kUpdateFileMinWidth = 400;
constexpr int kCustomFieldGap = 28;
constexpr int kPanelGap = 24;
// A little below the section's title rule, level with the first row.
constexpr int kPanelTop = kTitleToBody / 2;
// The mode section's columns: the radio buttons, the names of the two fields and the fields,
// narrow enough that an info panel fits beside them on a 1366 px screen.
constexpr int kRadioColumn = 140;
constexpr int kModeNameColumn = 130;
constexpr int kTimeLocationMinWidth = 320;
constexpr int kRemoveButtonMinWidth = 200;
constexpr int kRemoveButtonSpaceAbove = 40;
// A field beside a name is as tall as the name's 42 px and its 1 px rule, less the field's 8 px
// of padding and its own rule.
constexpr int kFieldBesideNameHeight = 34;

QString family()
{
    return QString::fromLatin1(kit::fontFamily);
}

// The normal and the error look differ in the text colour only, so switching between them moves
// neither the field nor its rule.
QString statusStyle(const char* colour)
{
    return QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: %2; "
                          "background-color: white; border: none; border-bottom: 1px solid %3; "
                          "min-height: 42px; max-width: 210px; min-width: 200px; }")
        .arg(family(), QString::fromLatin1(colour), QString::fromLatin1(kit::grey));
}

// Starts in the neutral look. floatTestSettings later replaces the whole style sheet with the
// valid or the error look, which carry width limits of their own.
QLineEdit* numberField(const QString& text, int maxWidth, QWidget* parent)
{
    auto* field = new QLineEdit(text, parent);
    field->setAlignment(Qt::AlignCenter);
    field->setStyleSheet(plainFieldStyle(maxWidth));
    return field;
}

MyQComboBox* choiceList(const QStringList& items, QWidget* scrollWidget, QWidget* parent)
{
    auto* list = new MyQComboBox(scrollWidget, parent);
    // The list is empty before this call, so the first entry becomes the current one. The centring
    // below is stored with each entry, so it covers just the entries added here.
    list->addItems(items);
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    return list;
}

toolButton* tool(const char* icon, const char* tip, QWidget* parent)
{
    return new toolButton(QString::fromLatin1(icon), QString::fromLatin1(tip),
                          QStringLiteral("medium"), parent);
}

// The download and status-detail buttons are plain icons rather than kit tool buttons.
QPushButton* iconButton(const char* icon, const char* tip, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setIcon(QIcon(kit::imagePath(QString::fromLatin1(icon))));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(QString::fromLatin1(tip));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background-color: transparent; "
                                    "padding: 4px; }"));
    return b;
}

// A row of tool buttons for one cell, left-aligned.
QWidget* toolCell(QWidget* parent, std::initializer_list<QWidget*> tools)
{
    // The buttons were made as children of the section; here they move to the cell, which owns
    // them from then on and goes into the grid as one widget. The stretch at the end takes the
    // spare width, so the visible buttons keep to the left when others in the row are hidden.
    auto* cell = new QWidget(parent);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(kToolsIndent, 0, 0, 0);
    row->setSpacing(0);
    for (QWidget* w : tools) {
        // An explicit hide() outlasts the change of parent. Callers rely on this: save and discard
        // are hidden before they come here and do not appear together with the cell.
        w->setParent(cell);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    return cell;
}

QLabel* sectionText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(textStyle(16));
    label->setMinimumHeight(42);
    return label;
}

// A column that takes the width the others leave, so the rows keep to the left.
void addStretchColumn(QGridLayout* grid, int column)
{
    // The spacer sits in the far spacer row, so it takes no cell that a real row needs. With the
    // other columns left at stretch 0, the spare width goes to this one.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum),
                  kColumnSpacerRow, column);
    grid->setColumnStretch(column, 1);
}

} // namespace

// A text exactly at the limit is returned whole. A longer one is cut at the limit, even inside a
// name, and the dots come on top. With a limit of 10, "GHI, DHI, DNI" has 13 characters and would
// become "GHI, DHI, ...", again 13.
QString storedVariablesText(const QStringList& variables)
{
    const QString joined = variables.join(QStringLiteral(", "));
    if (joined.size() <= kStoredVariablesShown)
        return joined;
    return joined.left(kStoredVariablesShown) + QStringLiteral("...");
}

// Sets the widths and nothing else, so applying it to a field that has the valid or the error look
// removes that look. modeToggling uses it this way.
QString plainFieldStyle(int maxWidth)
{
    return QStringLiteral("QLineEdit { min-width: %1px; max-width: %2px; }")
        .arg(instrumentPage::kFieldMinWidth)
        .arg(maxWidth);
}

// Each arg call fills the lowest-numbered marker still left, so the calls must come in the order
// colour, smallest width, largest width.
QString validFieldStyle(int maxWidth)
{
    return QStringLiteral("QLineEdit { background-color: white; color: %1; font-weight: 600; "
                          "border: none; border-bottom: 1px solid #009ad8; min-width: %2px; "
                          "max-width: %3px; }")
        .arg(QString::fromLatin1(kit::primaryBlue))
        .arg(instrumentPage::kFieldMinWidth)
        .arg(maxWidth);
}

// The marker %1 stands twice and one arg call fills both, so the text and the border have the same
// red.
QString errorFieldStyle(int maxWidth)
{
    return QStringLiteral("QLineEdit { background-color: white; color: %1; font-weight: 600; "
                          "border: 1px solid %1; min-width: %2px; max-width: %3px; }")
        .arg(QString::fromLatin1(kit::red))
        .arg(instrumentPage::kFieldMinWidth)
        .arg(maxWidth);
}

instrumentPage::instrumentPage(QORD* record_, const QString& stand2PadSize, int stand4SpacerSize,
                               int designColumnSize, const station::Extensions* extensions,
                               QWidget* parent)
    : QWidget(parent), record(record_)
{
    Q_UNUSED(stand4SpacerSize)
    sysStatStyle = statusStyle("black");
    sysStatStyleError = statusStyle(kit::red);
    // A page that fails half-way stays as far as it was built; the main window still gets a page
    // for the record, and the failure is in the log.
    guarded(Recording::Logged, [&] { build(stand2PadSize, designColumnSize, extensions); });
    qCDebug(lcConfiguration) << "settings page built, sensor-system form:" << sensorSystem_;
}

void instrumentPage::build(const QString& stand2PadSize, int designColumnSize,
                           const station::Extensions* extensions)
{
    if (!record)
        throw TesselError(kind::ValueError,
                          QStringLiteral("an instrument page needs an instrument record"));
    // A record registered from a probe may not have its model text yet; its name tells the model
    // just as well.
    sensorSystem_ = isVQ38(record->model.isEmpty() ? record->name : record->model);

    QVBoxLayout* sections = buildFrame(designColumnSize);

    buildCommunication(addSection(sections, QStringLiteral("COMMUNICATION"), stand2PadSize,
                                  communicationSection, communicationCollapse_Btn));
    if (!sensorSystem_) {
        buildMeasurementMode(addSection(sections, QStringLiteral("MEASUREMENT MODE"), stand2PadSize,
                                        modeSection, modeCollapse_Btn));
        buildInstallation(addSection(sections, QStringLiteral("INSTALLATION MODE"), stand2PadSize,
                                     installationSection, installationCollapse_Btn));
        buildCustomTime(addSection(sections, QStringLiteral("CUSTOM TIME & LOCATION"),
                                   stand2PadSize, customTimeSection, customTimeCollapse_Btn));
    }
    buildQordSettings(addSection(sections, QStringLiteral("QORD SETTINGS"), stand2PadSize,
                                 qordSettingsSection, qordSettingsCollapse_Btn));
    buildData(
        addSection(sections, QStringLiteral("DATA"), stand2PadSize, dataSection, dataCollapse_Btn));
    buildUpdates(addSection(sections, QStringLiteral("UPDATES"), stand2PadSize, updatesSection,
                            updatesCollapse_Btn));
    if (extensions)
        for (const auto& extension : *extensions) {
            const QString title = extension->settingsTitle();
            if (title.isEmpty())
                continue;
            ExtensionSection added;
            QGridLayout* grid =
                addSection(sections, title, stand2PadSize, added.section, added.button);
            added.body = extension->buildSettings(*record, added.section);
            if (added.body)
                grid->addWidget(added.body, 0, 0);
            extensionSections.append(added);
        }

    removeInstrument_Btn = new QPushButton(QStringLiteral("REMOVE INSTRUMENT"), settingsWidget);
    removeInstrument_Btn->setFixedHeight(36);
    removeInstrument_Btn->setCursor(Qt::PointingHandCursor);
    removeInstrument_Btn->setStyleSheet(
        QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 600; "
                       "color: white; background-color: %2; border: none; border-radius: 18px; "
                       "min-width: %3px; padding: 0px 24px; }"
                       "QPushButton:disabled { background-color: %4; }"
                       "QPushButton:pressed { padding-top: -15px; padding-bottom: -17px; }")
            .arg(family(), QString::fromLatin1(kit::red))
            .arg(kRemoveButtonMinWidth)
            .arg(QString::fromLatin1(kit::grey)));
    // Keeps the button off the last title when every section is collapsed.
    sections->addSpacing(kRemoveButtonSpaceAbove);
    sections->addWidget(removeInstrument_Btn, 0, Qt::AlignHCenter);
    sections->addStretch(1);

    presetChoices();
    connectOwnControls();
}

QVBoxLayout* instrumentPage::buildFrame(int designColumnSize)
{
    kit::makePanel(*this, QStringLiteral("instrumentPage"),
                   QString::fromLatin1(kit::pageBackground));

    auto* page = new gridLayout(this);
    // The page is a grid of three columns with the content in the middle one. The spacers serve
    // two purposes at once: this one gives the space above the title and the width of the left
    // margin, those in column 2 give the space below the title or the card and the width of the
    // right margin.
    page->addItem(
        new QSpacerItem(designColumnSize, kTitleSpaceAbove, QSizePolicy::Fixed, QSizePolicy::Fixed),
        0, 0);
    pageTitle_Lbl = new headerLabel(record->name, this);
    page->addWidget(pageTitle_Lbl, 1, 1);
    page->addItem(
        new QSpacerItem(designColumnSize, kTitleSpaceBelow, QSizePolicy::Fixed, QSizePolicy::Fixed),
        2, 2);

    // Has no parent yet; it is handed to the scroll area as its content. The sections are laid out
    // inside it, so they scroll while the title above stays in place.
    settingsWidget = kit::panel(QStringLiteral("settingsWidget"), QStringLiteral("white"));
    settingsScrollArea = new scrollArea(settingsWidget, this);
    settingsScrollArea->setObjectName(QStringLiteral("settingsScrollArea"));
    // With the bar always present, the width for the sections stays the same when collapsing one
    // makes the content fit. There is no horizontal bar, so content wider than the view could not
    // be reached; the widths in the builders have to allow for that.
    settingsScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settingsScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    settingsScrollArea->setStyleSheet(
        QStringLiteral("#settingsScrollArea { background-color: white; border: none; }"));
    // The shadow is cast by a plain white card under the scroll area rather than by the scroll
    // area itself: an effect renders its widget off-screen on every repaint, and the page's
    // readings repaint after every poll.
    QWidget* card = kit::panel(QStringLiteral("settingsCard"), QStringLiteral("white"));
    card->setGraphicsEffect(new shadow(30, 0, 5, card));
    // The card and the scroll area share cell (3, 1) and so get the same rectangle at every page
    // size. lower() puts the card beneath; on top it would cover the settings and take their
    // clicks.
    page->addWidget(card, 3, 1);
    page->addWidget(settingsScrollArea, 3, 1);
    card->lower();
    page->addItem(
        new QSpacerItem(designColumnSize, kPageSpaceBelow, QSizePolicy::Fixed, QSizePolicy::Fixed),
        4, 2);
    // The middle column and the card's row take all the spare room, so resizing the window changes
    // the card and not the margins.
    page->setRowStretch(3, 1);
    page->setColumnStretch(1, 1);

    auto* sections = new QVBoxLayout(settingsWidget);
    sections->setContentsMargins(kCardPaddingSide, kCardPaddingTop, kCardPaddingSide,
                                 kCardPaddingBottom);
    sections->setSpacing(0);
    return sections;
}

// Makes a title row with its collapse button and, below it, the section's body with an empty grid.
// The body and the button are returned through the reference parameters, the grid as the result.
// The title row is not part of the body, so it stays visible and can open the section again.
QGridLayout* instrumentPage::addSection(QVBoxLayout* sections, const QString& title,
                                        const QString& padSize, QWidget*& section,
                                        collapseButton*& button)
{
    auto* titleRow = new QWidget(settingsWidget);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    auto* titleLabel = new settingsCategoryLabel(title, padSize, titleRow);
    button = new collapseButton(titleRow);
    // Both draw the blue rule; equal heights keep it one straight line.
    const int height = qMax(titleLabel->sizeHint().height(), button->sizeHint().height());
    titleLabel->setFixedHeight(height);
    button->setFixedHeight(height);
    titleLayout->addWidget(titleLabel, 1);
    titleLayout->addWidget(button, 0);
    sections->addWidget(titleRow);

    section = new QWidget(settingsWidget);
    auto* grid = new gridLayout(section);
    // The space under the title and before the next section is a margin of the body rather than
    // spacing of the page. Hiding the body therefore removes the 40 px and the 80 px with it, and
    // collapsed titles close up.
    grid->setContentsMargins(0, kTitleToBody, 0, kSectionToNext);
    sections->addWidget(section);
    return grid;
}

void instrumentPage::buildCommunication(QGridLayout* grid)
{
    QWidget* body = communicationSection;
    setUpColumns(grid);
    // Holds the last row in use. The left half moves on with ++row and the right half then reuses
    // the number, so within each pair the left call has to come first.
    int row = 0;

    commSettings_Lbl =
        new settingsSubCategoryLabel(record->name + QStringLiteral(" Communication"), body);
    editCommSetting_Btn = tool("edit.png", "edit", body);
    saveCommSetting_Btn = tool("checkSave.png", "save", body);
    discardCommSetting_Btn = tool("xClose.png", "discard", body);
    // The section starts in its reading state, with edit visible and save and discard hidden. The
    // sensitivity row and the node rows of the pyranometers start the same way.
    saveCommSetting_Btn->hide();
    discardCommSetting_Btn->hide();
    modelInformation_Lbl =
        new settingsSubCategoryLabel(record->name + QStringLiteral(" Model Information"), body);
    grid->addWidget(commSettings_Lbl, row, cName, 1, 2);
    grid->addWidget(
        toolCell(body, {editCommSetting_Btn, saveCommSetting_Btn, discardCommSetting_Btn}), row,
        cTools);
    grid->addWidget(modelInformation_Lbl, row, cRightName, 1, 2);
    addVerticalGap(grid, ++row, kSubTitleToRows);

    QWidget* scroll = settingsScrollArea;
    // Places one row of the left half. The reading and its editor go into the same cell, so just
    // one of them may be visible at a time; the editor is hidden here to begin with. Rows that
    // cannot be edited pass null for the editor, rows without buttons pass null for the tools.
    auto leftRow = [&](int r, varLabel* name, readingLabel* value, QWidget* editor,
                       QWidget* tools) {
        grid->addWidget(name, r, cName);
        grid->addWidget(value, r, cValue);
        if (editor) {
            editor->hide();
            grid->addWidget(editor, r, cValue, Qt::AlignVCenter);
        }
        if (tools)
            grid->addWidget(tools, r, cTools);
    };
    auto rightRow = [&](int r, const QString& name, readingLabel* value) {
        grid->addWidget(nameLabel(name, body), r, cRightName);
        grid->addWidget(value, r, cRightValue);
    };

    comportName_Lbl = nameLabel(QStringLiteral("COM Port:"), body);
    comportReading_Lbl = reading(record->comport, body);
    comport_CB = choiceList(kit::portChoices(), scroll, body);
    refreshBtn = tool("refresh.png", "refresh", body);
    // Starts hidden like the port list in the same row.
    refreshBtn->hide();
    leftRow(++row, comportName_Lbl, comportReading_Lbl, comport_CB, toolCell(body, {refreshBtn}));
    instSerialNo_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("Serial No:"), instSerialNo_LE);

    QStringList nodes;
    // Gives "1" to "100". The same texts fill the instrument's own node list and those of both
    // pyranometers.
    for (int n = 1; n <= kNodeAddresses; ++n)
        nodes.append(QString::number(n));

    MODBUSName_Lbl = nameLabel(QStringLiteral("Node Address:"), body);
    MODBUSReading_Lbl = reading(QString::number(record->node), body);
    MODBUS_CB = choiceList(nodes, scroll, body);
    leftRow(++row, MODBUSName_Lbl, MODBUSReading_Lbl, MODBUS_CB, nullptr);
    instFirmVer_LE = reading(record->firmwareVersion, body);
    rightRow(row, QStringLiteral("Firmware Version:"), instFirmVer_LE);

    BaudrateName_Lbl = nameLabel(QStringLiteral("Baudrate:"), body);
    BaudrateReading_Lbl = reading(QString::number(record->baudrate), body);
    Baudrate_CB = choiceList(baudrates, scroll, body);
    leftRow(++row, BaudrateName_Lbl, BaudrateReading_Lbl, Baudrate_CB, nullptr);
    GPS_SATS_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("GPS Satellites:"), GPS_SATS_LE);

    ParityName_Lbl = nameLabel(QStringLiteral("Parity:"), body);
    // parityName turns the stored value into the text of a list entry. presetChoices looks the
    // same text up in the list, so the reading and the chosen entry agree.
    ParityReading_Lbl = reading(parityName(record->parity), body);
    Parity_CB = choiceList(parities, scroll, body);
    leftRow(++row, ParityName_Lbl, ParityReading_Lbl, Parity_CB, nullptr);
    GPSTimestamp_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("GPS Timestamp:"), GPSTimestamp_LE);

    stopBitsName_Lbl = nameLabel(QStringLiteral("Stop Bits:"), body);
    stopBitsReading_Lbl = reading(QString::number(int(record->stopbits)), body);
    stopBits_CB = choiceList(stopbits, scroll, body);
    leftRow(++row, stopBitsName_Lbl, stopBitsReading_Lbl, stopBits_CB, nullptr);
    LatLong_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("Lat,Long:"), LatLong_LE);

    CommStatusName_Lbl = nameLabel(QStringLiteral("Comm Status:"), body);
    CommStatus_LE = reading(QStringLiteral("Connecting..."), body);
    leftRow(++row, CommStatusName_Lbl, CommStatus_LE, nullptr, nullptr);
    elevation_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("Solar Elevation:"), elevation_LE);

    // Counted in both forms of the page: without the status field the left half of this row stays
    // empty, but the solar azimuth on the right still needs it.
    ++row;
    if (!sensorSystem_) {
        SysStatusName_Lbl = nameLabel(QStringLiteral("System Status:"), body);
        // The status field is narrower than its cell; the cell carries the row's underline on.
        QWidget* statusCell =
            kit::panel(QStringLiteral("sysStatusCell"), {},
                       QStringLiteral("border: none; border-bottom: 1px solid %1;")
                           .arg(QString::fromLatin1(kit::grey)));
        auto* statusLayout = new QHBoxLayout(statusCell);
        statusLayout->setContentsMargins(0, 0, 0, 0);
        SysStatus_LE = reading(QString(), statusCell);
        // The look is set on the field itself, over the one that reading() gave it, so it can
        // later be exchanged for the error look without touching the cell around it.
        SysStatus_LE->setStyleSheet(sysStatStyle);
        statusLayout->addWidget(SysStatus_LE, 0, Qt::AlignHCenter);
        sysStatusInfo_Btn = iconButton("infoBtnImg.png", "status flags", body);
        sysStatusInfo_Btn->hide();
        grid->addWidget(SysStatusName_Lbl, row, cName);
        grid->addWidget(statusCell, row, cValue);
        grid->addWidget(toolCell(body, {sysStatusInfo_Btn}), row, cTools);
    }
    azimuth_LE = reading(QString(), body);
    rightRow(row, QStringLiteral("Solar Azimuth:"), azimuth_LE);

    // The sensitivity block exists on the sensor-system form only. It takes rows of its own below
    // the shared ones, and the pyranometer blocks continue from wherever row stands afterwards.
    if (sensorSystem_) {
        addVerticalGap(grid, ++row, kBlockGap);
        vq38Settings_Lbl = new settingsSubCategoryLabel(QStringLiteral("VQ-38 Settings"), body);
        grid->addWidget(vq38Settings_Lbl, ++row, cName, 1, 2);
        addVerticalGap(grid, ++row, kSubTitleToRows);

        sensitivityName_Lbl = nameLabel(QStringLiteral("Sensitivity (mV/W/m²):"), body);
        sensitivityReading_Lbl = reading(QString(), body);
        sensitivity_LE = numberField(QString(), kSensitivityFieldWidth, body);
        // Level with its name, as the mode fields; by name, so the lists' own text boxes in this
        // section keep their height.
        sensitivity_LE->setObjectName(QStringLiteral("sensitivity_LE"));
        body->setStyleSheet(
            QStringLiteral("#sensitivity_LE { min-height: %1px; }").arg(kFieldBesideNameHeight));
        sensitivity_Btn = tool("edit.png", "edit", body);
        saveSensitivity_Btn = tool("checkSave.png", "save", body);
        discardSensitivity_Btn = tool("xClose.png", "discard", body);
        saveSensitivity_Btn->hide();
        discardSensitivity_Btn->hide();
        ++row;
        grid->addWidget(sensitivityName_Lbl, row, cName);
        grid->addWidget(sensitivityReading_Lbl, row, cValue);
        // Shares the cell with the reading and starts hidden, as the editors placed by leftRow do.
        sensitivity_LE->hide();
        grid->addWidget(sensitivity_LE, row, cValue, Qt::AlignBottom);
        grid->addWidget(
            toolCell(body, {sensitivity_Btn, saveSensitivity_Btn, discardSensitivity_Btn}), row,
            cTools);
    }

    // The two pyranometers: node address and connection on the left, readings on the right.
    struct pyranometerWidgets {
        // The members are references to the page's own pointers, so an assignment through this
        // struct in the loop below sets the page's member. That lets one loop build both
        // pyranometers although their members are named differently.
        varLabel*& nodeName;
        readingLabel*& nodeReading;
        MyQComboBox*& nodeList;
        toolButton*& edit;
        toolButton*& save;
        toolButton*& discard;
        readingLabel*& connection;
        readingLabel*& sensor;
        readingLabel*& irradiance;
        readingLabel*& temperature;
        readingLabel*& humidity;
        readingLabel*& tilt;
        readingLabel*& roll;
    };
    // The entries are matched to the struct by position. Many have the same type, so two swapped
    // names would still compile and show, for instance, the tilt in the roll's row.
    const pyranometerWidgets pyranometers[] = {
        {GHI_NodeName_Lbl, GHI_NodeReading_Lbl, GHI_Node_CB, GHI_Node_Btn, save_GHI_Node_Btn,
         discard_GHI_Node_Btn, GHI_connectionStatus_LE, GHI_sensor_LE, pyr1_irr_LE, pyr1_temp_LE,
         pyr1_RH_LE, pyr1_tilt_LE, pyr1_roll_LE},
        {pyr2_NodeName_Lbl, pyr2_NodeReading_Lbl, pyr2_Node_CB, pyr2_Node_Btn, save_pyr2_Node_Btn,
         discard_pyr2_Node_Btn, pyr2_connectionStatus_LE, pyr2_sensor_LE, pyr2_Irradiance_LE,
         pyr2_Temp_LE, pyr2_RH_LE, pyr2_tiltX_LE, pyr2_roll_LE},
    };
    // Counts 1, 2 along with the array. It appears in the titles and picks out the second
    // pyranometer for its checkbox.
    int number = 0;
    for (const pyranometerWidgets& p : pyranometers) {
        ++number;
        addVerticalGap(grid, ++row, kBlockGap);
        ++row;
        grid->addWidget(new settingsSubCategoryLabel(
                            QStringLiteral("Pyranometer %1 Communication").arg(number), body),
                        row, cName, 1, 2);
        grid->addWidget(new settingsSubCategoryLabel(
                            QStringLiteral("Pyranometer %1 Information").arg(number), body),
                        row, cRightName, 1, 2);
        addVerticalGap(grid, ++row, kSubTitleToRows);

        p.nodeName = nameLabel(QStringLiteral("Node Address:"), body);
        p.nodeReading = reading(QString(), body);
        p.nodeList = choiceList(nodes, scroll, body);
        p.edit = tool("edit.png", "edit", body);
        p.save = tool("checkSave.png", "save", body);
        p.discard = tool("xClose.png", "discard", body);
        p.save->hide();
        p.discard->hide();
        // Both halves start from this row. The left half uses it and the one below, the right half
        // uses six rows, so each keeps a count of its own.
        const int first = ++row;
        leftRow(first, p.nodeName, p.nodeReading, p.nodeList,
                toolCell(body, {p.edit, p.save, p.discard}));
        p.connection = reading(QString(), body);
        QWidget* connectionTools = nullptr;
        // Only the second pyranometer of an instrument that is not a sensor system can be switched
        // off here. In the other cases the tools stay null and leftRow leaves that cell empty.
        if (number == 2 && !sensorSystem_) {
            pyr2EnabledToggle_CB = new QCheckBox(body);
            pyr2EnabledToggle_CB->setToolTip(QStringLiteral("enable pyranometer 2"));
            pyr2EnabledToggle_CB->setCursor(Qt::PointingHandCursor);
            connectionTools = toolCell(body, {pyr2EnabledToggle_CB});
        }
        leftRow(first + 1, nameLabel(QStringLiteral("Connection Status:"), body), p.connection,
                nullptr, connectionTools);

        const struct {
            const char* name;
            readingLabel*& value;
        } readings[] = {{"Model:", p.sensor},
                        {"Irradiance (W/m²):", p.irradiance},
                        {"Temperature (C°):", p.temperature},
                        {"RH (%):", p.humidity},
                        {"Tilt:", p.tilt},
                        {"Roll:", p.roll}};
        int r = first;
        for (const auto& item : readings) {
            item.value = reading(QString(), body);
            // These names contain ² and °, which take two bytes each in UTF-8. Read as Latin-1,
            // each would show as two characters.
            rightRow(r++, QString::fromUtf8(item.name), item.value);
        }
        // r is already one past the last reading. Stepping back makes row the last one in use
        // again: with first = 20, the six readings fill rows 20 to 25 and row becomes 25, below
        // both halves.
        row = r - 1;
    }
}

void instrumentPage::buildMeasurementMode(QGridLayout* grid)
{
    QWidget* body = modeSection;
    // This section has columns of its own instead of the shared plan: radio button, field name,
    // field, info button, and an empty one that takes the spare width.
    enum { cRadio = 0, cFieldName = 1, cField = 2, cInfo = 3, cSpace = 4 };
    grid->setColumnMinimumWidth(cRadio, kRadioColumn);
    grid->setColumnMinimumWidth(cFieldName, kModeNameColumn);
    grid->setColumnMinimumWidth(cField, kModeFieldWidth);
    // The fields as tall as the names beside them, so their rules meet in one line and their
    // texts stand level. Set on the section, so that it holds through every look a check gives.
    body->setStyleSheet(
        QStringLiteral("QLineEdit { min-height: %1px; }").arg(kFieldBesideNameHeight));
    addStretchColumn(grid, cSpace);

    int row = 0;
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("Select Measurement Mode"), body),
                    row, cRadio, 1, 3);
    modeInfo_Btn = tool("infoBtnImg.png", "", body);
    grid->addWidget(toolCell(body, {modeInfo_Btn}), row, cInfo);
    addVerticalGap(grid, ++row, kSubTitleToRows);

    // The three buttons have the same parent, and Qt makes radio buttons with a common parent
    // exclude each other. Moved into separate containers, they would need a button group.
    auto radio = [&](const QString& text) {
        auto* b = new QRadioButton(text, body);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(42);
        b->setStyleSheet(
            QStringLiteral("QRadioButton { font-family: %1; font-size: 16px; }").arg(family()));
        return b;
    };
    mode_RSB_RB = radio(QStringLiteral("RSB Mode"));
    mode_TSB_RB = radio(QStringLiteral("TSB Mode"));
    mode_manual_RB = radio(QStringLiteral("Manual Mode"));

    // The row is kept, because the offset's name, its field and its info button belong beside the
    // RSB button. The manual mode does the same further down.
    const int rsbRow = ++row;
    grid->addWidget(mode_RSB_RB, rsbRow, cRadio);
    BAoffsetName_Lbl = nameLabel(QStringLiteral("Band Angle Offset:"), body);
    grid->addWidget(BAoffsetName_Lbl, rsbRow, cFieldName);
    mode_BAoffset_LE = numberField(QStringLiteral("0"), kModeFieldWidth, body);
    grid->addWidget(mode_BAoffset_LE, rsbRow, cField, Qt::AlignBottom);
    RSB_edgeAngleInfo_Btn = tool("infoBtnImg.png", "", body);
    grid->addWidget(toolCell(body, {RSB_edgeAngleInfo_Btn}), rsbRow, cInfo);

    grid->addWidget(mode_TSB_RB, ++row, cRadio);

    const int manualRow = ++row;
    grid->addWidget(mode_manual_RB, manualRow, cRadio);
    manualAngleName_Lbl = nameLabel(QStringLiteral("Manual Band Angle:"), body);
    grid->addWidget(manualAngleName_Lbl, manualRow, cFieldName);
    mode_manualAngle_LE = numberField(QStringLiteral("0"), kModeFieldWidth, body);
    grid->addWidget(mode_manualAngle_LE, manualRow, cField, Qt::AlignBottom);

    addVerticalGap(grid, ++row, kButtonGap);
    beginMode_Btn = new greenButton(QStringLiteral("SET"), QString(), body);
    // Wider than a radio button: spanning keeps the button from widening the first column.
    grid->addWidget(beginMode_Btn, ++row, cRadio, 1, 2, Qt::AlignLeft);
    addVerticalGap(grid, ++row, kButtonGap);

    currentModeName_Lbl = nameLabel(QStringLiteral("Current Mode:"), body);
    currentMode_LE = reading(QString(), body);
    grid->addWidget(currentModeName_Lbl, ++row, cRadio);
    grid->addWidget(currentMode_LE, row, cFieldName, 1, 2);
    currentAngle_Lbl = nameLabel(QStringLiteral("Current Offset:"), body);
    currentAngle_LE = reading(QString(), body);
    grid->addWidget(currentAngle_Lbl, ++row, cRadio);
    // Spans the name and the field column, so a long value does not widen either of them.
    grid->addWidget(currentAngle_LE, row, cFieldName, 1, 2);

    // The panels float over the section instead of taking a column: a column as wide as the
    // edge-angle panel would widen the whole page beyond small screens. They are placed whenever
    // the section changes size.
    modeInfoWidget = new modeInfo(body);
    edgeAngleInfoWidget = new edgeAngleInfo(body);
    modeInfoWidget->hide();
    edgeAngleInfoWidget->hide();
    // Lets eventFilter see the section's size changes. Both panels exist by now, so the first
    // event already finds them.
    body->installEventFilter(this);
}

// Works out a place for both info panels, visible or not, in the coordinates of the section. It
// runs when the section changes and again just before a panel is shown. In the sensor-system form
// the section does not exist and there is nothing to place.
void instrumentPage::placeInfoPanels()
{
    if (!modeSection || !RSB_edgeAngleInfo_Btn || !modeInfo_Btn)
        return;
    // Over the right half of the section, from its first row down. The info buttons stay free,
    // so the button that opened a panel can close it: on a section too narrow to keep the panel
    // beside them, it keeps to the right edge and moves down below them.
    const auto inSection = [this](QWidget* w) {
        // The buttons lie inside tool cells, so their own position is relative to the cell. mapTo
        // converts it to the section's coordinates, in which the panels are placed.
        return QRect(w->mapTo(modeSection, QPoint()), w->size());
    };
    const QRect buttons[] = {inSection(modeInfo_Btn), inSection(RSB_edgeAngleInfo_Btn)};
    int contentRight = 0;
    // QRect::right() is the last column inside the rectangle, so adding 1 gives the first free
    // one: a button at x 556 with a width of 34 ends at 589 and leaves 590 free.
    for (const QRect& b : buttons)
        contentRight = qMax(contentRight, b.right() + 1);
    const int width = modeSection->width();
    for (QWidget* panel :
         {static_cast<QWidget*>(modeInfoWidget), static_cast<QWidget*>(edgeAngleInfoWidget)}) {
        if (!panel)
            continue;
        const QSize size = panel->sizeHint();
        QRect place(QPoint(qMax(contentRight + kPanelGap, width / 2), kPanelTop), size);
        // Example with buttons ending at 590 and a panel 340 wide: the left edge is 590 + 24 =
        // 614, the last column 953. In a section 1000 wide it stays. In one 900 wide it moves left
        // to 900 - 340 = 560, where it can meet the buttons. A panel wider than the section starts
        // at 0.
        if (place.right() >= width)
            place.moveLeft(qMax(0, width - size.width()));
        // A button at y 50 with a height of 34 ends at 83, so a panel that meets it moves down to
        // 83 + 1 + 12 = 96. qMax lets the panel move down only, so stepping clear of the second
        // button cannot bring it back over the first.
        for (const QRect& b : buttons)
            if (place.intersects(b))
                place.moveTop(qMax(place.top(), b.bottom() + 1 + kPanelGap / 2));
        // A child widget is cut off at its parent's edge, so a panel reaching past the bottom is
        // lifted. With a section 300 high and a panel 260 high at 96, the new top is 300 - 260 =
        // 40. A panel taller than the section starts at 0.
        if (place.bottom() >= modeSection->height())
            place.moveTop(qMax(0, modeSection->height() - size.height()));
        panel->setGeometry(place);
    }
}

bool instrumentPage::eventFilter(QObject* watched, QEvent* event)
{
    // Resize covers a new page width. LayoutRequest covers changes inside the section that may
    // shift the buttons without changing its size.
    if (watched == modeSection &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeInfoPanels();
    // The event is only observed. Returning true here would keep it from the section.
    return QWidget::eventFilter(watched, event);
}

void instrumentPage::buildInstallation(QGridLayout* grid)
{
    QWidget* body = installationSection;
    grid->addWidget(sectionText(QStringLiteral("Step through guide to installation."), body), 0, 0,
                    1, 3);
    addVerticalGap(grid, 1, kButtonGap / 2);
    beginInstall_Btn = new greenButton(QStringLiteral("BEGIN"), QString(), body);
    // The button starts disabled and the message beside it hidden; building the page does not
    // enable the one or show the other.
    beginInstall_Btn->setEnabled(false);
    grid->addWidget(beginInstall_Btn, 2, 0, Qt::AlignLeft);
    grid->addItem(new QSpacerItem(kButtonGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 2, 1);
    installMessage = new QLabel(QStringLiteral("Waiting for GPS signal..."), body);
    installMessage->setStyleSheet(textStyle(16, kit::red, 600));
    installMessage->hide();
    grid->addWidget(installMessage, 2, 2);
    addStretchColumn(grid, 3);
}

void instrumentPage::buildCustomTime(QGridLayout* grid)
{
    QWidget* body = customTimeSection;
    grid->addWidget(
        sectionText(QStringLiteral("Manually set custom timestamp and location."), body), 0, 0, 1,
        7);
    addVerticalGap(grid, 1, kButtonGap / 2);

    // Each entry ties an input field to the reading that shares its cell, by reference to the
    // page's members, and gives the starting text. The date is month first with fixed places, so
    // its parts can be tested by position, as floatTestSettings allows: the day is characters 3
    // and 4.
    const struct {
        QLineEdit*& field;
        QString text;
        readingLabel*& display;
        const char* caption;
    } cells[] = {
        {dateInput_LE, QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")),
         manGPS_date_Reading_Lbl, "Date (mm/dd/yyyy)"},
        {timeInput_LE, QStringLiteral("00:00"), manGPS_time_Reading_Lbl, "UTC Time (hh:mm)"},
        {latitudeInput_LE, QStringLiteral("0.0"), manGPS_lat_Reading_Lbl, "Latitude"},
        {longitudeInput_LE, QStringLiteral("0.0"), manGPS_long_Reading_Lbl, "Longitude"},
    };
    int column = 0;
    for (const auto& cell : cells) {
        // Gaps are columns of their own. The four fields land in columns 0, 2, 4 and 6 with gaps
        // in 1, 3 and 5, and column ends at 7. The section text above spans these 7 columns.
        if (column > 0)
            grid->addItem(
                new QSpacerItem(kCustomFieldGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 2,
                column++);
        // The column keeps the field's full width, which its style sheet caps.
        grid->setColumnMinimumWidth(column, kFieldMaxWidth);
        cell.field = numberField(cell.text, kFieldMaxWidth, body);
        grid->addWidget(cell.field, 2, column, Qt::AlignVCenter);
        cell.display = reading(QString(), body);
        // One arg call fills both places of %3, so the smallest and the largest width are equal
        // and the reading is exactly as wide as the field it stands in for.
        cell.display->setStyleSheet(
            QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: black; "
                           "border: none; border-bottom: 1px solid %2; min-width: %3px; "
                           "max-width: %3px; min-height: 32px; }")
                .arg(family(), QString::fromLatin1(kit::grey))
                .arg(kFieldMaxWidth));
        // The input field is the visible one at the start. The reading lies in the same cell, so
        // the two must be shown in turn.
        cell.display->hide();
        grid->addWidget(cell.display, 2, column, Qt::AlignVCenter);
        auto* caption = new QLabel(QString::fromLatin1(cell.caption), body);
        caption->setStyleSheet(textStyle(13, kit::grey));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setContentsMargins(0, 6, 0, 0);
        grid->addWidget(caption, 3, column);
        ++column;
    }
    // column is 7 here, the first one after the fields.
    addStretchColumn(grid, column);

    addVerticalGap(grid, 4, kButtonGap);
    beginManualGPS_Btn = new greenButton(QStringLiteral("SET"), QStringLiteral("STOP"), body);
    grid->addWidget(beginManualGPS_Btn, 5, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // Placed by the columns of the fields above: the name under the latter part of them in column
    // 2, the reading from column 4 across to column 6.
    grid->addWidget(nameLabel(QStringLiteral("Current Time & Location:"), body), 5, 2);
    currentTimeLocation_LE = reading(QString(), body);
    currentTimeLocation_LE->setMinimumWidth(kTimeLocationMinWidth);
    grid->addWidget(currentTimeLocation_LE, 5, 4, 1, 3);
}

void instrumentPage::buildQordSettings(QGridLayout* grid)
{
    QWidget* body = qordSettingsSection;
    int row = 0;
    // Calibration takes rows 0 to 3 and leaves row at 4, where the factory reset begins. On the
    // sensor-system form this block is skipped and the reset starts at row 0.
    if (!sensorSystem_) {
        grid->addWidget(
            sectionText(QStringLiteral("Step through guide to calibrate the band position."), body),
            row, 0);
        grid->addItem(new QSpacerItem(kGroupGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), row,
                      1);
        grid->addWidget(nameLabel(QStringLiteral("Current Calibration Value:"), body), row, 2);
        calibValue2 = reading(QString(), body);
        grid->addWidget(calibValue2, row, 3);
        addVerticalGap(grid, ++row, kButtonGap / 2);
        beginCalibration_Btn = new greenButton(QStringLiteral("BEGIN"), QString(), body);
        grid->addWidget(beginCalibration_Btn, ++row, 0, Qt::AlignLeft);
        addVerticalGap(grid, ++row, kBlockGap);
        ++row;
    }
    grid->addWidget(sectionText(QStringLiteral("Perform a factory reset of the QORD."), body), row,
                    0);
    addVerticalGap(grid, ++row, kButtonGap / 2);
    beginReset_Btn = new greenButton(QStringLiteral("RESET"), QString(), body);
    grid->addWidget(beginReset_Btn, ++row, 0, Qt::AlignLeft);
    // Column 4 is the first free one, as the calibration text and its value use columns 0 to 3.
    // The number is the same on both forms, and unused columns take no width.
    addStretchColumn(grid, 4);
}

void instrumentPage::buildData(QGridLayout* grid)
{
    QWidget* body = dataSection;
    setUpColumns(grid);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("Data Files"), body), 0, cName, 1,
                    2);
    addVerticalGap(grid, 1, kSubTitleToRows);

    // The values here are long (a folder, a list of names), so they take the value, tool and gap
    // columns, with their tool right after.
    grid->addWidget(nameLabel(QStringLiteral("Save data to:"), body), 2, cName);
    datafiles_saveto1_LE = reading(record->dataFilepath, body);
    datafiles_saveto1_LE->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    datafiles_saveto1_LE->setContentsMargins(6, 0, 0, 0);
    // Spans the value, tools and gap columns, so the folder button goes into the first column of
    // the right group instead of the tools column.
    grid->addWidget(datafiles_saveto1_LE, 2, cValue, 1, 3);
    saveToBtn1 = tool("openFolder.png", "select", body);
    grid->addWidget(toolCell(body, {saveToBtn1}), 2, cRightName);

    grid->addWidget(nameLabel(QStringLiteral("Stored Variables:"), body), 3, cName);
    // Shows a shortened list when the names are long; the full list stays in the record. Code that
    // needs the variables must read them there and not from this label.
    variables_LE = reading(storedVariablesText(record->loggingVariables), body);
    variables_LE->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    variables_LE->setContentsMargins(6, 0, 0, 0);
    grid->addWidget(variables_LE, 3, cValue, 1, 3);
    variables_Btn = tool("edit.png", "edit", body);
    grid->addWidget(toolCell(body, {variables_Btn}), 3, cRightName);

    grid->addWidget(nameLabel(QStringLiteral("Data Format:"), body), 4, cName);
    format_CB = choiceList({kTabDelimited, kCommaDelimited}, settingsScrollArea, body);
    // The index depends on the order in the line above. A record with a format other than the
    // comma text, an empty one included, shows as tab delimited.
    format_CB->setCurrentIndex(record->dataFormat == kCommaDelimited ? 1 : 0);
    grid->addWidget(format_CB, 4, cValue, Qt::AlignVCenter);
}

void instrumentPage::buildUpdates(QGridLayout* grid)
{
    QWidget* body = updatesSection;
    setUpColumns(grid);

    const struct {
        const char* title;
        const char* versionName;
        QString version;
        readingLabel*& versionDisplay;
        readingLabel*& available;
        toolButton*& refresh;
        QPushButton*& download;
        QLabel*& downloading;
        QLineEdit*& file;
        toolButton*& choose;
        greenButton*& begin;
    } blocks[] = {
        {"Firmware", "Firmware Version:", record->firmwareVersion, firmwareVersion_LE,
         availableFUpdates_LE, updateF_RefreshInfo_Btn, update_Fdl_Btn, downloadingFUpdates_Lbl,
         updates_selectFFile_LE, updates_selectFFile_Btn1, beginFUpdate_Btn},
        {"Software", "Software Version:", kSoftwareVersion, softwareVersion_LE,
         availableSUpdates_LE, updateS_RefreshInfo_Btn, update_dl_Btn, downloadingSUpdates_Lbl,
         updates_selectFileS_LE, updates_selectFileS_Btn1, beginSUpdate_Btn},
    };
    int row = -1;
    for (const auto& b : blocks) {
        if (row >= 0)
            addVerticalGap(grid, ++row, kBlockGap);
        grid->addWidget(new settingsSubCategoryLabel(QString::fromLatin1(b.title), body), ++row,
                        cName, 1, 2);
        addVerticalGap(grid, ++row, kSubTitleToRows);

        grid->addWidget(nameLabel(QString::fromLatin1(b.versionName), body), ++row, cName);
        b.versionDisplay = reading(b.version, body);
        grid->addWidget(b.versionDisplay, row, cValue, 1, 3);

        grid->addWidget(nameLabel(QStringLiteral("Available Updates:"), body), ++row, cName);
        b.available = reading(QString(), body);
        grid->addWidget(b.available, row, cValue, 1, 3);
        b.refresh = tool("refresh.png", "refresh", body);
        b.download = iconButton("dl.png", "download", body);
        b.download->hide();
        b.downloading = new QLabel(body);
        b.downloading->setStyleSheet(textStyle(14));
        grid->addWidget(toolCell(body, {b.refresh, b.download, b.downloading}), row, cRightName, 1,
                        2);

        grid->addWidget(nameLabel(QStringLiteral("Select Update File:"), body), ++row, cName);
        b.file = new QLineEdit(body);
        b.file->setMinimumWidth(kUpdateFileMinWidth);
        grid->addWidget(b.file, row, cValue, 1, 3, Qt::AlignBottom);
        b.choose = tool("openFolder.png", "select", body);
        grid->addWidget(toolCell(body, {b.choose}), row, cRightName);

        addVerticalGap(grid, ++row, kButtonGap);
        b.begin = new greenButton(QStringLiteral("UPDATE"), QString(), body);
        b.begin->setEnabled(false);
        grid->addWidget(b.begin, ++row, cName, Qt::AlignLeft);
        if (&b == &blocks[0]) {
            updates_status_Lbl = new QLabel(body);
            updates_status_Lbl->setStyleSheet(textStyle(14));
            updates_status_Lbl->setWordWrap(true);
            grid->addWidget(updates_status_Lbl, row, cValue, 1, 5);
        }
    }

    addVerticalGap(grid, ++row, kBlockGap);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("Settings Backup"), body), ++row,
                    cName, 1, 2);
    addVerticalGap(grid, ++row, kSubTitleToRows);
    // The two buttons side by side with a gap of their own: the columns narrow on a small
    // screen until buttons in two of them would touch.
    auto* backupButtons = new QWidget(body);
    auto* backupRow = new QHBoxLayout(backupButtons);
    backupRow->setContentsMargins(0, 0, 0, 0);
    backupRow->setSpacing(kBackupButtonGap);
    backupSettings_Btn = new greenButton(QStringLiteral("BACK UP"), QString(), backupButtons);
    backupSettings_Btn->setObjectName(QStringLiteral("backupSettings"));
    restoreSettings_Btn = new greenButton(QStringLiteral("RESTORE"), QString(), backupButtons);
    restoreSettings_Btn->setObjectName(QStringLiteral("restoreSettings"));
    backupRow->addWidget(backupSettings_Btn);
    backupRow->addWidget(restoreSettings_Btn);
    backupRow->addStretch();
    grid->addWidget(backupButtons, ++row, cName, 1, 4, Qt::AlignLeft);
    // One line whatever it says (a long path elided, whole in its tooltip): a line that wrapped
    // and unwrapped would hand its height to the rows above it and move the page.
    backupStatus_Lbl = new elidingLabel({}, 0, body);
    backupStatus_Lbl->setObjectName(QStringLiteral("backupStatus"));
    backupStatus_Lbl->setStyleSheet(textStyle(14));
    addVerticalGap(grid, ++row, kButtonGap);
    grid->addWidget(backupStatus_Lbl, ++row, cName, 1, 6);
}

void instrumentPage::presetChoices()
{
    // A network address is no port the system lists; the editor keeps it as a choice.
    if (isNetAddress(record->comport) && comport_CB->findText(record->comport) < 0)
        comport_CB->addItem(record->comport);
    const int port = comport_CB->findText(record->comport);
    comport_CB->setCurrentIndex(port > 0 ? port : 0);
    showLinkKind();
    if (record->node >= 1 && record->node <= kNodeAddresses)
        MODBUS_CB->setCurrentIndex(record->node - 1);
    // The line settings are also chosen here, so that the main window choosing the same values
    // right after construction changes nothing, and no reading shows "Updating..." before the
    // first poll.
    const int baud = baudrates.indexOf(QString::number(record->baudrate));
    if (baud >= 0)
        Baudrate_CB->setCurrentIndex(baud);
    Parity_CB->setCurrentIndex(parities.indexOf(parityName(record->parity)));
    stopBits_CB->setCurrentIndex(record->stopbits == StopBits::Two ? 1 : 0);
}

void instrumentPage::showLinkKind()
{
    const bool apply = lineSettingsApply(record->comport);
    const QString why =
        apply ? QString()
              : QStringLiteral("The instrument is reached through a Modbus TCP gateway: baud "
                               "rate, parity and stop bits of its serial side are set on the "
                               "gateway, not here.");
    const std::initializer_list<QWidget*> lineWidgets = {
        BaudrateName_Lbl, BaudrateReading_Lbl, Baudrate_CB,
        ParityName_Lbl,   ParityReading_Lbl,   Parity_CB,
        stopBitsName_Lbl, stopBitsReading_Lbl, stopBits_CB};
    for (QWidget* widget : lineWidgets) {
        if (!widget)
            continue;
        widget->setEnabled(apply);
        widget->setToolTip(why);
    }
}

void instrumentPage::connectOwnControls()
{
    const std::pair<QWidget*, collapseButton*> collapsible[] = {
        {communicationSection, communicationCollapse_Btn},
        {modeSection, modeCollapse_Btn},
        {installationSection, installationCollapse_Btn},
        {customTimeSection, customTimeCollapse_Btn},
        {qordSettingsSection, qordSettingsCollapse_Btn},
        {dataSection, dataCollapse_Btn},
        {updatesSection, updatesCollapse_Btn},
    };
    for (const auto& [section, button] : collapsible)
        if (section && button)
            connect(button, &QPushButton::clicked, this,
                    [this, section, button] { collapse(section, button); });
    for (const ExtensionSection& added : std::as_const(extensionSections))
        connect(added.button, &QPushButton::clicked, this,
                [this, added] { collapse(added.section, added.button); });

    if (modeInfo_Btn)
        connect(modeInfo_Btn, &QPushButton::clicked, this, &instrumentPage::showModeInfoWindow);
    if (RSB_edgeAngleInfo_Btn)
        connect(RSB_edgeAngleInfo_Btn, &QPushButton::clicked, this,
                &instrumentPage::showEdgeAngleExplanation);
    for (QRadioButton* b : {mode_RSB_RB, mode_TSB_RB, mode_manual_RB})
        if (b)
            connect(b, &QRadioButton::toggled, this, &instrumentPage::modeToggling);

    const std::pair<MyQComboBox*, readingLabel*> lists[] = {
        {comport_CB, comportReading_Lbl},     {MODBUS_CB, MODBUSReading_Lbl},
        {Baudrate_CB, BaudrateReading_Lbl},   {Parity_CB, ParityReading_Lbl},
        {stopBits_CB, stopBitsReading_Lbl},   {GHI_Node_CB, GHI_NodeReading_Lbl},
        {pyr2_Node_CB, pyr2_NodeReading_Lbl},
    };
    for (const auto& [list, label] : lists)
        connect(list, &QComboBox::currentIndexChanged, this,
                [this, label = label] { commChange(label); });
}

void instrumentPage::collapse(QWidget* section, collapseButton* button)
{
    guarded(Recording::Logged, [&] {
        if (!section || !button)
            throw TesselError(kind::ValueError,
                              QStringLiteral("collapse needs a section and its button"));
        // The button changes its state first and the section follows that new state. With the two
        // steps swapped, the section would lag one click behind the button.
        button->change();
        section->setVisible(!button->collapsed);
    });
}

// Checks a typed number and shows the result on the field: true means in error. The range of
// characters lets one field be tested in parts, for example hours [0, 2) and minutes [3, 5) of
// "12:45". Each call sets the look anew, so after several calls on one field the last one decides
// how it looks.
bool instrumentPage::floatTestSettings(double maxVal, double minVal, QLineEdit* widget,
                                       std::optional<int> first, std::optional<int> second)
{
    // Also the result when the widget is null, since the test is then never reached.
    bool error = false;
    guarded(Recording::Logged, [&] {
        if (!widget)
            throw TesselError(kind::ValueError, QStringLiteral("no field to test"));
        // An offset of 0 skips the band's second and fourth positions: always allowed.
        error = numberTextInError(widget->text(), maxVal, minVal, first, second,
                                  widget == mode_BAoffset_LE);
        // The style sheet carries the field's width limit, so the replacement must use the limit
        // the field was built with. With another one the field would change its width whenever it
        // is checked.
        const int maxWidth = widget == sensitivity_LE ? kSensitivityFieldWidth
                             : widget == mode_BAoffset_LE || widget == mode_manualAngle_LE
                                 ? kModeFieldWidth
                                 : kFieldMaxWidth;
        widget->setStyleSheet(error ? errorFieldStyle(maxWidth) : validFieldStyle(maxWidth));
    });
    return error;
}

void instrumentPage::showSavedLineSettings()
{
    // A page whose build stopped early may lack some of these lists. Nothing is set then, rather
    // than a part of them.
    if (!record || !MODBUS_CB || !Baudrate_CB || !Parity_CB || !stopBits_CB)
        return;
    const CommListPositions at = commListPositions(*record, baudrates);
    // These are the saved settings, not a change by the user: the readings keep their text
    // until the first poll.
    noUpdatesFlag = true;
    // A negative position means the saved value has no entry in the list; the current choice then
    // stays as it is.
    if (at.node >= 0)
        MODBUS_CB->setCurrentIndex(at.node);
    if (at.baudrate >= 0)
        Baudrate_CB->setCurrentIndex(at.baudrate);
    Parity_CB->setCurrentIndex(at.parity);
    stopBits_CB->setCurrentIndex(at.stopbits);
    // Has to be lowered again on the way out. Left raised, it would keep commChange from marking
    // later choices of the user.
    noUpdatesFlag = false;
}

// Works as a switch: one click opens the panel, the next closes it. At most one of the two panels
// is open, because they are placed over the same part of the section; opening this one closes the
// other and resets its flag.
void instrumentPage::showModeInfoWindow()
{
    if (!modeInfoWidget)
        return;
    // The flag and not isVisible() decides, as a panel also counts as invisible while its section
    // is collapsed. Each show or hide must therefore set the flag with it.
    if (!modeInfo_Showing) {
        // Placed before it is shown, so it does not flash up at an old position. raise() then puts
        // it above the section's other widgets.
        placeInfoPanels();
        modeInfoWidget->show();
        modeInfoWidget->raise();
        modeInfo_Showing = true;
        if (RSB_edgeAngleInfo_Showing && edgeAngleInfoWidget) {
            edgeAngleInfoWidget->hide();
            RSB_edgeAngleInfo_Showing = false;
        }
    } else {
        modeInfoWidget->hide();
        modeInfo_Showing = false;
    }
}

// The counterpart of showModeInfoWindow with the roles of the two panels swapped. A change to one
// of these functions usually belongs in the other as well, or the two flags no longer describe
// what is on screen.
void instrumentPage::showEdgeAngleExplanation()
{
    if (!edgeAngleInfoWidget)
        return;
    if (!RSB_edgeAngleInfo_Showing) {
        placeInfoPanels();
        edgeAngleInfoWidget->show();
        edgeAngleInfoWidget->raise();
        RSB_edgeAngleInfo_Showing = true;
        // The other panel's flag is cleared along with hiding it. Left set, the next click on its
        // button would only hide it again and seem to do nothing.
        if (modeInfo_Showing && modeInfoWidget) {
            modeInfoWidget->hide();
            modeInfo_Showing = false;
        }
    } else {
        edgeAngleInfoWidget->hide();
        RSB_edgeAngleInfo_Showing = false;
    }
}

// Runs when the choice in a line-setting or node list changes. The reading shows that a new value
// is awaited instead of the old one, until it is written again. showSavedLineSettings raises the
// flag to set lists without this effect.
void instrumentPage::commChange(QLabel* readingLabel_)
{
    if (!noUpdatesFlag && readingLabel_)
        readingLabel_->setText(dashtext::kUpdating);
}

// Makes the number field of the chosen mode editable and disables the other. In TSB mode, or with
// no mode chosen, both are disabled.
void instrumentPage::modeToggling()
{
    if (!mode_BAoffset_LE || !mode_manualAngle_LE)
        return;
    const bool rsb = mode_RSB_RB && mode_RSB_RB->isChecked();
    const bool manual = mode_manual_RB && mode_manual_RB->isChecked();
    mode_BAoffset_LE->setEnabled(rsb);
    mode_manualAngle_LE->setEnabled(manual);
    // A change of mode also clears the valid or error look of an earlier check from both fields;
    // the typed numbers stay.
    mode_BAoffset_LE->setStyleSheet(plainFieldStyle(kModeFieldWidth));
    mode_manualAngle_LE->setStyleSheet(plainFieldStyle(kModeFieldWidth));
}
