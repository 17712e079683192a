#pragma once
// Reads an exported workbook back with openpyxl (python3-openpyxl), as another program would.
#include <QJsonObject>

#include <filesystem>
#include <optional>
#include <string>

namespace bmtest {

// nullopt when python3 or openpyxl is missing; `error` says why (or what the reader printed).
std::optional<QJsonObject> readXlsx(const std::filesystem::path& file, std::string* error);

// The cell at "A1"-style address, or an empty object.
QJsonObject cellAt(const QJsonObject& book, const char* address);

}  // namespace bmtest
