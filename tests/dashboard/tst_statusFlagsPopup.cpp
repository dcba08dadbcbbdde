/*
 * Builds the popup for one status code, reads its labels back by object name and clicks its close
 * button to see that the callback runs. The program data and fonts are set up once, before the
 * popup is built.
 */
#include "app/customWidgets.h"
#include "dashboard/statusFlagsPopup.h"
#include "link/QORD_Dicts.h"
#include "records/directories.h"
#include "support/screens.h"
#include "support/testHome.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class tst_statusFlagsPopup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void statusFlagsPopupListsEachFlag();

private:
    TestHome home_;
};

void tst_statusFlagsPopup::initTestCase()
{
    QVERIFY(home_.isValid());
    QVERIFY(installProgramData());
    registerFonts();
}

void tst_statusFlagsPopup::statusFlagsPopupListsEachFlag()
{
    int closed = 0;
    // The callback counts through a reference, so closed is declared before dialog and outlives
    // it.
    popupWindow dialog(buildStatusFlagsLayout(StatusFlag_Dict().value("24"), [&] { ++closed; }));
    shot(dialog, QStringLiteral("statusFlagsPopup"));
    QStringList flags;
    for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("statusFlag"))) {
        flags.append(label->text());
        QVERIFY(label->styleSheet().contains(QString::fromLatin1(kit::red)));
        QCOMPARE(label->height(), 42);
    }
    // The comparison is in order, and it also catches an empty popup, for which the loop above
    // would check nothing.
    QCOMPARE(flags, (QStringList{"Offset Error", "No Motor"}));
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("statusFlagsTitle"));
    QCOMPARE(title->text(), QStringLiteral("System Status Flags"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("statusFlagsClose")),
                      Qt::LeftButton);
    QCOMPARE(closed, 1);
}

QTEST_MAIN(tst_statusFlagsPopup)
#include "tst_statusFlagsPopup.moc"
