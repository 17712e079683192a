// unittool's register catalogue DB.csv: UTF-8 or code page 936, quoted or not, as an export or a
// hand edit left it.
#include "FuzzInput.h"
#include "unittool/CsvTable.h"
#include "unittool/DataModule.h"
#include "unittool/TextCodes.h"

BATTMON_FUZZ_TARGET(UnittoolCatalogue)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ut::ParseCsv(bytes);
    ut::IsUtf8(bytes);
    ut::CatalogueFileText(bytes);
    const auto read = ut::CatalogueFromCsv(bytes);
    ut::OrderCatalogue(read.rows);
    return 0;
}
