/*
 * Fills TgsFileVersionInfo from a file. ReadVersionInfo clears the old values, reads the ELF
 * section with ReadElfSection, parses it as a TVersionBlock and copies the key texts of the
 * block's first translation. It throws at the first failed check, leaving the key texts empty.
 */
#include "TgsFileVersionInfo.h"

#include "common/TErrors.h"
#include "version/TElfSection.h"
#include "version/TVersionBlock.h"

#include <QFileInfo>

void TgsFileVersionInfo::SetFileName(const QString& fileName)
{
    FFileName = fileName;
    ReadVersionInfo();
}

void TgsFileVersionInfo::ClearVersionInfo()
{
    FInfoSize = 0;
    FFileVersion.clear();
    FFileDescription.clear();
    FInternalName.clear();
    FOriginalFilename.clear();
    FCompanyName.clear();
    FProductVersion.clear();
    FProductName.clear();
    FLegalCopyright.clear();
    FComments.clear();
}

void TgsFileVersionInfo::ReadVersionInfo()
{
    ClearVersionInfo();
    if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile())
        throw EFilerError(QStringLiteral("File not found: ") + FFileName);

    const TElfSection section = ReadElfSection(FFileName, SectionName, MaxInfoSize);
    // InfoSize is set before the checks below, so it keeps the section size even when one of them
    // throws.
    FInfoSize = section.Found ? section.Size : 0;
    const QString invalidRecord =
        QStringLiteral("Invalid version info record in file ") + FFileName;
    // Data is left empty for a section over MaxInfoSize or one with no bytes in the file, so the
    // size mismatch rejects it; for example a 70000-byte section gives Size 70000 and empty Data.
    if (FInfoSize == 0 || section.Data.size() != FInfoSize)
        throw EReadError(invalidRecord);
    const std::optional<TVersionBlock> block = TVersionBlock::Parse(section.Data);
    if (!block)
        throw EReadError(invalidRecord);
    if (block->Translations().isEmpty())
        throw EReadError(QStringLiteral("Invalid language info in file ") + FFileName);

    const TVersionTranslation first = block->Translations().first();
    // Example: LangID 0x0419 and CodePage 0x04E3 give "041904E3".
    FTranslation = QStringLiteral("%1%2")
                       .arg(first.LangID, 4, 16, QLatin1Char('0'))
                       .arg(first.CodePage, 4, 16, QLatin1Char('0'))
                       .toUpper();

    const auto value = [&](const char* key) {
        const std::optional<QString> text = block->Value(first, key);
        return text && !text->isEmpty() ? *text : NotAvailable;
    };
    FCompanyName = value("CompanyName");
    FFileDescription = value("FileDescription");
    FFileVersion = value("FileVersion");
    FInternalName = value("InternalName");
    FLegalCopyright = value("LegalCopyright");
    FOriginalFilename = value("OriginalFilename");
    FProductName = value("ProductName");
    FProductVersion = value("ProductVersion");
    FComments = value("Comments");
}

QString TgsFileVersionInfo::GetBuildOnly() const
{
    const qsizetype dot = FFileVersion.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? FFileVersion : FFileVersion.mid(dot + 1);
}
