#pragma once
// A parameter document: an ordered list of parameters and an ordered list of
// named sections, each section again a document, to any depth. Every stored
// file of the program (a script, the state file) is one. The document is the
// tree only; TISParamsXml turns it into its XML text and file and back.

#include "store/TISParam.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class TISParams {
public:
    explicit TISParams(TISParams* parent = nullptr, QString name = QStringLiteral("Main"));
    ~TISParams(); // Clear
    TISParams(const TISParams&) = delete;
    TISParams& operator=(const TISParams&) = delete;

    const QString& SectionName() const { return FSectionName; }
    // Renames the document. A section may not take the name of a sibling
    // (FindSection on its parent): EComponentError "Section <name> alredy
    // exists", and the name stays as it was.
    void SetSectionName(const QString& name);
    TISParams* Parent() const { return FParent; }

    // Appends a new parameter with this name and value (an existing parameter
    // of the same name is not looked for) and returns it.
    TISParam& AddParam(const QString& name, const QVariant& value);
    // The first parameter whose name equals `name`, letter case ignored for
    // all letters (Cyrillic included); nullptr when none.
    TISParam* FindParam(const QString& name) const;
    int Count() const { return static_cast<int>(FParams.size()); }
    // The parameter at `index`; EListError outside 0 .. Count() - 1.
    TISParam& Items(int index) const;

    // Appends a new, empty section. EComponentError "Section <name> alredy
    // exists" when FindSection(name) finds one.
    TISParams& AddSection(const QString& name);
    // The first section whose name equals `name` once a-z are turned into
    // A-Z in both (no other letters are folded); nullptr when none.
    TISParams* FindSection(const QString& name) const;
    int SectionCount() const { return static_cast<int>(FSections.size()); }
    // The section at `index`; EListError outside 0 .. SectionCount() - 1.
    TISParams& Sections(int index) const;

    // Empties `section` (parameters, then its sections one by one) and then
    // removes it from its parent and destroys it. A section without parent
    // stays alive, emptied, and the call raises EComponentError
    // "Нельзя удалить секцию верхнего уровня".
    void DeleteSection(TISParams& section);

    // Removes all parameters and all sections; SectionName and Parent stay.
    void Clear();
    // Replaces the parameters by copies (name, data type, value) of those of
    // `source`; sections and SectionName are not touched.
    void Assign(const TISParams& source);

private:
    QString FSectionName;
    TISParams* FParent;
    std::vector<std::unique_ptr<TISParam>> FParams;
    std::vector<std::unique_ptr<TISParams>> FSections;
};
