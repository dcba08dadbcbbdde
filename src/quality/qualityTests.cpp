/*
 * Judges one irradiance sample against limits that follow the sun, and condenses the outcome for
 * display. runTests takes the zenith angle and the extraterrestrial irradiance and fills one
 * TestResult per Test with value, bounds and outcome. markOf and markToolTip work from that array
 * without testing again, so the bounds in a tooltip are those that applied. Nothing is kept
 * between calls. Results are indexed by the Test enum, and the name tables and markOf depend on
 * its order.
 */
#include "quality/qualityTests.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quality {

namespace {

// The limits: lower bound, and the upper bound as factor·Sa·μ0^exponent + offset.
struct Limit {
    double low;
    double factor;
    double exponent;
    double offset;
    bool scalesWithSun = true; // false: DNI's possible bound is Sa itself
};
// With Sa 1361 W/m² and the sun 60° from the zenith, μ0 is 0.5 and 0.5^1.2 about 0.4353, so GHI
// may reach 1.5·1361·0.4353 + 100, about 989 W/m². The rare limit is then about 761, so 800 W/m²
// is possible but rare.
constexpr Limit kGhiPossible{-4, 1.5, 1.2, 100};
constexpr Limit kDniPossible{-4, 1.0, 0.0, 0, false};
constexpr Limit kDhiPossible{-4, 0.95, 1.2, 50};
constexpr Limit kGhiRare{-2, 1.2, 1.2, 50};
constexpr Limit kDniRare{-2, 0.95, 0.2, 10};
constexpr Limit kDhiRare{-2, 0.75, 1.2, 30};

// Half-widths around a ratio of 1: 0.92 to 1.08, or 0.85 to 1.15 with a low sun.
constexpr double kClosureTolerance = 0.08;
constexpr double kClosureToleranceLowSun = 0.15;
constexpr double kRatioLimit = 1.05;
constexpr double kRatioLimitLowSun = 1.10;

// A missing value returns the default result, NotTested with zero bounds. Both bounds are
// inclusive, so a value equal to a limit passes. A NaN fails, because both comparisons are false.
TestResult limitTest(const std::optional<double>& value, const Limit& limit, double mu0,
                     double sa)
{
    TestResult r;
    if (!value)
        return r;
    r.value = *value;
    r.low = limit.low;
    // μ0 is 0 at night, where pow gives 0 for a positive exponent and 1 for exponent 0.
    const double sun = limit.scalesWithSun ? std::pow(mu0, limit.exponent) : 1.0;
    // At night a scaled bound shrinks to its offset: GHI up to 100 W/m² still counts as possible.
    r.high = limit.factor * sa * sun + limit.offset;
    r.outcome = *value >= r.low && *value <= r.high ? Outcome::Pass : Outcome::Fail;
    return r;
}

QString number(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

// Decides which failures a component's tooltip lists. markOf applies the same grouping in its own
// code, so the two have to change together.
bool involves(Test test, Component component)
{
    switch (test) {
    case Test::GhiPossible:
    case Test::GhiRare:
        return component == Component::Ghi;
    case Test::DniPossible:
    case Test::DniRare:
        return component == Component::Dni;
    case Test::DhiPossible:
    case Test::DhiRare:
        return component == Component::Dhi;
    case Test::Closure:
        return true;
    case Test::DiffuseRatio:
        return component != Component::Dni;
    }
    return false;
}

// Meant for a failed test, whose value and bounds are filled in. The default case covers the six
// limit tests. The diffuse ratio names just its upper bound, as its lower one is 0.
QString failureLine(Test test, const TestResult& r)
{
    switch (test) {
    case Test::Closure:
        return QStringLiteral("%1: GHI / (DHI + DNI·cos Z) = %2, allowed %3 to %4")
            .arg(testTitle(test), number(r.value, 3), number(r.low, 2), number(r.high, 2));
    case Test::DiffuseRatio:
        return QStringLiteral("%1: DHI / GHI = %2, allowed below %3")
            .arg(testTitle(test), number(r.value, 3), number(r.high, 2));
    default:
        return QStringLiteral("%1: %2 W/m², allowed %3 to %4 W/m²")
            .arg(testTitle(test), number(r.value), number(r.low), number(r.high));
    }
}

} // namespace

// Indexed by the enum's value: a test added to Test needs its name at the same position here and
// in testTitle, and kTestCount has to grow with it.
QString testColumn(Test test)
{
    static const char* const names[kTestCount] = {
        "GHI_possible", "GHI_rare", "DNI_possible", "DNI_rare",
        "DHI_possible", "DHI_rare", "closure",      "diffuse_ratio"};
    return QString::fromLatin1(names[int(test)]);
}

QString testTitle(Test test)
{
    static const char* const titles[kTestCount] = {
        "GHI physically possible", "GHI extremely rare", "DNI physically possible",
        "DNI extremely rare",      "DHI physically possible", "DHI extremely rare",
        "Closure",                 "Diffuse ratio"};
    return QString::fromLatin1(titles[int(test)]);
}

QString outcomeCode(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Pass:
        return QStringLiteral("pass");
    case Outcome::Fail:
        return QStringLiteral("fail");
    case Outcome::NotTested:
        break;
    }
    return QStringLiteral("untested");
}

