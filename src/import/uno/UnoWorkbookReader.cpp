#include "UnoWorkbookReader.h"

#include "ExcelProcess.h"
#include "RunClipboard.h"
#include "UnoConvert.h"

#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

/// Whether a workbook in an OLE compound file is encrypted with a password: an OOXML one holds the
/// "EncryptedPackage" stream (its directory spells the name in UTF-16), an .xls one starts its workbook
/// globals with a FILEPASS record right after their BOF record.
bool isEncrypted(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray compoundFile = QByteArray::fromHex("d0cf11e0a1b11ae1");
    // The directory and the first records sit near the start of the files workbooks are.
    const QByteArray head = file.read(1 << 20);
    if (!head.startsWith(compoundFile))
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
    const auto word = [&](qsizetype offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(head[offset]))
            | static_cast<unsigned>(static_cast<unsigned char>(head[offset + 1])) << 8;
    };
    // FILEPASS comes before any sheet is named (BOUNDSHEET) and within the stream's first sector.
    for (int records = 0; records < 64 && at + 4 <= head.size(); ++records) {
        const unsigned type = word(at);
        if (type == 0x002F)
            return true;
        if (type == 0x0085 || type == 0x000A)
            return false;
        at += 4 + word(at + 2);
    }
    return false;
}

class UnoWorksheet : public Worksheet
{
public:
    UnoWorksheet(RunClipboard& clipboard, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document, QString name)
        : m_clipboard(clipboard)
        , m_life(std::move(life))
        , m_document(std::move(document))
        , m_name(std::move(name))
    { }

    QString name() override { return m_name; }

    void copyCells() override { m_clipboard.copy(m_life, m_document, m_name); }

private:
    RunClipboard& m_clipboard;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    QString m_name;
};

class UnoWorkbook : public Workbook
{
public:
    UnoWorkbook(OfficeConnection& connection, RunClipboard& clipboard, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document)
        : m_connection(connection)
        , m_clipboard(clipboard)
        , m_life(std::move(life))
        , m_document(std::move(document))
    { }

    int worksheetCount() override
    {
        return static_cast<int>(sheetNames(QStringLiteral("Cannot count the worksheets")).size());
    }

    std::shared_ptr<Worksheet> worksheet(int index) override
    {
        const QStringList& names = sheetNames(QStringLiteral("Subscript out of range"));
        if (index < 1 || index > names.size())
            throw Failure(QStringLiteral("Subscript out of range"), ErrorNumber::SubscriptOutOfRange);
        return std::make_shared<UnoWorksheet>(m_clipboard, m_life, m_document, names[index - 1]);
    }

private:
    // Read once in a single call: the workbook is open read-only and hidden, so nothing changes its
    // sheets, and the import asks for every worksheet and its name.
    const QStringList& sheetNames(const QString& action)
    {
        if (!m_sheetNames) {
            m_sheetNames = m_connection.call(m_life, action, [&] {
                QStringList names;
                for (const rtl::OUString& name :
                    UnoConvert::present(m_document->getSheets())->getElementNames())
                    names << toQt(name);
                return names;
            });
        }
        return *m_sheetNames;
    }

    OfficeConnection& m_connection;
    RunClipboard& m_clipboard;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    std::optional<QStringList> m_sheetNames;
};

class UnoExcelInstance : public ExcelInstance
{
public:
    UnoExcelInstance(OfficeConnection& connection, RunClipboard& clipboard, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document)
        : m_connection(connection)
        , m_clipboard(clipboard)
        , m_life(std::move(life))
        , m_document(std::move(document))
    { }

    ~UnoExcelInstance() override
    {
        // An import that stopped half way must not leave an invisible document behind in the office.
        if (m_document.is() && !m_life->lost) {
            try {
                quit();
            } catch (const std::exception&) { }
        }
    }

    int workbookCount() override { return m_document.is() ? 1 : 0; }

    std::shared_ptr<Workbook> workbook(int index) override
    {
        if (index != 1 || !m_document.is())
            throw Failure(QStringLiteral("Subscript out of range"), ErrorNumber::SubscriptOutOfRange);
        return std::make_shared<UnoWorkbook>(m_connection, m_clipboard, m_life, m_document);
    }

    void setDisplayAlerts(bool display) override { m_displayAlerts = display; }

