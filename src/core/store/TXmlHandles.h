#pragma once
// Owning handles for the libxml2 objects the parameter document uses, so that
// every object is freed on every path out of a load or a save, and the one
// place where a libxml2 failure turns into the program's exception.

#include "common/TErrors.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
struct TXmlParserCtxtFree {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};
struct TXmlCharFree {
    void operator()(xmlChar* text) const noexcept { xmlFree(text); }
};

using TXmlDocHandle = std::unique_ptr<xmlDoc, TXmlDocFree>;
using TXmlParserCtxtHandle = std::unique_ptr<xmlParserCtxt, TXmlParserCtxtFree>;
using TXmlCharHandle = std::unique_ptr<xmlChar, TXmlCharFree>;

// Returns `result`, or raises EFormatError naming the libxml2 call when it
// gave none (libxml2 reports allocation and conversion failures that way).
template <class T> T* XmlCheck(T* result, const char* call)
{
    if (result == nullptr)
        throw EFormatError(QStringLiteral("XML library call %1 failed").arg(QLatin1String(call)));
    return result;
}
