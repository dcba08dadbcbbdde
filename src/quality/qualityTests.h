#pragma once

#include <QString>

#include <array>
#include <optional>

// The tests radiation networks run on their archives (the BSRN recommendations of Long and
// Dutton), applied to each sample as it arrives: physically possible and extremely rare limits
// per component, the closure of the three components and the diffuse ratio.
namespace quality {

enum class Test {
    GhiPossible,
    GhiRare,
    DniPossible,
    DniRare,
    DhiPossible,
    DhiRare,
    Closure,
    DiffuseRatio,
};
inline constexpr int kTestCount = 8;
// The QC file's column name of a test, and the name its tooltip and the shares show.
QString testColumn(Test test);
QString testTitle(Test test);

enum class Outcome { Pass, Fail, NotTested };
// The QC file's code of an outcome.
QString outcomeCode(Outcome outcome);

struct TestResult {
    Outcome outcome = Outcome::NotTested;
    double value = 0; // the tested quantity: irradiance, closure ratio or diffuse ratio
    double low = 0;   // the bounds that applied
    double high = 0;
};

// One sample: the three components where the instrument reports them.
struct Sample {
    std::optional<double> ghi;
    std::optional<double> dni;
    std::optional<double> dhi;
};

// Comparisons below 93° only; the band from 75° on is given the looser bounds.
inline constexpr double kLowSunZenith = 75.0;
inline constexpr double kComparisonZenithLimit = 93.0;
// Too little light for a ratio to mean anything.
inline constexpr double kComparisonMinimum = 50.0; // W/m²

using Results = std::array<TestResult, kTestCount>;

// zenith in degrees (apparent), sa the extraterrestrial normal irradiance in W/m².
Results runTests(const Sample& sample, double zenith, double sa);

// What the dashboard shows per component: the worst that a test involving it found.
enum class Mark { Pass, Rare, Impossible, Inconsistent, NotTested };
enum class Component { Ghi, Dni, Dhi };
Mark markOf(Component component, const Results& results);
QString markText(Mark mark);
// The failed tests of a component with their values and limits, one per line; "All tests
// passed" or why nothing was tested otherwise. `dniDerived`: the instrument computes DNI from
// GHI and DHI, so the closure only checks the sun position it used.
QString markToolTip(Component component, const Results& results, bool dniDerived);

} // namespace quality
