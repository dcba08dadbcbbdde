#include "publishing/publishingExtension.h"

#include "publishing/livePublishing.h"

namespace publishing {

void PublishingExtension::sampleLogged(const station::Sample& sample)
{
    publishLoggedSample(sample.record, sample.findings);
}

} // namespace publishing
