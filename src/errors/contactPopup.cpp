/*
 * Reads the regional offices' phone numbers and e-mail addresses from a settings file and lays
 * them out as a popup. contactRegions() fixes which offices exist and where they stand;
 * readContacts() fills a copy of that table, and loadContacts() adds the fallbacks.
 * buildContactLayout() reads no file and places whatever offices it is given.
 */
#include "errors/contactPopup.h"

#include "app/customWidgets.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "records/directories.h"
#include "records/textFiles.h"

#include <QLabel>
#include <QSpacerItem>

namespace {

const QString kBuiltInContacts = QStringLiteral(":/install/Settings/contacts.txt");

// Grid rows: the title and its gap take rows 0 to 2, each block five rows from row 3 on.
constexpr int kFirstBlockRow = 3;
// One block is the name, a gap, the phone line, the e-mail line and a closing gap.
constexpr int kRowsPerBlock = 5;
// The title and Close stand between the office columns 1 and 3; columns 0 and 4 hold the corner
// spaces.
constexpr int kTitleColumn = 2;
constexpr int kCornerWidth = 150;
constexpr int kCornerHeight = 50;
constexpr int kTitleGap = 30;
constexpr int kNameGap = 10;
constexpr int kBlockGap = 20;

// Every line of the popup keeps a little room below it.
QLabel* textLabel(const QString& text, int sizePx, int weight, const QString& colour = "black")
{
    return kit::textLabel(text, sizePx, weight, colour, QStringLiteral("padding-bottom: 10px;"));
}

} // namespace

// The table is built on the first call and shared afterwards. Callers that fill in numbers work on
// their own copy, so the shared entries stay empty.
const QList<ContactOffice>& contactRegions()
{
    static const QList<ContactOffice> regions = {
        {QStringLiteral("Japan"), 0, 1, {}, {}},         {QStringLiteral("Europe"), 0, 3, {}, {}},
        {QStringLiteral("United States"), 1, 1, {}, {}}, {QStringLiteral("China"), 1, 3, {}, {}},
        {QStringLiteral("India"), 2, 1, {}, {}},
    };
    return regions;
}

QString contactsFilePath()
{
    return programDirec() + QStringLiteral("/Settings/contacts.txt");
}

QList<ContactOffice> readContacts(const QString& path, QStringList* missing)
{
    // The file is read before anything is filled in, so an exception from here leaves `missing`
    // untouched.
    const QMap<QString, QString> settings = textfile::readSettings(path);
    QList<ContactOffice> offices = contactRegions();
    for (ContactOffice& office : offices) {
        const auto entry = [&](const QString& field) {
            // The key is the region's name, spaces included, and the field, such as "United
            // States.phone". A value of blanks alone is trimmed to nothing and counts as missing.
            const QString key = office.region + u'.' + field;
            const QString value = settings.value(key).trimmed();
            if (!value.isEmpty())
                return value;
            if (missing)
                missing->append(key);
            return kNA;
        };
        office.phone = entry(QStringLiteral("phone"));
        office.email = entry(QStringLiteral("email"));
    }
    return offices;
}

// Tries the installed file, then the built-in copy, then the bare regions with N/A throughout, so
// the popup can be built even when both reads fail. `source` follows the file in use, because the
// log line about missing entries names it.
QList<ContactOffice> loadContacts()
{
    QString source = contactsFilePath();
    QList<ContactOffice> offices;
    QStringList missing;
    if (!guarded(Recording::Logged, [&] { offices = readContacts(source, &missing); })) {
        source = kBuiltInContacts;
        // The list must describe only the file named in `source`.
        missing.clear();
        if (!guarded(Recording::Logged, [&] { offices = readContacts(source, &missing); })) {
            offices = contactRegions();
            for (ContactOffice& office : offices)
                office.phone = office.email = kNA;
        }
    }
    // Missing keys go into one log line, not one each. When both reads failed the list is empty
    // and nothing is added here.
    if (!missing.isEmpty())
        record(Recording::Logged,
               errorText(TesselError(
                   kind::KeyError, QStringLiteral("%1 lacks %2; the contact popup shows N/A there")
                                       .arg(source, missing.join(QStringLiteral(", "))))));
    return offices;
}

QString phoneLine(const ContactOffice& office)
{
    return QStringLiteral("Phone: ") + office.phone;
}

QString emailLine(const ContactOffice& office)
{
    return QStringLiteral("Email: ") + office.email;
}

gridLayout* buildContactLayout(const QList<ContactOffice>& offices, std::function<void()> onClose)
{
    auto* grid = new gridLayout;
    grid->addItem(kit::fixedSpace(kCornerWidth, kCornerHeight), 0, 0);

    QLabel* title =
        textLabel(QStringLiteral("Contact Us"), 28, 600, QString::fromLatin1(kit::primaryBlue));
    title->setObjectName(QStringLiteral("contactTitle"));
    grid->addWidget(title, 1, kTitleColumn, Qt::AlignCenter);
    grid->addItem(kit::fixedSpace(0, kTitleGap), 2, kTitleColumn);

    // Starts at the gap below the title, so an empty list puts Close on row 3. For India, blockRow
    // 2 gives row 3 + 5 * 2 = 13, its last gap is row 17, and Close goes to row 18.
    int lastRow = kFirstBlockRow - 1;
    for (const ContactOffice& office : offices) {
        const int row = kFirstBlockRow + kRowsPerBlock * office.blockRow;
        const int column = office.blockColumn;
        QLabel* name = textLabel(office.region, 22, 600);
        name->setObjectName(QStringLiteral("contactRegion_") + office.region);
        grid->addWidget(name, row, column);
        grid->addItem(kit::fixedSpace(0, kNameGap), row + 1, column);
        QLabel* phone = textLabel(phoneLine(office), 18, 500);
        phone->setObjectName(QStringLiteral("contactPhone_") + office.region);
        grid->addWidget(phone, row + 2, column);
        QLabel* email = textLabel(emailLine(office), 18, 500);
        email->setObjectName(QStringLiteral("contactEmail_") + office.region);
        grid->addWidget(email, row + 3, column);
        grid->addItem(kit::fixedSpace(0, kBlockGap), row + 4, column);
        // Offices side by side share their rows and the list may come in any order, so the largest
        // row counts and not the last one.
        lastRow = std::max(lastRow, row + 4);
    }

    auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    close->setObjectName(QStringLiteral("contactClose"));
    // The button is also the connection's context, so the callback goes away with it. An empty
    // callback is not connected, as calling it would throw.
    if (onClose)
        QObject::connect(close, &QPushButton::clicked, close, [f = std::move(onClose)] { f(); });
    grid->addLayout(new buttonLayout({close}), lastRow + 1, kTitleColumn);
    grid->addItem(kit::fixedSpace(kCornerWidth, kCornerHeight), lastRow + 2, 4);
    return grid;
}
