#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class gridLayout;

// The contact popup of the side menu: the maker's regional offices, each with one phone number
// and one e-mail address, read from "Settings/contacts.txt" in the program folder. The file is
// installed with the program; a deployment supplies its own.

struct ContactOffice {
    QString region;
    int blockRow = 0;    // the office's block in the popup, rows of five grid rows
    int blockColumn = 0; // grid column 1 or 3
    QString phone;
    QString email;
};

// The five regions in the popup's order with their blocks, without numbers or addresses.
const QList<ContactOffice>& contactRegions();

QString contactsFilePath();

// The offices from a contacts file ("Japan.phone = ...", "Japan.email = ..."). An entry the file
// lacks reads "N/A" and its key goes to `missing`. FileNotFoundError or OSError when the file
// cannot be read.
QList<ContactOffice> readContacts(const QString& path, QStringList* missing = nullptr);

// The program folder's contacts file; when it cannot be read, the copy built into the program.
// Either failure and any missing entry are logged, so a popup with gaps says why in the log.
QList<ContactOffice> loadContacts();

// "Phone: " and "Email: " lines, as the popup shows them.
QString phoneLine(const ContactOffice& office);
QString emailLine(const ContactOffice& office);

// The popup's content on a kit grid: the title, the offices in their blocks and a centred Close.
gridLayout* buildContactLayout(const QList<ContactOffice>& offices, std::function<void()> onClose);
