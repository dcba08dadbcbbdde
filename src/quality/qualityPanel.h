#pragma once

#include "quality/qualityMonitor.h"

#include <QWidget>

#include <array>

class QLabel;

// The dashboard's quality marks of the latest sample, with the failed tests in their tooltips,
// and today's shares of samples that passed each test.
class qualityPanel : public QWidget {
    Q_OBJECT
public:
    explicit qualityPanel(QWidget* parent = nullptr);

    void showSample(const quality::PollQuality& q, bool dniDerived);
    void showShares(const quality::DailyShares& shares);
    // The instrument is lost: its marks go; today's shares stay.
    void clear();

    // For the tests: the mark of a component (GHI, DNI, DHI) and of the two comparisons.
    const QLabel* markLabel(quality::Component c) const { return marks_[int(c)]; }
    const QLabel* closureLabel() const { return closure_; }
    const QLabel* ratioLabel() const { return ratio_; }
    const QLabel* shareLabel(quality::Test t) const { return shares_[int(t)]; }
    const QLabel* samplesLabel() const { return samples_; }

private:
    std::array<QLabel*, 3> marks_{};
    QLabel* closure_ = nullptr;
    QLabel* ratio_ = nullptr;
    std::array<QLabel*, quality::kTestCount> shares_{};
    QLabel* samples_ = nullptr;
};

// The colour of a mark on the dashboard.
QString markColour(quality::Mark mark);
// "99.8 %", or "–" before a tested sample.
QString shareText(const std::optional<double>& share);
