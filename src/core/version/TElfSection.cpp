/*
 * Reads the bytes of one named section of an ELF file through libelf into a TElfSection. The file
 * is opened read-only and must be a regular file before libelf parses it. The section headers are
 * walked and each name is looked up in the section-name string table. The first section with a
 * matching name decides the result: Found and Size are set even when its bytes are not read. Every
 * early return leaves the fields that were not yet set at their defaults.
 */
#include "TElfSection.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor of the file being read, closed on every way out.
class TFileHandle {
public:
    explicit TFileHandle(const QString& fileName)
        : FFd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TFileHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Deleter for the handle, so elf_end runs on every return after elf_begin succeeds.
struct TElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};
using TElfHandle = std::unique_ptr<Elf, TElfEnd>;

} // namespace

TElfSection ReadElfSection(const QString& fileName, const char* name, qint64 maxSize)
{
    TElfSection result;
    if (elf_version(EV_CURRENT) == EV_NONE)
        return result;
    TFileHandle file(fileName);
    struct stat st {};
    // A directory or device is refused here, before libelf reads anything.
    if (file.Fd() < 0 || ::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return result;
    TElfHandle elf(elf_begin(file.Fd(), ELF_C_READ, nullptr));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        return result;
    size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0)
        return result;

    // A later section with the same name is never examined, since the first match returns.
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr header;
        if (!gelf_getshdr(scn, &header))
            continue;
        const char* sectionName = elf_strptr(elf.get(), namesIndex, header.sh_name);
        if (!sectionName || std::strcmp(sectionName, name) != 0)
            continue;
        result.Found = true;
        // A header size above INT64_MAX is clamped, so Size always fits a qint64.
        result.Size = header.sh_size > static_cast<uint64_t>(INT64_MAX)
                          ? INT64_MAX
                          : static_cast<qint64>(header.sh_size);
        // Only a section whose bytes lie inside the file and within the limit
        // is read; the header's size is reported either way.
        if (header.sh_type == SHT_NOBITS || result.Size > maxSize ||
            header.sh_offset > static_cast<uint64_t>(st.st_size) ||
            header.sh_size > static_cast<uint64_t>(st.st_size) - header.sh_offset)
            return result;
        Elf_Data* data = elf_rawdata(scn, nullptr);
        // When the raw data's size differs from the header's, Data stays empty but Found and Size
        // remain set.
        if (data && data->d_buf && data->d_size == header.sh_size)
            result.Data = QByteArray(static_cast<const char*>(data->d_buf),
                                     static_cast<qsizetype>(data->d_size));
        return result;
    }
    return result;
}
