#include "store/ListFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

void ListFiles(const QString& folder, const QString& extension, QStringList* list)
{
    if (list == nullptr || !QFileInfo(folder).isDir())
        return;
    list->clear();
    const QString suffix = extension.isEmpty() ? QString() : QStringLiteral(".") + extension;
    // QDir::Files gives regular files (and links to them), never folders,
    // devices or sockets; QDir::Hidden adds the dot-files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (suffix.isEmpty() || name.endsWith(suffix, Qt::CaseInsensitive))
            list->append(name);
    }
}
