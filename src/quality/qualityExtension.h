#pragma once

#include "quality/qualityTests.h"
#include "station/extension.h"

#include <QJsonObject>
#include <QPointer>
#include <optional>

class QLabel;
class qualityPanel;

namespace quality {

class QualityDesk;
struct PollQuality;

// The test outcomes of a tested sample as it is published: each test's column name with its
// code, null where the test did not apply.
QJsonObject outcomeFlags(const Results& results);

// Data quality of each sample as it arrives: the marks and today's shares under the graph, the
// clock and sun-position warning in the header, the day's QC file beside the data file.
class QualityExtension : public station::Extension {
public:
    QualityExtension();
    ~QualityExtension() override;

    QWidget* buildScreenPart(ScreenPart part, QWidget* parent) override;
    void polled(station::LoggedSample& sample) override;
    void sampleLogged(const station::LoggedSample& sample) override;

private:
    std::unique_ptr<QualityDesk> desk_;
    QPointer<qualityPanel> panel_;
    QPointer<QLabel> warning_;
    // What polled() found for the sample that sampleLogged() then gets.
    const QORD* checked_ = nullptr;
    std::unique_ptr<PollQuality> found_;
};

} // namespace quality
