// libFuzzer target: the envelope decryptor on arbitrary file content.
//
// The first input byte chooses the key (the zero key that a key ring's script
// key holds before any password, or a derived one); the rest is the file.
// Whatever the decryptor accepts must come back the same through the
// encryptor, and the only failure it may report is "Invalid file format".
#include "common/TErrors.h"
#include "protect/TEnvelope.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    TCipherKey key{};
    if (data[0] & 1) {
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(0x2B + 37 * i);
    }
    const QByteArray file(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));

    QByteArray text;
    try {
        text = DecryptText(file, key);
    } catch (const ECipherException& error) {
        if (error.Message() != QLatin1String(InvalidFileFormatText))
            std::abort();
        return 0; // shorter than a block, or a count byte above 15
    }

    // At most 15 bytes of the last block are data.
    const qsizetype blocks = file.size() / 16;
    if (text.size() < 16 * (blocks - 1) || text.size() > 16 * (blocks - 1) + 15)
        std::abort();
    // The full blocks come back bit for bit, and the text survives a round trip.
    const QByteArray again = EncryptText(text, key);
    if (again.left(16 * (blocks - 1)) != file.left(16 * (blocks - 1)))
        std::abort();
    if (DecryptText(again, key) != text)
        std::abort();
    return 0;
}
