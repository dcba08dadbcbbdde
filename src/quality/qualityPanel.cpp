#include "quality/qualityPanel.h"

#include "app/customWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVariant>

namespace {

constexpr int kCaptionPx = 13;
constexpr int kValuePx = 14;
constexpr int kColumnWidth = 118;
constexpr int kRowHeight = 26;
// Amber: worth a look, not a proven fault.
constexpr char kAmber[] = "#E39B1B";
const QString kDot = QStringLiteral("\u25CF ");
constexpr char kMarkProperty[] = "qualityMark";

// The label gets its parent at once, so Qt deletes it with the panel. The fixed height is the same
// as in value(), which keeps a row aligned.
QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = kit::textLabel(text, kCaptionPx, 600, QStringLiteral("#333333"));
    label->setParent(parent);
    label->setFixedHeight(kRowHeight);
    return label;
}

// Starts as a dash, which stays until a mark or share replaces it. The minimum width keeps a
// column from shrinking to a short text.
QLabel* value(QWidget* parent)
{
    QLabel* label = kit::textLabel(QStringLiteral("–"), kValuePx, 400);
    label->setParent(parent);
    label->setFixedHeight(kRowHeight);
    label->setMinimumWidth(kColumnWidth);
    return label;
}

// Text and tooltip are written at every call, the style only when the stored mark differs. A label
// without the property yields an invalid QVariant, so its first call sets the style too. Code that
// restyled such a label directly would leave the property stale, and the colour wrong until the
// mark changes.
void setMark(QLabel* label, quality::Mark mark, const QString& text, const QString& tip)
{
    label->setText(kDot + text);
    // A style sheet is parsed again at every set: only a mark that changed gets its colour.
    const QVariant shown = label->property(kMarkProperty);
    if (!shown.isValid() || shown.toInt() != int(mark)) {
        label->setStyleSheet(kit::textStyle(kValuePx, 600, markColour(mark)));
        label->setProperty(kMarkProperty, int(mark));
    }
    label->setToolTip(tip);
}

// A comparison shown like a mark: passed, failed (inconsistent) or not tested.
void setComparison(QLabel* label, const quality::TestResult& r, const QString& tip)
{
    const quality::Mark mark = r.outcome == quality::Outcome::Pass ? quality::Mark::Pass
                               : r.outcome == quality::Outcome::Fail
                                   ? quality::Mark::Inconsistent
                                   : quality::Mark::NotTested;
    // Mark::Inconsistent lends a failed comparison its amber colour, but the text says "Fail", as
    // the label stands for one test and not for a component.
    setMark(label, mark,
            r.outcome == quality::Outcome::Fail ? QStringLiteral("Fail") : quality::markText(mark),
            tip);
}

// NotTested is handled first because value, low and high are then still their default zeros. With
// a high sun, GHI 600 against DHI 100 plus DNI·cos Z 400 reads 1.200, allowed 0.92 to 1.08.
QString comparisonTip(quality::Test test, const quality::TestResult& r, bool dniDerived)
{
    using quality::Outcome;
    QString tip;
    if (r.outcome == Outcome::NotTested)
        tip = test == quality::Test::Closure
                  ? QStringLiteral("Not tested: needs all three components, DHI + DNI·cos Z "
                                   "above 50 W/m² and the sun less than 93° from the zenith")
                  : QStringLiteral("Not tested: needs GHI above 50 W/m² and the sun less than "
                                   "93° from the zenith");
    else if (test == quality::Test::Closure)
        tip = QStringLiteral("GHI / (DHI + DNI·cos Z) = %1, allowed %2 to %3")
                  .arg(QString::number(r.value, 'f', 3), QString::number(r.low, 'f', 2),
                       QString::number(r.high, 'f', 2));
    else
        tip = QStringLiteral("DHI / GHI = %1, allowed below %2")
                  .arg(QString::number(r.value, 'f', 3), QString::number(r.high, 'f', 2));
    // Added to the untested text as well as to the figures.
    if (test == quality::Test::Closure && dniDerived)
        tip += QStringLiteral("\nDNI is derived from GHI and DHI here: this test checks the "
                              "instrument's sun position, not three independent sensors");
    return tip;
}

} // namespace

// Rare and Inconsistent share one colour, so the text has to tell them apart. NotTested leaves the
// switch and gets the grey at the end, as would a value outside the enum.
QString markColour(quality::Mark mark)
{
    switch (mark) {
    case quality::Mark::Pass:
        return QString::fromLatin1(kit::green);
    case quality::Mark::Rare:
    case quality::Mark::Inconsistent:
        return QString::fromLatin1(kAmber);
    case quality::Mark::Impossible:
        return QString::fromLatin1(kit::red);
    case quality::Mark::NotTested:
        break;
    }
    return QStringLiteral("#808080");
}

// The share is a fraction from 0 to 1, or empty while nothing was tested. 0.998 gives "99.8 %",
// 0.9996 is held at "99.9 %" and exactly 1 gives "100 %".
QString shareText(const std::optional<double>& share)
{
    if (!share)
        return QStringLiteral("–");
    // 99.95 % and up reads 100 %, unless a sample failed: then never more than 99.9 %.
    const double percent = *share * 100.0;
    if (*share < 1.0 && percent > 99.9)
        return QStringLiteral("99.9 %");
    // A tiny share such as 0.0004 prints "0.0 %", so "0 %" without a decimal means that no tested
    // sample passed.
    return QString::number(percent, 'f', percent >= 99.95 || percent == 0 ? 0 : 1) +
           QStringLiteral(" %");
}

