#include "extensions/builtInExtensions.h"

#include "logbook/logbookExtension.h"
#include "publishing/publishingExtension.h"
#include "quality/qualityExtension.h"
#include "station/extension.h"

void addBuiltInExtensions()
{
    static const bool added = [] {
        // The order a logged sample visits them once the files have its line: the publisher's
        // journal line follows the data file's at once, the QC file's comes after it. (What
        // the quality checks find is there before any file is written.)
        station::addExtension([] { return std::make_unique<publishing::PublishingExtension>(); });
        station::addExtension([] { return std::make_unique<quality::QualityExtension>(); });
        // Its entries ride with the next published sample; which extension sees a poll first
        // does not matter for that, since every one sees it before any is handed a logged one.
        station::addExtension([] { return std::make_unique<logbook::LogbookExtension>(); });
        return true;
    }();
    (void)added;
}
