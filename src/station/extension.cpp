#include "station/extension.h"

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

} // namespace station
