#pragma once
// Helpers of the stored-document tests: folder listings, a write limit that
// makes file writes fail part-way, and the check for a user whom file
// permissions do not stop.

#include <QDir>
#include <QStringEncoder>
#include <QStringList>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The text in Windows-1251, the encoding of stored documents.
inline QByteArray Cp1251(const QString& text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// The names in a folder, hidden ones included, sorted.
inline QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// While it lives, no file of this process can grow beyond `bytes`: a write
// past that fails with EFBIG (the signal that would end the process is
// ignored), as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

// Root may write read-only files; tests of that refusal need another user.
inline bool PermissionsBindUs()
{
    return geteuid() != 0;
}
