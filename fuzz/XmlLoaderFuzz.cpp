// Fuzz target for the parameter document's XML loader: any bytes may come in
// (script files are shared between people). A text that loads must save, and
// the saved text must load back to the same document.
#include "common/TErrors.h"
#include "store/TISParams.h"
#include "store/TISParamsXml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TISParams doc;
    try {
        TISParamsXml::LoadFromXML(doc, text);
    } catch (const EVolmarkError&) {
        return 0;
    }
    // A loaded document may not be storable: a value can hold a character
    // that XML cannot carry only if the parser let it in, which it must not.
    const QByteArray saved = TISParamsXml::SaveToXML(doc);
    TISParams again;
    TISParamsXml::LoadFromXML(again, saved);
    if (TISParamsXml::SaveToXML(again) != saved)
        std::abort();
    return 0;
}
