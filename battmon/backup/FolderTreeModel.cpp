/*
 * Serves a lazily filled tree of folders to a Qt view. Each valid index carries a raw pointer to
 * its Node; nodeOf and indexOf translate between the two, with root_ standing for the invalid
 * index. The view fills a node through canFetchMore and fetchMore, while index(path) fills the
 * nodes on its way itself. Both go through list(), which relies on an unlisted node having no
 * children.
 */
#include "backup/FolderTreeModel.h"

#include <QDir>
#include <QFileInfo>

namespace bm {

namespace {

QString join(const QString& folder, const QString& name)
{
    // A drive's path may already end in a slash: "C:/" and "a" give "C:/a", then "C:/a" and "b"
    // give "C:/a/b".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // root_ has an empty path, which QDir takes as the current directory; being marked listed
    // keeps it from being read that way.
    root_.listed = true;
    for (const QFileInfo& d : QDir::drives()) {
        auto n = std::make_unique<Node>();
        // Kept with '/' because index(path) compares it with a cleaned path; only the shown name
        // is native.
        n->path = QDir::fromNativeSeparators(d.absoluteFilePath());
        n->name = QDir::toNativeSeparators(n->path);
        n->parent = &root_;
        n->drive = true;
        root_.children.push_back(std::move(n));
    }
}

FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&root_);
}

int FolderTreeModel::rowOf(const Node* node) const
{
    // Needs a parent, which root_ lacks; indexOf turns root_ away first.
    const auto& siblings = node->parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node) return static_cast<int>(i);
    return -1;
}

QModelIndex FolderTreeModel::indexOf(const Node* node) const
{
    if (!node || node == &root_) return {};
    return createIndex(rowOf(node), 0, const_cast<Node*>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* p = nodeOf(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    // The pointer stays good when siblings are added, since the vector moves only the unique_ptrs;
    // relist() on the parent does end it.
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    return child.isValid() ? indexOf(nodeOf(child)->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : static_cast<int>(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const Node* n = nodeOf(index);
    if (role == Qt::DisplayRole) return n->name;
    // By kind only: an icon by content would have the file opened.
    if (role == Qt::DecorationRole)
        return icons_.icon(n->drive ? QAbstractFileIconProvider::Drive : QAbstractFileIconProvider::Folder);
    return {};
}

// Unknown until listed: the expander shows, and goes when the listing holds nothing.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* n = nodeOf(parent);
    return !n->listed || !n->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !nodeOf(parent)->listed; }

void FolderTreeModel::fetchMore(const QModelIndex& parent) { list(nodeOf(parent)); }

void FolderTreeModel::list(Node* node)
{
    if (node->listed) return;
    // Set before reading, so a folder that is empty or cannot be read is not read again at each
    // expansion.
    node->listed = true;
    // Hidden folders are left out, as a file manager does; a path through one is still shown.
    const QStringList names = QDir(node->path).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                         QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    // Going on would announce rows 0 to -1, a range Qt does not accept.
    if (names.isEmpty()) return;
    beginInsertRows(indexOf(node), 0, static_cast<int>(names.size()) - 1);
    for (const QString& name : names) {
        auto n = std::make_unique<Node>();
        n->name = name;
        n->path = join(node->path, name);
        n->parent = node;
        node->children.push_back(std::move(n));
    }
    endInsertRows();
}

void FolderTreeModel::relist(Node* node)
{
    // Frees the whole subtree, so indexes below this node taken before the call must not be used
    // afterwards.
    if (!node->children.empty()) {
        beginRemoveRows(indexOf(node), 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->listed = false;
    list(node);
}

FolderTreeModel::Node* FolderTreeModel::child(Node* node, const QString& name)
{
    for (auto& c : node->children)
        if (c->name == name) return c.get();
    return nullptr;
}

QModelIndex FolderTreeModel::index(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QFileInfo info(clean);
    if (info.isRelative() || !info.isDir()) return {};
    Node* at = nullptr;
    for (auto& d : root_.children)
        if (clean.startsWith(d->path, Qt::CaseInsensitive) && (!at || d->path.size() > at->path.size()))
            at = d.get();
    if (!at) return {};
    // "C:/a/b" leaves "a/b" after the drive "C:/" and walks a, then b. The bare drive leaves no
    // names and returns its own index.
    for (const QString& name : clean.mid(at->path.size()).split('/', Qt::SkipEmptyParts)) {
        list(at);
        Node* next = child(at, name);
        // isDir() has confirmed the path, so a missing name is either newer than the listing,
        // which relist() picks up, or one that listings leave out. The latter gets a row at the
        // end, out of sort order.
        if (!next) {
            relist(at);
            next = child(at, name);
        }
        if (!next) {
            const int row = static_cast<int>(at->children.size());
            beginInsertRows(indexOf(at), row, row);
            auto n = std::make_unique<Node>();
            n->name = name;
            n->path = join(at->path, name);
            n->parent = at;
            // Taken before the move empties n.
            next = n.get();
            at->children.push_back(std::move(n));
            endInsertRows();
        }
        at = next;
    }
    return indexOf(at);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const
{
    return index.isValid() ? nodeOf(index)->path : QString();
}

}  // namespace bm
