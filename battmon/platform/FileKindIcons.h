#pragma once
// Icons and type names of files by their kind only (drive, folder, file and its suffix), for
// Qt's own file dialogs: their default provider opens the files of the folder shown to tell
// their type by content, and closing any descriptor of History.db drops the program's SQLite
// locks on it (see store/StoreDb.h).
#include <QFileIconProvider>

namespace bm {

class FileKindIcons : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

}  // namespace bm
