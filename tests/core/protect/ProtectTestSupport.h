#pragma once
// Helpers of the protection tests.

#include "protect/TCipherKey.h"
#include "protect/TDigest.h"
#include "protect/TKeyDigest.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <sys/resource.h>

// The key a password leads to: DeriveKey(MakeSecurityID(password), 16).
inline TCipherKey KeyOfPassword(const QByteArray& password)
{
    return DeriveScriptKey(MakeSecurityID(password));
}

// A small plain document as the store writes them.
inline QByteArray PlainDocument(const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\n<Main>") + body +
           QByteArrayLiteral("</Main>\n");
}

// Makes writing a file beyond `bytes` fail (EFBIG) for this process while it
// lives: a real write failure in the middle of a file, even for root.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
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
