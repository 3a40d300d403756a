#pragma once
// The listing of a folder's files by extension, as the script box shows it.

#include <QString>
#include <QStringList>

// Empties `list` and appends the names (without the folder) of the regular
// files in `folder` whose name ends in "." + `extension`, letter case
// ignored; hidden dot-files count, directories do not. An empty extension
// lists every regular file. The order is the file system's. When the folder
// does not exist or `list` is nullptr, nothing happens and the list keeps its
// content.
void ListFiles(const QString& folder, const QString& extension, QStringList* list);