Results runTests(const Sample& s, double zenith, double sa)
{
    // Below the horizon the cosine is negative. The floor at 0 keeps pow from returning NaN for a
    // fractional exponent, and keeps DNI from being subtracted in the closure sum.
    const double mu0 = std::max(0.0, std::cos(zenith * 3.14159265358979323846 / 180.0));
    Results r;
    r[int(Test::GhiPossible)] = limitTest(s.ghi, kGhiPossible, mu0, sa);
    r[int(Test::DniPossible)] = limitTest(s.dni, kDniPossible, mu0, sa);
    r[int(Test::DhiPossible)] = limitTest(s.dhi, kDhiPossible, mu0, sa);
    r[int(Test::GhiRare)] = limitTest(s.ghi, kGhiRare, mu0, sa);
    r[int(Test::DniRare)] = limitTest(s.dni, kDniRare, mu0, sa);
    r[int(Test::DhiRare)] = limitTest(s.dhi, kDhiRare, mu0, sa);

    const bool lowSun = zenith >= kLowSunZenith;
    // Entries skipped here stay NotTested, the state Results starts in. A zenith of exactly 93° is
    // skipped, and exactly 75° takes the looser bounds. From 90° on μ0 is 0, so the closure sum is
    // DHI alone.
    if (zenith < kComparisonZenithLimit) {
        if (s.ghi && s.dni && s.dhi) {
            const double sum = *s.dhi + *s.dni * mu0;
            // This minimum also keeps the divisor well away from zero.
            if (sum > kComparisonMinimum) {
                TestResult& c = r[int(Test::Closure)];
                const double tolerance = lowSun ? kClosureToleranceLowSun : kClosureTolerance;
                c.value = *s.ghi / sum;
                c.low = 1.0 - tolerance;
                c.high = 1.0 + tolerance;
                c.outcome = std::abs(c.value - 1.0) <= tolerance ? Outcome::Pass : Outcome::Fail;
            }
        }
        // DNI is not needed, so this test can run where the closure cannot.
        if (s.ghi && s.dhi && *s.ghi > kComparisonMinimum) {
            TestResult& d = r[int(Test::DiffuseRatio)];
            d.value = *s.dhi / *s.ghi;
            d.low = 0;
            d.high = lowSun ? kRatioLimitLowSun : kRatioLimit;
            // Strict, unlike the limit tests: a ratio equal to the bound fails.
            d.outcome = d.value < d.high ? Outcome::Pass : Outcome::Fail;
        }
    }
    return r;
}

// The first match wins, so an impossible value is not reported as rare. When the limits hold but
// the closure fails, all three components become Inconsistent, since the sum cannot tell which of
// them is off.
Mark markOf(Component component, const Results& results)
{
    const auto failed = [&](Test t) { return results[int(t)].outcome == Outcome::Fail; };
    const Test possible = component == Component::Ghi   ? Test::GhiPossible
                          : component == Component::Dni ? Test::DniPossible
                                                        : Test::DhiPossible;
    // Holds because each rare test directly follows its possible test in the enum.
    const Test rare = Test(int(possible) + 1);
    // limitTest skips nothing but a missing value, so this means that the component is absent or
    // that no tests were run.
    if (results[int(possible)].outcome == Outcome::NotTested)
        return Mark::NotTested;
    if (failed(possible))
        return Mark::Impossible;
    if (failed(rare))
        return Mark::Rare;
    if (failed(Test::Closure) || (component != Component::Dni && failed(Test::DiffuseRatio)))
        return Mark::Inconsistent;
    return Mark::Pass;
}

QString markText(Mark mark)
{
    switch (mark) {
    case Mark::Pass:
        return QStringLiteral("Pass");
    case Mark::Rare:
        return QStringLiteral("Rare");
    case Mark::Impossible:
        return QStringLiteral("Impossible");
    case Mark::Inconsistent:
        return QStringLiteral("Inconsistent");
    case Mark::NotTested:
        break;
    }
    return QStringLiteral("Not tested");
}

QString markToolTip(Component component, const Results& results, bool dniDerived)
{
    if (markOf(component, results) == Mark::NotTested)
        return QStringLiteral("Not tested: the instrument reports no value, or its time or "
                              "position is unknown");
    QStringList lines;
    bool closureNamed = false;
    for (int i = 0; i < kTestCount; ++i) {
        const Test test = Test(i);
        if (!involves(test, component) || results[i].outcome != Outcome::Fail)
            continue;
        lines.append(failureLine(test, results[i]));
        closureNamed = closureNamed || test == Test::Closure;
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("All tests passed"));
    // Shown whenever the closure ran, passed or failed, so it can follow "All tests passed". It
    // appears for GHI and DHI as well as DNI.
    if (dniDerived && (closureNamed || results[int(Test::Closure)].outcome != Outcome::NotTested))
        lines.append(QStringLiteral(
            "DNI is derived from GHI and DHI here: the closure test checks the instrument's sun "
            "position, not three independent sensors"));
    return lines.join(u'\n');
}

} // namespace quality
