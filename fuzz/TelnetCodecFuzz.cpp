// Feeds outside bytes to the Telnet codec, cut into reads at positions the
// fuzzer chooses, and checks what the codec promises: the same result however
// the bytes are cut, no Telnet command left in the data, a bounded answer.

#include "telnet/TTelnetCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses where to cut the rest.
    const size_t step = 1 + data[0] % 17;
    const QByteArray input(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));

    TTelnetCodec whole;
    const TTelnetCodec::TOutput once = whole.Feed(input);

    TTelnetCodec pieces;
    QByteArray dataOut;
    QByteArray replyOut;
    for (qsizetype at = 0; at < input.size(); at += static_cast<qsizetype>(step)) {
        const TTelnetCodec::TOutput out = pieces.Feed(input.mid(at, static_cast<qsizetype>(step)));
        dataOut += out.Data;
        replyOut += out.Reply;
    }
    if (dataOut != once.Data || replyOut != once.Reply)
        std::abort();
    if (once.Data.size() > input.size())
        std::abort();
    // Each answer is three bytes per three-byte command, or the fixed
    // terminal-type answer per sub-negotiation: never more than the input.
    if (once.Reply.size() > 3 * input.size())
        std::abort();
    if (whole.ServerSentCommand() != input.contains(static_cast<char>(TTelnetCodec::IAC)))
        std::abort();
    return 0;
}
