/*
 * Checks how the contact offices are read from their file and how the popup built from them is
 * laid out, including what is shown when entries or the whole file are absent. The tests share one
 * program folder, made once in initTestCase. Those that overwrite or remove its contacts file keep
 * the bytes first and write them back at the end, because the other tests read the same file.
 */
#include "app/customWidgets.h"
#include "errors/contactPopup.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "records/directories.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Gives the widget's rectangle in the coordinates of top, so that widgets with different parents
// can be compared. top must be an ancestor of w, as mapTo requires.
QRect geometryIn(const QWidget* w, const QWidget* top)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

} // namespace

class tst_contactPopup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedOfficesAreFictitious();
    void officesSitInTheirBlocks();
    void missingEntriesShowAsNA();
    void unreadableFileFallsBackToTheBuiltInCopy();

private:
    TestHome home_;
};

void tst_contactPopup::initTestCase()
{
    QVERIFY(freshProgramFolder(home_));
    registerFonts();
    // Later tests overwrite and remove this file, so it has to lie inside the test's own folder.
    QCOMPARE(contactsFilePath(), home_.filePath(QStringLiteral("Settings/contacts.txt")));
    QVERIFY(QFile::exists(contactsFilePath()));
}

// The installed file stands in for a deployment's: numbers from the range kept for fiction and
// addresses under the domain reserved for examples, so no real office is ever dialled or mailed.
void tst_contactPopup::installedOfficesAreFictitious()
{
    QStringList missing;
    const QList<ContactOffice> offices = readContacts(contactsFilePath(), &missing);
    QVERIFY(missing.isEmpty());
    QStringList regions;
    for (const ContactOffice& office : offices) {
        regions.append(office.region);
        QVERIFY2(office.phone.startsWith(QStringLiteral("+1 555 01")), qPrintable(office.phone));
        QVERIFY2(office.email.endsWith(QStringLiteral("@example.com")), qPrintable(office.email));
    }
    // The order matters as well as the names: the tests pick offices by position, with 0 for
    // Japan, 1 for Europe and 4 for India.
    QCOMPARE(regions, (QStringList{"Japan", "Europe", "United States", "China", "India"}));
    QCOMPARE(phoneLine(offices[0]), "Phone: " + offices[0].phone);
    QCOMPARE(emailLine(offices[4]), "Email: " + offices[4].email);
}

void tst_contactPopup::officesSitInTheirBlocks()
{
    int closed = 0;
    popupWindow dialog(buildContactLayout(loadContacts(), [&] { ++closed; }));
    dialog.adjustSize();
    dialog.show();
    // Labels have their final places only once the layout has been applied, so the popup is sized,
    // shown and its events handled before anything is measured.
    QCoreApplication::processEvents();
    saveShot(&dialog, QStringLiteral("contactPopup"));

    // A missing label ends the run through qFatal. QVERIFY cannot be used here, since it leaves by
    // a plain return and this lambda has to return a rectangle.
    const auto at = [&](const QString& name) {
        auto* label = dialog.findChild<QLabel*>(name);
        if (!label)
            qFatal("no label %s", qPrintable(name));
        return geometryIn(label, &dialog);
    };
    const QRect japan = at("contactRegion_Japan"), europe = at("contactRegion_Europe");
    const QRect usa = at("contactRegion_United States"), china = at("contactRegion_China");
    const QRect india = at("contactRegion_India"), title = at("contactTitle");

    // Japan and Europe side by side at the top, the title above and between them.
    QCOMPARE(japan.top(), europe.top());
    // QRect::right() is the last pixel inside the rectangle, so a strict comparison means that the
    // columns do not overlap.
    QVERIFY(japan.right() < title.left() && title.right() < europe.left());
    QVERIFY(title.bottom() < japan.top());
    // The United States and China below them, in the same columns.
    QCOMPARE(usa.top(), china.top());
    QCOMPARE(usa.left(), japan.left());
    QCOMPARE(china.left(), europe.left());
    QVERIFY(usa.top() > at("contactEmail_Japan").bottom());
    // India alone, in the left column of the third block.
    QCOMPARE(india.left(), japan.left());
    QVERIFY(india.top() > at("contactEmail_United States").bottom());
    // No visible label that starts at Europe's column or further right may begin level with India
    // or below it, which keeps the right half of the third block empty.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && geometryIn(label, &dialog).left() >= europe.left())
            QVERIFY2(geometryIn(label, &dialog).top() < india.top(), qPrintable(label->text()));
    // Each block: the name, then the phone line, then the e-mail line.
    QVERIFY(at("contactPhone_India").top() > india.bottom());
    // The lines may share one pixel row: a phone line at 100 that is 20 high has its bottom at
    // 119, and the e-mail line may start at 119 but not at 118.
    QVERIFY(at("contactEmail_India").top() > at("contactPhone_India").bottom() - 1);

    // Close centred under the offices.
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("contactClose"));
    const QRect c = geometryIn(close, &dialog);
    QVERIFY(c.top() > at("contactEmail_India").bottom());
    // One pixel is allowed because whole-number centres of odd and even widths round differently.
    QVERIFY2(qAbs(c.center().x() - title.center().x()) <= 1,
             qPrintable(QStringLiteral("%1 vs %2").arg(c.center().x()).arg(title.center().x())));
    QVERIFY(qAbs(c.center().x() - dialog.width() / 2) <= dialog.width() / 20);
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed, 1);
}

