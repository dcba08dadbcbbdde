#pragma once

#include "app/customWidgets.h"
#include "configuration/instrumentSettings.h"

#include <QString>

// The looks of a field checked as it is typed: blue on a blue rule when valid, red on a red rule
// when not. Both keep the field's width limits.
inline QString checkedFieldStyle(bool valid, int maxWidth = instrumentPage::kFieldMaxWidth)
{
    return QStringLiteral("QLineEdit { background-color: white; color: %1; font-weight: 600; "
                          "border: none; border-bottom: 1px solid %2; min-width: %3px; "
                          "max-width: %4px; }")
        .arg(valid ? QString::fromLatin1(kit::primaryBlue) : QString::fromLatin1(kit::red),
             valid ? QStringLiteral("#009ad8") : QString::fromLatin1(kit::red))
        .arg(instrumentPage::kFieldMinWidth)
        .arg(maxWidth);
}
