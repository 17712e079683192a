/*
 * Runs a Python script on a workbook, parses what it prints as one JSON object, and picks single
 * cells out of that object by address.
 */
#include "XlsxReadBack.h"

#include <QJsonDocument>
#include <QProcess>

namespace bmtest {

std::optional<QJsonObject> readXlsx(const std::filesystem::path& file, std::string* error)
{
    QProcess p;
    p.start("/usr/bin/python3", {REPORT_DUMP_XLSX, QString::fromStdString(file.string())});
    // Also false when the process never started or still runs after 30 seconds, so those cases
    // share this exit.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        if (error) *error = "python3 " REPORT_DUMP_XLSX ": " + p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    const auto doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (!doc.isObject()) {
        if (error) *error = "no JSON from the reader";
        return std::nullopt;
    }
    return doc.object();
}

QJsonObject cellAt(const QJsonObject& book, const char* address)
{
    return book["cells"].toObject()[address].toObject();
}

}  // namespace bmtest
