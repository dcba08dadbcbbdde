#pragma once

#include <QString>
#include <utility>

// Owns one file descriptor; closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

// The simulated unit's end of a serial line: a pseudo-terminal whose slave device the
// application opens through a symbolic link at a fixed path.
class PtyLink {
public:
    explicit PtyLink(QString linkPath) : linkPath_(std::move(linkPath)) {}
    ~PtyLink() { close(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // A new pseudo-terminal, linked from the link path. An old symbolic link there is replaced;
    // anything else at that path is left alone and the open fails.
    bool open(QString* error);
    // Closes both ends and removes the link, so the other end sees the line go and cannot open
    // it again.
    void close();
    bool isOpen() const { return master_.valid(); }

    int masterFd() const { return master_.get(); }
    const QString& linkPath() const { return linkPath_; }
    const QString& devicePath() const { return devicePath_; }
    // The baud rate the other end has set on its side, 0 when it is none of the usual rates.
    int lineSpeed() const;

    // Whether a path can take the link: free, or a symbolic link (stale or not).
    static bool linkPathUsable(const QString& path, QString* error);

private:
    QString linkPath_;
    QString devicePath_;
    UniqueFd master_;
    // Held open so that the master end never sees a hang-up between two connections of the
    // other end. Never read or reconfigured from here.
    UniqueFd slave_;
};
