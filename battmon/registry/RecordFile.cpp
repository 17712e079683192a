#include "registry/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bm {
namespace {

QString QPath(const std::filesystem::path& p) { return QString::fromStdU16String(p.u16string()); }

}  // namespace

RecordFile::RecordFile(std::filesystem::path path, std::size_t recordSize) : path_(std::move(path)), recordSize_(recordSize) {}

void RecordFile::Fail(const std::string& what, const std::string& why) const
{
    throw RecordFileError(what + " " + path_.string() + ": " + why);
}

bool RecordFile::Exists() const { return QFileInfo(QPath(path_)).isFile(); }

void RecordFile::Create(bool makeFolder) const
{
    if (makeFolder) {
        const QString dir = QPath(path_.parent_path());
        if (!QDir().mkpath(dir)) Fail("cannot create folder for", "mkpath failed");
    }
    QFile f(QPath(path_));
    if (!f.open(QIODevice::ReadWrite)) Fail("cannot open", f.errorString().toStdString());
}

std::vector<std::vector<std::uint8_t>> RecordFile::ReadAll() const
{
    std::vector<std::vector<std::uint8_t>> out;
    QFile f(QPath(path_));
    if (!f.exists()) return out;
    if (!f.open(QIODevice::ReadOnly)) Fail("cannot read", f.errorString().toStdString());
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError) Fail("cannot read", f.errorString().toStdString());
    const auto count = static_cast<std::size_t>(all.size()) / recordSize_;
    const auto* p = reinterpret_cast<const std::uint8_t*>(all.constData());
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(p + i * recordSize_, p + (i + 1) * recordSize_);
    return out;
}

void RecordFile::CheckSize(std::span<const std::uint8_t> record) const
{
    if (record.size() != recordSize_)
        Fail("record of " + std::to_string(record.size()) + " bytes for", "records there are " + std::to_string(recordSize_));
}

void RecordFile::WriteAt(std::size_t index, std::span<const std::uint8_t> record) const
{
    CheckSize(record);
    QFile f(QPath(path_));
    if (!f.open(QIODevice::ReadWrite)) Fail("cannot open", f.errorString().toStdString());
    const auto at = static_cast<qint64>(index * recordSize_);
    if (!f.seek(at) ||
        f.write(reinterpret_cast<const char*>(record.data()), static_cast<qint64>(record.size())) !=
            static_cast<qint64>(record.size()) ||
        !f.flush())
        Fail("cannot write", f.errorString().toStdString());
}

void RecordFile::Append(std::span<const std::uint8_t> record) const
{
    CheckSize(record);
    QFile f(QPath(path_));
    if (!f.open(QIODevice::ReadWrite)) Fail("cannot open", f.errorString().toStdString());
    // Behind the last whole record: a partial one at the end is overwritten.
    const auto at = static_cast<qint64>(static_cast<std::size_t>(f.size()) / recordSize_ * recordSize_);
    if (!f.seek(at) ||
        f.write(reinterpret_cast<const char*>(record.data()), static_cast<qint64>(record.size())) !=
            static_cast<qint64>(record.size()) ||
        !f.flush())
        Fail("cannot write", f.errorString().toStdString());
}

void RecordFile::ReplaceAll(const std::vector<std::vector<std::uint8_t>>& records) const
{
    QSaveFile f(QPath(path_));
    if (!f.open(QIODevice::WriteOnly)) Fail("cannot write", f.errorString().toStdString());
    for (const auto& r : records) {
        CheckSize(r);
        if (f.write(reinterpret_cast<const char*>(r.data()), static_cast<qint64>(r.size())) != static_cast<qint64>(r.size()))
            Fail("cannot write", f.errorString().toStdString());
    }
    if (!f.commit()) Fail("cannot write", f.errorString().toStdString());
}

}  // namespace bm
