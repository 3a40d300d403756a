// Feeds outside bytes to the version block parser: whatever a program file's
// ".volmark_version" section holds must be refused or read, never overrun.
#include "version/TVersionBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    if (const std::optional<TVersionBlock> block = TVersionBlock::Parse(bytes)) {
        for (const TVersionTranslation& t : block->Translations())
            (void)block->Value(t, "FileVersion");
        // What reads back must serialize to a block that reads back the same.
        const QByteArray again = block->Serialize();
        if (!TVersionBlock::Parse(again) || TVersionBlock::Parse(again)->Serialize() != again)
            __builtin_trap();
    }
    return 0;
}
