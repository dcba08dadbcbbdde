#pragma once

#include <QDateTime>

// Memory the program has freed goes back to the system. The allocator keeps what a free leaves
// for the next allocation; a day's graph read and a minute of polls free megabytes that a
// program running for months would otherwise keep resident.
void handBackFreedMemory();

// Blocks of a quarter of a megabyte and more (a day's graph columns, a file's bytes, a picture)
// get pages of their own, which go back to the system as the block is freed. Left to itself,
// the allocator raises that limit at the first such free and puts the next large blocks in its
// heap, whose holes it keeps: megabytes, for as long as the program runs. Called as a program
// starts.
void keepLargeBlocksApart();

// Hands the freed memory back once a minute, on the first tick of each new minute.
class FreedMemoryClock {
public:
    void tick(const QDateTime& now);

private:
    qint64 lastMinute_ = -1;
};
