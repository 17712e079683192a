#pragma once
// The folders of the machine as a tree, for the folder picker: drives at the top, each folder's
// subfolders listed when it is first expanded. Folders only, from directory listings: no file
// is ever opened and no icon is chosen by a file's content. (QFileSystemModel's icon and type
// lookup reads files, and closing any descriptor of History.db drops the program's SQLite locks.)
#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QString>
#include <memory>
#include <vector>

namespace bm {

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The folder at `path` (absolute), listing the folders on the way; invalid when there is no
    // such folder. A folder missing from a listing made earlier (made since, or hidden) is added.
    QModelIndex index(const QString& path);
    QString filePath(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Node {
        QString name;  // as shown
        QString path;  // absolute, '/' separated
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        bool listed = false;
        bool drive = false;
    };
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Node* node) const;
    int rowOf(const Node* node) const;
    void list(Node* node);
    // The node's listing made again (a folder made since the first one).
    void relist(Node* node);
    Node* child(Node* node, const QString& name);

    Node root_;  // invisible; its children are the drives
    QFileIconProvider icons_;
};

}  // namespace bm
