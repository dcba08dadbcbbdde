#include "station/freedMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void handBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void keepLargeBlocksApart()
{
#ifdef __GLIBC__
    constexpr int kLargeBlockBytes = 256 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

void FreedMemoryClock::tick(const QDateTime& now)
{
    const qint64 minute = now.toSecsSinceEpoch() / 60;
    if (minute == lastMinute_)
        return;
    // The first tick only starts the count: a start has just read what it needs.
    if (lastMinute_ >= 0)
        handBackFreedMemory();
    lastMinute_ = minute;
}
