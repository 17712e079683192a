// unittool's register catalogue DB.csv: UTF-8 or code page 936, quoted or not, as an export or a
// hand edit left it.
#include "FuzzInput.h"
#include "unittool/CsvTable.h"
#include "unittool/DataModule.h"
#include "unittool/TextCodes.h"

BATTMON_FUZZ_TARGET(UnittoolCatalogue)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ut::parseCsv(bytes);
    ut::isUtf8(bytes);
    ut::catalogueFileText(bytes);
    const auto read = ut::catalogueFromCsv(bytes);
    ut::orderCatalogue(read.rows);
    return 0;
}
