#include "Fuzz.h"
#include "import/ExcelBinary.h"

// Excel's binary files come from anywhere: whatever the bytes, reading their records neither crashes nor
// reads past them, names no more characters than a record holds, and stops at the end of the globals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList charts = ExcelBinary::chartSheets(bytes);
    for (const QString& name : charts)
        Fuzz::require(name.size() <= 255, "a sheet's name is at most 255 characters", name);
    if (!charts.isEmpty())
        Fuzz::require(ExcelBinary::chartSheets(bytes + QByteArrayLiteral("\x85\x00\xff\xff")) == charts,
            "what follows the globals' end does not count", charts.join(QLatin1Char('|')));

    const bool encrypted = ExcelBinary::isEncrypted(bytes);
    if (!bytes.startsWith(ExcelBinary::compoundFileSignature()))
        Fuzz::require(!encrypted, "only a compound file is encrypted");
    // The same records inside a compound file: reading them must stay within the bytes too.
    ExcelBinary::isEncrypted(ExcelBinary::compoundFileSignature() + bytes);
    return 0;
}
