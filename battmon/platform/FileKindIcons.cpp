/*
 * Picks the icon and type name from path attributes and suffix, not from file content.
 */
#include "platform/FileKindIcons.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace bm {

QIcon FileKindIcons::icon(const QFileInfo& info) const
{
    // Root is tested first, since a root is a directory too.
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString FileKindIcons::type(const QFileInfo& info) const
{
    if (info.isRoot()) return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
    if (info.isDir()) return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
    const QString file = QCoreApplication::translate("QAbstractFileIconProvider", "File");
    // History.db gives "db File" when untranslated.
    return info.suffix().isEmpty() ? file : info.suffix() + ' ' + file;
}

}  // namespace bm
