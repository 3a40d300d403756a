// Feeds arbitrary command texts to the escape decoder: it either decodes or
// raises the one error it may raise, and the result is never longer than the
// text.

#include "common/TErrors.h"
#include "session/TEscapeDecoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QByteArray decoded = DecodeEscapes(text);
        if (decoded.size() > text.size())
            std::abort();
        // Text without a backslash is copied unchanged.
        if (!text.contains('\\') && decoded != text)
            std::abort();
    } catch (const EEscapeError& e) {
        if (e.Message() != QStringLiteral("Numeric constant too large."))
            std::abort();
    }
    return 0;
}
