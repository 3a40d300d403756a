/*
 * Keeps the parameter tree in memory. Each document owns its parameters and child sections through
 * unique_ptr vectors, and each child holds a plain pointer back to its parent. Section names are
 * checked against siblings in AddSection and SetSectionName with ASCII-only case folding, while
 * FindParam folds all letters. Removal goes through DeleteSection, which empties a section depth
 * first before its parent's vector destroys it; Clear and the destructor use the same path.
 */
#include "store/TISParams.h"

#include "common/TConvert.h"
#include "common/TErrors.h"

#include <algorithm>

namespace {

// Lengths are compared first, so names of different size never match; otherwise both sides are
// folded by UpperAsciiOnly, and "lines" matches "LINES".
bool SameSectionName(const QString& a, const QString& b)
{
    return a.size() == b.size() && UpperAsciiOnly(a) == UpperAsciiOnly(b);
}

EComponentError SectionExists(const QString& name)
{
    return EComponentError(QStringLiteral("Section %1 alredy exists").arg(name));
}

} // namespace

TISParams::TISParams(TISParams* parent, QString name)
    : FSectionName(std::move(name)), FParent(parent)
{
}

void TISParams::SetSectionName(const QString& name)
{
    // A document without a parent has no siblings, so it accepts any name.
    if (FParent != nullptr) {
        const TISParams* holder = FParent->FindSection(name);
        // A hit on this very section is allowed, so a rename that keeps the name or changes only
        // its letter case goes through.
        if (holder != nullptr && holder != this)
            throw SectionExists(name);
    }
    FSectionName = name;
}

TISParams::~TISParams()
{
    Clear();
}

TISParam& TISParams::AddParam(const QString& name, const QVariant& value)
{
    // Each parameter is held through unique_ptr, so references returned here and by Items stay
    // valid while more parameters are appended.
    auto param = std::make_unique<TISParam>(name);
    param->SetValue(value);
    FParams.push_back(std::move(param));
    return *FParams.back();
}

TISParam* TISParams::FindParam(const QString& name) const
{
    for (const auto& param : FParams) {
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TISParam& TISParams::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *FParams[static_cast<size_t>(index)];
}

TISParams& TISParams::AddSection(const QString& name)
{
    if (FindSection(name) != nullptr)
        throw SectionExists(name);
    // The new section's parent is this document, which DeleteSection and SetSectionName rely on to
    // reach its siblings.
    FSections.push_back(std::make_unique<TISParams>(this, name));
    return *FSections.back();
}

TISParams* TISParams::FindSection(const QString& name) const
{
    for (const auto& section : FSections) {
        if (SameSectionName(section->SectionName(), name))
            return section.get();
    }
    return nullptr;
}

TISParams& TISParams::Sections(int index) const
{
    if (index < 0 || index >= SectionCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *FSections[static_cast<size_t>(index)];
}

void TISParams::DeleteSection(TISParams& section)
{
    section.FParams.clear();
    // Each recursive call erases the front child from this vector, so the loop runs once per child
    // and ends when the vector is empty.
    while (!section.FSections.empty())
        section.DeleteSection(*section.FSections.front());
    TISParams* parent = section.FParent;
    if (parent == nullptr)
        throw EComponentError(QStringLiteral("Нельзя удалить секцию верхнего уровня"));
    // The section is looked up in its own parent's list, not in this document's, so any document
    // can delete any section of the tree.
    auto& siblings = parent->FSections;
    const auto it = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& s) { return s.get() == &section; });
    if (it != siblings.end())
        siblings.erase(it); // destroys the section
}

void TISParams::Clear()
{
    FParams.clear();
    // Each DeleteSection call erases the front section from FSections, so the loop runs once per
    // section.
    while (!FSections.empty())
        DeleteSection(*FSections.front());
}

void TISParams::Assign(const TISParams& source)
{
    // Self-assignment returns early; without this check, clearing first would destroy the
    // parameters that are about to be copied.
    if (&source == this)
        return;
    FParams.clear();
    for (const auto& param : source.FParams)
        FParams.push_back(std::make_unique<TISParam>(*param));
}
