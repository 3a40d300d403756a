#pragma once
// Reads the version data of a program file: the version block (TVersionBlock)
// that the build keeps in the ELF section ".volmark_version". Writing FileName
// reads the data at once; the key texts then hold the values of the first
// translation's string table, "n/a" for a key that is missing or empty.

#include <QString>

class TgsFileVersionInfo {
public:
    // The section of an ELF file that holds the version block.
    static constexpr const char* SectionName = ".volmark_version";
    // The largest version block read; a larger section is not a valid record.
    static constexpr qint64 MaxInfoSize = 64 * 1024;
    // The text of a key that the version data lacks or leaves empty.
    static inline const QString NotAvailable = QStringLiteral("n/a");

    const QString& FileName() const { return FFileName; }
    // Stores the path, then ReadVersionInfo (whose errors pass to the caller).
    void SetFileName(const QString& fileName);

    // Size in bytes of the file's version data; 0 before a read.
    qint64 InfoSize() const { return FInfoSize; }
    const QString& FileVersion() const { return FFileVersion; }
    const QString& FileDescription() const { return FFileDescription; }
    const QString& InternalName() const { return FInternalName; }
    const QString& OriginalFilename() const { return FOriginalFilename; }
    const QString& CompanyName() const { return FCompanyName; }
    const QString& ProductVersion() const { return FProductVersion; }
    const QString& ProductName() const { return FProductName; }
    const QString& LegalCopyright() const { return FLegalCopyright; }
    // Language identifier and code page of the first translation entry, four
    // uppercase hexadecimal digits each ("041904E3").
    const QString& Translation() const { return FTranslation; }
    const QString& Comments() const { return FComments; }

    // Fills InfoSize, Translation and the nine key texts from FileName.
    // Throws EFilerError "File not found: <file>" when there is no such file,
    // EReadError "Invalid version info record in file <file>" when the file
    // has no (or no well-formed) version block, and EReadError "Invalid
    // language info in file <file>" when the block has no translation entry.
    void ReadVersionInfo();
    // InfoSize 0 and the nine key texts empty; FileName and Translation stay.
    void ClearVersionInfo();
    // The part of FileVersion after its last "."; all of it without a ".".
    QString GetBuildOnly() const;

private:
    QString FFileName;
    qint64 FInfoSize = 0;
    QString FFileVersion;
    QString FFileDescription;
    QString FInternalName;
    QString FOriginalFilename;
    QString FCompanyName;
    QString FProductVersion;
    QString FProductName;
    QString FLegalCopyright;
    QString FTranslation;
    QString FComments;
};
