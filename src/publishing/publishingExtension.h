#pragma once

#include "station/extension.h"

namespace publishing {

// Every logged sample to the station network's broker, through the record's journal, with what
// the checks before it found.
class PublishingExtension : public station::Extension {
public:
    void sampleLogged(const station::Sample& sample) override;
};

} // namespace publishing
