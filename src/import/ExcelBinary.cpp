#include "import/ExcelBinary.h"

#include <QFile>

namespace ExcelBinary {

namespace {

unsigned byteAt(const QByteArray& bytes, qsizetype at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]));
}

unsigned wordAt(const QByteArray& bytes, qsizetype at)
{
    return byteAt(bytes, at) | byteAt(bytes, at + 1) << 8;
}

} // namespace

QByteArray compoundFileSignature()
{
    return QByteArray::fromHex("d0cf11e0a1b11ae1");
}

bool isEncrypted(const QByteArray& head)
{
    if (!head.startsWith(compoundFileSignature()))
        return false;
    static const QByteArray stream = QByteArray::fromRawData(
        reinterpret_cast<const char*>(u"EncryptedPackage"), sizeof(u"EncryptedPackage") - sizeof(char16_t));
    if (head.contains(stream))
        return true;
    // BOF of BIFF8 workbook globals: record 0x0809, 16 bytes, version 0x0600, type 0x0005.
    static const QByteArray bof = QByteArray::fromHex("0908100000060500");
    qsizetype at = head.indexOf(bof);
    if (at < 0)
        return false;
    // FILEPASS comes before any sheet is named (BOUNDSHEET) and within the stream's first sector.
    for (int records = 0; records < 64 && at + 4 <= head.size(); ++records) {
        const unsigned type = wordAt(head, at);
        if (type == 0x002F)
            return true;
        if (type == 0x0085 || type == 0x000A)
            return false;
        at += 4 + wordAt(head, at + 2);
    }
    return false;
}

bool isEncryptedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The directory and the first records sit near the start of the files workbooks are.
    return isEncrypted(file.read(1 << 20));
}

QStringList chartSheets(const QByteArray& stream)
{
    const auto byte = [&](qsizetype at) { return byteAt(stream, at); };
    const auto word = [&](qsizetype at) { return wordAt(stream, at); };
    QStringList charts;
    qsizetype at = 0;
    // The globals start with a BOF record of BIFF8 (version 0x0600) for workbook globals (type 0x0005).
    if (stream.size() < 8 || word(0) != 0x0809 || word(4) != 0x0600 || word(6) != 0x0005)
        return {};
    while (at + 4 <= stream.size()) {
        const unsigned type = word(at);
        const qsizetype length = word(at + 2);
        const qsizetype body = at + 4;
        if (body + length > stream.size())
            return {};
        if (type == 0x002F) // FILEPASS: what follows is encrypted
            return {};
        if (type == 0x000A) // EOF of the globals
            return charts;
        if (type == 0x0085 && length >= 8 && byte(body + 5) == 0x02) {
            const qsizetype characters = byte(body + 6);
            const bool wide = byte(body + 7) & 0x01;
            const qsizetype text = body + 8;
            if (text + characters * (wide ? 2 : 1) > body + length)
                return {};
            if (wide) {
                QString name;
                for (qsizetype i = 0; i < characters; ++i)
                    name += QChar(char16_t(word(text + 2 * i)));
                charts << name;
            } else {
                charts << QString::fromLatin1(stream.constData() + text, characters);
            }
        }
        at = body + length;
    }
    return {};
}

} // namespace ExcelBinary
