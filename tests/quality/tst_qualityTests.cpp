// The per-sample tests at the edges of every limit, the marks they give each component, and the
// tooltips that name the failed test.
#include "quality/qualityTests.h"

#include <QTest>

#include <cmath>
#include <optional>

using quality::Component;
using quality::Mark;
using quality::Outcome;
using quality::Test;

// QtTest carries column values in a QVariant, so each enumeration used in addColumn and QFETCH
// needs this. The macro specialises a Qt template and has to stand outside any namespace.
Q_DECLARE_METATYPE(quality::Test)
Q_DECLARE_METATYPE(quality::Outcome)
Q_DECLARE_METATYPE(quality::Mark)
Q_DECLARE_METATYPE(quality::Component)

namespace {

// Goes both into the bounds below and into runTests. The edge rows hold only while the two use the
// same value.
constexpr double kSa = 1361.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(); // "not reported"

// The data columns are plain doubles, so a missing reading travels as NaN and becomes an empty
// optional here. A comparison with kNaN would not work, as NaN is unequal even to itself.
std::optional<double> given(double v)
{
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// Without the clamp a zenith of 120° would give -0.5, and std::pow of a negative number with
// exponent 1.2 is NaN.
double mu(double zenith)
{
    return std::max(0.0, std::cos(zenith * M_PI / 180.0));
}

// The upper bounds as the networks publish them.
double ghiPossible(double z) { return 1.5 * kSa * std::pow(mu(z), 1.2) + 100; }
// At zenith 60° mu is 0.5 and 0.5^1.2 ≈ 0.435, which makes this bound about 761 W/m² and the
// possible one above about 989.
double ghiRare(double z) { return 1.2 * kSa * std::pow(mu(z), 1.2) + 50; }
// The small exponent lets the bound fall slowly as the sun sinks: at 60° 0.5^0.2 ≈ 0.87, so about
// 1136 W/m² is still allowed.
double dniRare(double z) { return 0.95 * kSa * std::pow(mu(z), 0.2) + 10; }
double dhiPossible(double z) { return 0.95 * kSa * std::pow(mu(z), 1.2) + 50; }
double dhiRare(double z) { return 0.75 * kSa * std::pow(mu(z), 1.2) + 30; }

// In W/m²: far larger than the rounding error of the bounds, far smaller than the gaps between
// them.
constexpr double kStep = 0.01; // just beyond an edge

// DNI for a closure ratio r with the given GHI and DHI at zenith z.
double dniForClosure(double ghi, double dhi, double z, double r)
{
    // Solves r = ghi / (dni · mu + dhi) for dni. With 600, 100, 74.9° and 1.0799 it gives (555.6 -
    // 100) / 0.2605 ≈ 1749. The zenith has to be below 90°, or this divides by zero.
    return (ghi / r - dhi) / mu(z);
}

} // namespace

class tst_qualityTests : public QObject {
    Q_OBJECT

private slots:
    void limitsAtTheirEdges_data();
    void limitsAtTheirEdges();
    void marksOfEachComponent_data();
    void marksOfEachComponent();
    void tooltipsNameTheFailedTest();
};

// Each row names the one test it is about and leaves unneeded components at kNaN. Other tests may
// fail for the same values without harm, since just the named outcome is compared.
void tst_qualityTests::limitsAtTheirEdges_data()
{
    QTest::addColumn<double>("ghi");
    QTest::addColumn<double>("dni");
    QTest::addColumn<double>("dhi");
    QTest::addColumn<double>("zenith");
    QTest::addColumn<Test>("test");
    QTest::addColumn<Outcome>("expected");

    const double z = 60;
    // The lower limits are fixed numbers that do not move with the sun: -4 for possible and -2 for
    // rare, each still passing itself.
    QTest::newRow("GHI -4 possible") << -4.0 << kNaN << kNaN << z << Test::GhiPossible << Outcome::Pass;
    QTest::newRow("GHI below -4") << -4.0 - kStep << kNaN << kNaN << z << Test::GhiPossible << Outcome::Fail;
    QTest::newRow("GHI -2 rare") << -2.0 << kNaN << kNaN << z << Test::GhiRare << Outcome::Pass;
    QTest::newRow("GHI below -2") << -2.0 - kStep << kNaN << kNaN << z << Test::GhiRare << Outcome::Fail;
    // The value lies on the limit, which still passes. The helper must therefore not come out even
    // one rounding step above the bound that runTests computes.
    QTest::newRow("GHI at possible bound") << ghiPossible(z) << kNaN << kNaN << z << Test::GhiPossible << Outcome::Pass;
    QTest::newRow("GHI over possible bound") << ghiPossible(z) + kStep << kNaN << kNaN << z << Test::GhiPossible << Outcome::Fail;
    QTest::newRow("GHI at rare bound") << ghiRare(z) << kNaN << kNaN << z << Test::GhiRare << Outcome::Pass;
    QTest::newRow("GHI over rare bound") << ghiRare(z) + kStep << kNaN << kNaN << z << Test::GhiRare << Outcome::Fail;
    // The possible bound for DNI is Sa itself, without a zenith term, so the same value passes
    // again in the night rows.
    QTest::newRow("DNI at Sa") << kNaN << kSa << kNaN << z << Test::DniPossible << Outcome::Pass;
    QTest::newRow("DNI over Sa") << kNaN << kSa + kStep << kNaN << z << Test::DniPossible << Outcome::Fail;
    QTest::newRow("DNI at rare bound") << kNaN << dniRare(z) << kNaN << z << Test::DniRare << Outcome::Pass;
    QTest::newRow("DNI over rare bound") << kNaN << dniRare(z) + kStep << kNaN << z << Test::DniRare << Outcome::Fail;
    QTest::newRow("DHI at possible bound") << kNaN << kNaN << dhiPossible(z) << z << Test::DhiPossible << Outcome::Pass;
    QTest::newRow("DHI over possible bound") << kNaN << kNaN << dhiPossible(z) + kStep << z << Test::DhiPossible << Outcome::Fail;
    QTest::newRow("DHI at rare bound") << kNaN << kNaN << dhiRare(z) << z << Test::DhiRare << Outcome::Pass;
    QTest::newRow("DHI over rare bound") << kNaN << kNaN << dhiRare(z) + kStep << z << Test::DhiRare << Outcome::Fail;

    // Night: μ0 clamps at 0, leaving the offsets (and Sa itself for DNI).
    const double night = 120;
    QTest::newRow("night GHI 100") << 100.0 << kNaN << kNaN << night << Test::GhiPossible << Outcome::Pass;
    QTest::newRow("night GHI over 100") << 100.0 + kStep << kNaN << kNaN << night << Test::GhiPossible << Outcome::Fail;
    QTest::newRow("night GHI 50 rare") << 50.0 << kNaN << kNaN << night << Test::GhiRare << Outcome::Pass;
    QTest::newRow("night GHI over 50 rare") << 50.0 + kStep << kNaN << kNaN << night << Test::GhiRare << Outcome::Fail;
    // 0 raised to 0.2 is 0, so just the offset of 10 is left of the rare bound.
    QTest::newRow("night DNI 10 rare") << kNaN << 10.0 << kNaN << night << Test::DniRare << Outcome::Pass;
    QTest::newRow("night DNI over 10 rare") << kNaN << 10.0 + kStep << kNaN << night << Test::DniRare << Outcome::Fail;
    QTest::newRow("night DNI at Sa") << kNaN << kSa << kNaN << night << Test::DniPossible << Outcome::Pass;
    QTest::newRow("night DHI 30 rare") << kNaN << kNaN << 30.0 << night << Test::DhiRare << Outcome::Pass;
    QTest::newRow("night DHI over 50") << kNaN << kNaN << 50.0 + kStep << night << Test::DhiPossible << Outcome::Fail;

    // Closure: ±8 % below 75°, ±15 % from 75° to 93°, not at all from 93° on.
    const double g = 600, d = 100;
    // The ratios stop a little short of or beyond the edge, 1.0799 and 1.0811 around 1.08, because
    // DNI is worked back from them and rounding could push an exact 1.08 to either side.
    QTest::newRow("closure 1.08 at 74.9") << g << dniForClosure(g, d, 74.9, 1.0799) << d << 74.9 << Test::Closure << Outcome::Pass;
    QTest::newRow("closure 1.081 at 74.9") << g << dniForClosure(g, d, 74.9, 1.0811) << d << 74.9 << Test::Closure << Outcome::Fail;
    QTest::newRow("closure 0.92 at 74.9") << g << dniForClosure(g, d, 74.9, 0.9201) << d << 74.9 << Test::Closure << Outcome::Pass;
    QTest::newRow("closure 0.919 at 74.9") << g << dniForClosure(g, d, 74.9, 0.9189) << d << 74.9 << Test::Closure << Outcome::Fail;
    // The ratio that failed at 74.9° passes here: 75° itself belongs to the wider band.
    QTest::newRow("closure 1.081 at 75") << g << dniForClosure(g, d, 75, 1.0811) << d << 75.0 << Test::Closure << Outcome::Pass;
    QTest::newRow("closure 1.149 at 75") << g << dniForClosure(g, d, 75, 1.1499) << d << 75.0 << Test::Closure << Outcome::Pass;
    // The sun is under the horizon, where dniForClosure cannot be used. With DNI at 0 the sum is
    // DHI alone, and g / 1.1511 ≈ 521 W/m² sets the ratio.
    QTest::newRow("closure 1.151 at 92.9") << g << 0.0 << g / 1.1511 << 92.9 << Test::Closure << Outcome::Fail;
    QTest::newRow("closure at 93") << g << 0.0 << 100.0 << 93.0 << Test::Closure << Outcome::NotTested;
    // 500 / 50 = 10 would fail by far, but a sum of 50 is not yet enough to judge. The next row's
    // 50.1 is, and fails.
    QTest::newRow("closure sum 50") << 500.0 << 0.0 << 50.0 << 80.0 << Test::Closure << Outcome::NotTested;
    QTest::newRow("closure sum over 50") << 500.0 << 0.0 << 50.1 << 92.0 << Test::Closure << Outcome::Fail;
    QTest::newRow("closure without DNI") << g << kNaN << d << 30.0 << Test::Closure << Outcome::NotTested;

    // Diffuse ratio: below 1.05 under 75°, below 1.10 from 75° to 93°, only for GHI over 50.
    QTest::newRow("ratio GHI 50") << 50.0 << kNaN << 80.0 << 60.0 << Test::DiffuseRatio << Outcome::NotTested;
    QTest::newRow("ratio GHI 50.1") << 50.1 << kNaN << 80.0 << 60.0 << Test::DiffuseRatio << Outcome::Fail;
    QTest::newRow("ratio 1.049 at 74.9") << 200.0 << kNaN << 209.8 << 74.9 << Test::DiffuseRatio << Outcome::Pass;
    // 210 / 200 is the limit itself and fails, unlike the irradiance bounds, which pass at their
    // edge.
    QTest::newRow("ratio 1.05 at 74.9") << 200.0 << kNaN << 210.0 << 74.9 << Test::DiffuseRatio << Outcome::Fail;
    QTest::newRow("ratio 1.05 at 75") << 200.0 << kNaN << 210.0 << 75.0 << Test::DiffuseRatio << Outcome::Pass;
    QTest::newRow("ratio 1.10 at 92.9") << 200.0 << kNaN << 220.0 << 92.9 << Test::DiffuseRatio << Outcome::Fail;
    QTest::newRow("ratio at 93") << 200.0 << kNaN << 400.0 << 93.0 << Test::DiffuseRatio << Outcome::NotTested;
    QTest::newRow("ratio without DHI") << 200.0 << kNaN << kNaN << 30.0 << Test::DiffuseRatio << Outcome::NotTested;
    QTest::newRow("GHI not reported") << kNaN << 800.0 << 100.0 << 30.0 << Test::GhiPossible << Outcome::NotTested;
}

void tst_qualityTests::limitsAtTheirEdges()
{
    QFETCH(double, ghi);
    QFETCH(double, dni);
    QFETCH(double, dhi);
    QFETCH(double, zenith);
    QFETCH(Test, test);
    QFETCH(Outcome, expected);
    const quality::Results r =
        quality::runTests({given(ghi), given(dni), given(dhi)}, zenith, kSa);
    // Results are indexed by the number of the test, so the order of the Test enumeration and of
    // the results must stay the same.
    QCOMPARE(r[int(test)].outcome, expected);
}

void tst_qualityTests::marksOfEachComponent_data()
{
    QTest::addColumn<double>("ghi");
    QTest::addColumn<double>("dni");
    QTest::addColumn<double>("dhi");
    QTest::addColumn<Component>("component");
    QTest::addColumn<Mark>("expected");
    // Zenith 40°: a clear sky of 100 + 850·cos 40° ≈ 751 W/m².
    const double dni = 850, dhi = 100, ghi = dhi + dni * mu(40);
    QTest::newRow("clear sky GHI") << ghi << dni << dhi << Component::Ghi << Mark::Pass;
    QTest::newRow("clear sky DNI") << ghi << dni << dhi << Component::Dni << Mark::Pass;
    // At 40° the possible bound is about 1583 W/m². 2000 also breaks the rare bound and the
    // closure, so the row shows that Impossible wins over the milder marks.
    QTest::newRow("impossible GHI") << 2000.0 << dni << dhi << Component::Ghi << Mark::Impossible;
    // 1300 lies between the rare bound, about 1236 here, and Sa. The closure fails as well, at 751
    // / 1096 ≈ 0.69, and Rare takes precedence over it.
    QTest::newRow("rare DNI") << ghi << 1300.0 << dhi << Component::Dni << Mark::Rare;
    QTest::newRow("GHI off closure") << ghi * 1.2 << dni << dhi << Component::Ghi << Mark::Inconsistent;
    // Just GHI was scaled, but a failed closure cannot tell which component is wrong, so DNI gets
    // the same mark.
    QTest::newRow("DNI off closure") << ghi * 1.2 << dni << dhi << Component::Dni << Mark::Inconsistent;
    // DHI above GHI fails the ratio, which involves GHI and DHI but not DNI.
    QTest::newRow("DHI over GHI: DHI") << 300.0 << kNaN << 330.0 << Component::Dhi << Mark::Inconsistent;
    QTest::newRow("DHI over GHI: GHI") << 300.0 << kNaN << 330.0 << Component::Ghi << Mark::Inconsistent;
    // Without a DNI reading neither its own bounds nor the closure can run, and the failed ratio
    // does not count against it.
    QTest::newRow("DHI over GHI: DNI absent") << 300.0 << kNaN << 330.0 << Component::Dni << Mark::NotTested;
}

void tst_qualityTests::marksOfEachComponent()
{
    QFETCH(double, ghi);
    QFETCH(double, dni);
    QFETCH(double, dhi);
    QFETCH(Component, component);
    QFETCH(Mark, expected);
    // The zenith has to match the mu(40) with which the clear-sky GHI was built, or the closure
    // rows would shift.
    const quality::Results r = quality::runTests({given(ghi), given(dni), given(dhi)}, 40, kSa);
    QCOMPARE(quality::markOf(component, r), expected);
}

void tst_qualityTests::tooltipsNameTheFailedTest()
{
    const quality::Results impossible = quality::runTests({2000.0, 850.0, 100.0}, 40, kSa);
    const QString tip = quality::markToolTip(Component::Ghi, impossible, false);
    QVERIFY2(tip.contains("GHI physically possible: 2000.0 W/m²"), qPrintable(tip));
    // 2000 breaks both GHI bounds, and the tooltip names every failed test, not just the one that
    // decided the mark.
    QVERIFY(tip.contains("GHI extremely rare"));
    // The tooltip keeps to tests that involve its component; DNI's own bounds have no place under
    // GHI.
    QVERIFY(!tip.contains("DNI physically") && !tip.contains("DNI extremely"));

    const double ghi = 100 + 850 * mu(40);
    const quality::Results clear = quality::runTests({ghi, 850.0, 100.0}, 40, kSa);
    QCOMPARE(quality::markToolTip(Component::Dhi, clear, false), QStringLiteral("All tests passed"));
    // Where the instrument derives DNI, the closure says what it really checks.
    QVERIFY(quality::markToolTip(Component::Dni, clear, true).contains("sun position"));

    // An empty DNI differs from a DNI of 0, which would be tested and would upset the closure.
    const quality::Results missing = quality::runTests({ghi, std::nullopt, 100.0}, 40, kSa);
    QVERIFY(quality::markToolTip(Component::Dni, missing, false).startsWith("Not tested"));
}

// The functions under test work on plain numbers and strings, so no application object is needed.
QTEST_APPLESS_MAIN(tst_qualityTests)
#include "tst_qualityTests.moc"