void tst_contactPopup::missingEntriesShowAsNA()
{
    // The file covers an entry that is absent, such as Europe.email, and one that is present with
    // no value, India.email. Both have to be read as missing.
    const QString path = home_.filePath(QStringLiteral("partial.txt"));
    QVERIFY(writeFile(path, "Japan.phone = +1 555 0100\nJapan.email = japan@example.com\n"
                            "Europe.phone = +1 555 0101\nIndia.email =\n"));
    QStringList missing;
    const QList<ContactOffice> offices = readContacts(path, &missing);
    QCOMPARE(offices.size(), 5);
    QCOMPARE(offices[1].email, kNA);
    QCOMPARE(offices[4].email, kNA);
    // Five offices with two entries each make ten, and three have values, so seven are reported:
    // office by office, the phone before the e-mail.
    QCOMPARE(missing, (QStringList{"Europe.email", "United States.phone", "United States.email",
                                   "China.phone", "China.email", "India.phone", "India.email"}));

    // Through the program folder's file: the popup still builds, and the log says what lacks.
    QFile original(contactsFilePath());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray kept = original.readAll();
    original.close();
    QVERIFY(writeFile(contactsFilePath(), "Japan.phone = +1 555 0100\n"));
    const QList<ContactOffice> loaded = loadContacts();
    QCOMPARE(loaded[0].phone, QStringLiteral("+1 555 0100"));
    QCOMPARE(loaded[0].email, kNA);
    QVERIFY(home_.errorLogLines().last().contains(QStringLiteral("Japan.email")));
    QVERIFY(writeFile(contactsFilePath(), kept));
}

void tst_contactPopup::unreadableFileFallsBackToTheBuiltInCopy()
{
    QFile original(contactsFilePath());
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray kept = original.readAll();
    original.close();
    QVERIFY(QFile::remove(contactsFilePath()));

    // The count is taken after the file is removed and before it is read, so the one new line can
    // only come from loadContacts.
    const int before = home_.errorLogLines().size();
    const QList<ContactOffice> offices = loadContacts();
    QCOMPARE(offices.size(), 5);
    QVERIFY(offices[0].email.endsWith(QStringLiteral("@example.com")));
    const QStringList lines = home_.errorLogLines();
    QCOMPARE(lines.size(), before + 1);
    QVERIFY(lines.last().contains(QStringLiteral("FileNotFoundError")));
    QVERIFY(writeFile(contactsFilePath(), kept));
}

QTEST_MAIN(tst_contactPopup)
#include "tst_contactPopup.moc"
