// Fuzz target for the parameter document's XML loader: any bytes may come in
// (script files are shared between people). A text that loads must save, and
// the saved text must load back to the same document.
#include "common/TErrors.h"
#include "store/TISParams.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TISParams doc;
    try {
        doc.LoadFromXML(text);
    } catch (const EVolmarkError&) {
        return 0;
    }
    // A loaded document may not be storable: a value can hold a character
    // that XML cannot carry only if the parser let it in, which it must not.
    const QByteArray saved = doc.SaveToXML();
    TISParams again;
    again.LoadFromXML(saved);
    if (again.SaveToXML() != saved)
        std::abort();
    return 0;
}
