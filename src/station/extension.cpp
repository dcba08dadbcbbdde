#include "station/extension.h"

#include "errors/errorLog.h"

#include <algorithm>

namespace station {

namespace {

std::vector<ExtensionFactory>& factories()
{
    static std::vector<ExtensionFactory> added;
    return added;
}

} // namespace

void addExtension(ExtensionFactory factory)
{
    if (factory)
        factories().push_back(std::move(factory));
}

Extensions makeExtensions()
{
    Extensions made;
    for (const ExtensionFactory& factory : factories())
        if (std::unique_ptr<Extension> extension = factory())
            made.push_back(std::move(extension));
    return made;
}

void tell(const Extensions& extensions, QORD& record, const StationEvent& event)
{
    for (const auto& extension : extensions)
        guarded(Recording::Full, [&] { extension->event(record, event); });
}

QList<TimeMark> timeMarks(const Extensions& extensions, const QORD& record,
                          const QDateTime& fromUtc, const QDateTime& toUtc)
{
    QList<TimeMark> marks;
    for (const auto& extension : extensions)
        guarded(Recording::Logged,
                [&] { marks.append(extension->timeMarks(record, fromUtc, toUtc)); });
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TimeMark& a, const TimeMark& b) { return a.utc < b.utc; });
    return marks;
}

} // namespace station
