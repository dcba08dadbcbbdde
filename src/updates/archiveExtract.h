#pragma once

#include <QString>
#include <QStringList>

// Unpacks a downloaded installer archive (zip) into a folder, refusing anything that could write
// outside it or fill the disk. Call only after the archive's signature has been checked.
namespace archive {

struct Limits {
    // The installer is tens of megabytes; a member inflating past this is a zip bomb.
    qint64 maxMemberBytes = 512LL * 1024 * 1024;
    // All members together.
    qint64 maxTotalBytes = 1024LL * 1024 * 1024;
    // The archive holds one installer; thousands of members are not a release.
    int maxMembers = 1000;
};

// Names safe to write under a folder: relative, no "..", no drive, no backslash, not empty.
bool isSafeMemberName(const QString& name);

// Extracts every member of zipPath into destFolder. Everything is first inflated into a temporary
// folder inside destFolder and moved into place only when the whole archive passed, so a refused
// archive leaves destFolder as it was. A member that inflates to another size than the archive
// states for it refuses the archive. Returns the extracted files' paths; throws TesselError
// (ValueError for a refused member, OSError for a disk failure) otherwise.
QStringList extractAll(const QString& zipPath, const QString& destFolder,
                       const Limits& limits = {});

} // namespace archive