    void quit() override
    {
        const css::uno::Reference<css::sheet::XSpreadsheetDocument> document = std::move(m_document);
        m_document.clear();
        if (!document.is())
            return;
        m_clipboard.closeWorkbook(m_life, document);
    }

private:
    OfficeConnection& m_connection;
    RunClipboard& m_clipboard;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    bool m_displayAlerts = true;
};

} // namespace

UnoWorkbookReader::UnoWorkbookReader(OfficeConnection& connection, RunClipboard& clipboard)
    : m_connection(connection)
    , m_clipboard(clipboard)
{ }

std::shared_ptr<ExcelInstance> UnoWorkbookReader::openWorkbookInNewExcel(const QString& path)
{
    const OfficeConnection::Session session = m_connection.session();
    auto document = loadHidden(m_connection, session, path);
    return std::make_shared<UnoExcelInstance>(m_connection, m_clipboard, session.life, document);
}

bool UnoWorkbookReader::isExcelRunning()
{
    return ExcelProcess::isRunning();
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> UnoWorkbookReader::loadHidden(
    OfficeConnection& connection, const OfficeConnection::Session& session, const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        throw Failure(QStringLiteral("Cannot find %1.").arg(shown), ErrorNumber::PathNotFound);
    if (info.isDir())
        throw Failure(QStringLiteral("%1 is a folder, not a workbook.").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(shown, file.errorString()),
            ErrorNumber::PermissionDenied);
    file.close();
    // The office would open an empty file as a new empty document.
    if (info.size() == 0)
        throw Failure(QStringLiteral("%1 is empty: it is not a workbook.").arg(shown));

    const QString url = QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded());
    // No interaction handler: the office answers every question (password, repair, filter options) with no.
    const auto arguments = UnoConvert::properties({
        { "Hidden", css::uno::Any(true) },
        { "ReadOnly", css::uno::Any(true) },
        { "MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE) },
        { "UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE) },
    });
    const QString failed
        = QStringLiteral("Cannot open %1: it is damaged, protected by a password or not a workbook.")
              .arg(shown);
    const QString protectedByPassword = QStringLiteral("Cannot open %1: it is protected by a password.").arg(shown);
    css::uno::Reference<css::lang::XComponent> component;
    try {
        component = connection.call(session.life, failed, [&] {
            return css::frame::Desktop::create(session.context)
                ->loadComponentFromURL(toUno(url), rtl::OUString("_blank"), 0, arguments);
        });
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure& failure) {
        // Without anyone to ask for the password, the office gives up on recognising the file at all.
        if (isEncrypted(path) || failure.description().contains(QLatin1String("type detection aborted")))
            throw Failure(protectedByPassword);
        throw Failure(failure.description() == failed
                ? failed
                : QStringLiteral("Cannot open %1: %2").arg(shown, failure.description()));
    }
    if (!component.is())
        throw Failure(isEncrypted(path) ? protectedByPassword : failed);
    css::uno::Reference<css::sheet::XSpreadsheetDocument> document(component, css::uno::UNO_QUERY);
    if (!document.is()) {
        close(connection, session.life, component);
        throw Failure(QStringLiteral("Cannot open %1: it is not a workbook.").arg(shown));
    }
    // The office reads any bytes as text when nothing else fits: a file not named as text is damaged.
    const bool readAsText = connection.call(session.life, failed, [&] {
        const css::uno::Reference<css::frame::XModel> model(component, css::uno::UNO_QUERY);
        if (!model.is())
            return false;
        for (const css::beans::PropertyValue& argument : model->getArgs()) {
            rtl::OUString filter;
            if (argument.Name == "FilterName" && (argument.Value >>= filter))
                return filter.startsWith("Text - txt - csv");
        }
        return false;
    });
    static const QStringList textExtensions { QStringLiteral("csv"), QStringLiteral("tsv"),
        QStringLiteral("tab"), QStringLiteral("txt") };
    if (readAsText && !textExtensions.contains(info.suffix().toLower())) {
        close(connection, session.life, component);
        throw Failure(failed);
    }
    return document;
}

void UnoWorkbookReader::close(OfficeConnection& connection, const std::shared_ptr<BridgeLife>& life,
    const css::uno::Reference<css::uno::XInterface>& document)
{
    connection.call(life, QStringLiteral("The document could not be closed"), [&] {
        css::uno::Reference<css::util::XCloseable> closeable(document, css::uno::UNO_QUERY);
        if (closeable.is()) {
            closeable->close(true);
            return;
        }
        css::uno::Reference<css::lang::XComponent>(document, css::uno::UNO_QUERY_THROW)->dispose();
    });
}
