/*
 * Writes a 64-bit little-endian x86-64 relocatable ELF with libelf: an ELF header, one allocated
 * PROGBITS section for each given section, in order, and then a section name string table. The
 * name table is built first so that each section header can carry its name's offset. elf_update
 * lays out and writes the file. On any libelf failure the descriptor is still closed, and
 * std::runtime_error carries libelf's last message.
 */
#include "ElfFixture.h"

#include <QFile>

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// Creates a section whose single data block is the caller's bytes, byte-typed with alignment 1,
// and throws if libelf gives no section, data or header. Only PROGBITS sections get SHF_ALLOC; the
// string table gets no flags.
Elf_Scn* AddSection(Elf* elf, uint32_t nameOffset, Elf64_Word type, const QByteArray& bytes)
{
    Elf_Scn* scn = elf_newscn(elf);
    // When elf_newscn fails, data and header stay null and the check below throws.
    Elf_Data* data = scn ? elf_newdata(scn) : nullptr;
    Elf64_Shdr* header = scn ? elf64_getshdr(scn) : nullptr;
    if (!data || !header)
        throw std::runtime_error("libelf cannot add a section");
    // libelf keeps the pointer until elf_update; the caller's bytes outlive it.
    data->d_buf = const_cast<char*>(bytes.constData());
    data->d_size = static_cast<size_t>(bytes.size());
    data->d_type = ELF_T_BYTE;
    data->d_align = 1;
    data->d_version = EV_CURRENT;
    header->sh_name = nameOffset;
    header->sh_type = type;
    header->sh_flags = type == SHT_PROGBITS ? SHF_ALLOC : 0;
    header->sh_addralign = 1;
    return scn;
}

} // namespace

void WriteElfFile(const QString& path, const QList<TElfFixtureSection>& sections)
{
    // libelf requires elf_version before any other call; EV_NONE means the library cannot work
    // with the current version.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw std::runtime_error("libelf is unusable");
    // O_TRUNC replaces any existing file; a new file gets mode 0644.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.toStdString());
    Elf* elf = elf_begin(fd, ELF_C_WRITE, nullptr);
    bool ok = elf != nullptr;
    if (ok) {
        Elf64_Ehdr* ehdr = elf64_newehdr(elf);
        ok = ehdr != nullptr;
        if (ok) {
            ehdr->e_ident[EI_DATA] = ELFDATA2LSB;
            ehdr->e_type = ET_REL;
            ehdr->e_machine = EM_X86_64;
            ehdr->e_version = EV_CURRENT;

            // The table starts with a NUL so that offset 0 is the empty name. For sections "a" and
            // "bc", the offsets are 1 and 3, and ".shstrtab" starts at 6.
            QByteArray names(1, '\0');
            QList<uint32_t> offsets;
            for (const TElfFixtureSection& s : sections) {
                offsets.append(static_cast<uint32_t>(names.size()));
                names.append(s.Name).append('\0');
            }
            const auto namesOffset = static_cast<uint32_t>(names.size());
            names.append(".shstrtab").append('\0');
            // Sections are added in the order given, so they take indices 1 to n after the null
            // section, and the name table comes last.
            for (qsizetype i = 0; i < sections.size(); ++i)
                AddSection(elf, offsets[i], SHT_PROGBITS, sections[i].Data);
            Elf_Scn* nameTable = AddSection(elf, namesOffset, SHT_STRTAB, names);
            // The header records the name table's index so that readers can resolve the sh_name
            // offsets.
            ehdr->e_shstrndx = static_cast<Elf64_Half>(elf_ndxscn(nameTable));
            // elf_update returns a negative value on failure.
            ok = elf_update(elf, ELF_C_WRITE) >= 0;
        }
        // elf_end runs before the descriptor is closed, on success or failure.
        elf_end(elf);
    }
    ::close(fd);
    // elf_errmsg(-1) gives the message of the last libelf error.
    if (!ok)
        throw std::runtime_error(std::string("libelf cannot write ") + path.toStdString() + ": " +
                                 elf_errmsg(-1));
}