qualityPanel::qualityPanel(QWidget* parent) : QWidget(parent)
{
    kit::makePanel(*this, QStringLiteral("qualityPanel"), QStringLiteral("white"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);

    QLabel* title = kit::textLabel(QStringLiteral("Data quality"), 16, 600);
    title->setParent(this);
    grid->addWidget(title, 0, 0);
    const QStringList heads = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI"),
                               QStringLiteral("Closure"), QStringLiteral("Diffuse ratio")};
    for (int i = 0; i < heads.size(); ++i)
        grid->addWidget(caption(heads[i], this), 0, 1 + i);

    grid->addWidget(caption(QStringLiteral("Latest sample"), this), 1, 0);
    for (int c = 0; c < 3; ++c) {
        marks_[c] = value(this);
        grid->addWidget(new labelSlot(marks_[c]), 1, 1 + c);
    }
    closure_ = value(this);
    ratio_ = value(this);
    grid->addWidget(new labelSlot(closure_), 1, 4);
    grid->addWidget(new labelSlot(ratio_), 1, 5);

    grid->addWidget(caption(QStringLiteral("Passed today: physically possible"), this), 2, 0);
    grid->addWidget(caption(QStringLiteral("Passed today: extremely rare"), this), 3, 0);
    for (int i = 0; i < quality::kTestCount; ++i)
        shares_[i] = value(this);
    using quality::Test;
    grid->addWidget(new labelSlot(shares_[int(Test::GhiPossible)]), 2, 1);
    grid->addWidget(new labelSlot(shares_[int(Test::DniPossible)]), 2, 2);
    grid->addWidget(new labelSlot(shares_[int(Test::DhiPossible)]), 2, 3);
    grid->addWidget(new labelSlot(shares_[int(Test::Closure)]), 2, 4);
    grid->addWidget(new labelSlot(shares_[int(Test::DiffuseRatio)]), 2, 5);
    grid->addWidget(new labelSlot(shares_[int(Test::GhiRare)]), 3, 1);
    grid->addWidget(new labelSlot(shares_[int(Test::DniRare)]), 3, 2);
    grid->addWidget(new labelSlot(shares_[int(Test::DhiRare)]), 3, 3);

    samples_ = kit::textLabel(QString(), 12, 400, QStringLiteral("#666666"));
    samples_->setParent(this);
    // Its count goes up at every poll; the panel's layout runs again only when it grows wider.
    grid->addWidget(new labelSlot(samples_), 4, 0, 1, 6);
    grid->setColumnStretch(6, 1);
    clear();
    samples_->setText(QStringLiteral("No samples checked today yet"));
}

void qualityPanel::showSample(const quality::PollQuality& q, bool dniDerived)
{
    // Both paths repaint all five marks, so nothing of the previous sample stays visible.
    if (!q.tested) {
        const QString why =
            QStringLiteral("Not tested: the instrument's time or position is not known");
        for (QLabel* m : marks_)
            setMark(m, quality::Mark::NotTested, quality::markText(quality::Mark::NotTested), why);
        setMark(closure_, quality::Mark::NotTested, quality::markText(quality::Mark::NotTested),
                why);
        setMark(ratio_, quality::Mark::NotTested, quality::markText(quality::Mark::NotTested),
                why);
        return;
    }
    // markOf folds the tests that involve a component into one mark, while the two comparisons
    // below show their own outcome. A failed closure thus appears on its own label and can also
    // turn the components Inconsistent.
    for (int c = 0; c < 3; ++c) {
        const auto component = quality::Component(c);
        const quality::Mark mark = quality::markOf(component, q.results);
        setMark(marks_[c], mark, quality::markText(mark),
                quality::markToolTip(component, q.results, dniDerived));
    }
    using quality::Test;
    setComparison(closure_, q.results[int(Test::Closure)],
                  comparisonTip(Test::Closure, q.results[int(Test::Closure)], dniDerived));
    // The diffuse ratio does not use DNI, so the note about derived DNI is switched off.
    setComparison(ratio_, q.results[int(Test::DiffuseRatio)],
                  comparisonTip(Test::DiffuseRatio, q.results[int(Test::DiffuseRatio)], false));
}

void qualityPanel::showShares(const quality::DailyShares& shares)
{
    for (int i = 0; i < quality::kTestCount; ++i) {
        const auto test = quality::Test(i);
        // A test without a tested sample has an empty share and reads as a dash, which is not the
        // same as "0 %", where samples were tested and failed.
        shares_[i]->setText(shareText(shares.share(test)));
        shares_[i]->setToolTip(quality::testTitle(test) +
                               QStringLiteral(": share of today's tested samples that passed"));
    }
    // The English locale groups digits whatever the system's locale is: 1440 reads "1,440".
    samples_->setText(QStringLiteral("%1 samples checked today (local time), against the sun's "
                                     "position by the NREL Solar Position Algorithm")
                          .arg(QLocale(QLocale::English).toString(shares.samples())));
}

// Goes through setMark so that the stored mark becomes NotTested together with the grey colour.
// The dash, unlike "Not tested", tells that there is no sample at all.
void qualityPanel::clear()
{
    for (QLabel* m : marks_)
        setMark(m, quality::Mark::NotTested, QStringLiteral("–"), QString());
    setMark(closure_, quality::Mark::NotTested, QStringLiteral("–"), QString());
    setMark(ratio_, quality::Mark::NotTested, QStringLiteral("–"), QString());
}
