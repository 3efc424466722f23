#include "import/uno/UnoWorkbookReader.h"

#include "base/EventLoop.h"
#include "import/ExcelBinary.h"
#include "import/ExcelProcess.h"
#include "import/ReadAhead.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/PackageParts.h"
#include "import/uno/process/InsideCall.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/embed/OLESimpleStorage.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/ucb/SimpleFileAccess.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <stdexcept>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

/**
 * The names of the chart sheets a workbook file lists apart from its worksheets, read from its package
 * (PackageParts) or through the office's compound-file access; empty when the file does not tell (.xlsb,
 * encrypted, not an Excel file, or unreadable as a package).
 */
QStringList chartSheets(
    OfficeConnection& connection, const OfficeConnection::Session& session, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(8);
    file.close();
    const rtl::OUString url = UnoConvert::fileUrl(path);
    // The globals of a workbook name every sheet long before they end; no sound one needs more.
    constexpr qsizetype globalsLimit = 16 << 20;
    try {
        if (head.startsWith("PK\x03\x04")) {
            const auto charts = [](const PackageParts::Part& part) {
                QStringList names;
                for (const PackageParts::Sheet& sheet : PackageParts::excelSheets(part)) {
                    if (sheet.type.endsWith(QLatin1String("/chartsheet")))
                        names << sheet.name;
                }
                return names;
            };
            // Read here where the archive allows: a call into the office costs more than the reading.
            if (std::optional<ZipArchive> archive = ZipArchive::open(path))
                return charts(PackageParts::open(std::move(*archive), PackageParts::PartLimit));
            return connection.call(session.life, QString(),
                [&] { return charts(PackageParts::open(session.context, path, PackageParts::PartLimit)); });
        }
        if (head == ExcelBinary::compoundFileSignature() && !ExcelBinary::isEncryptedFile(path)) {
            return connection.call(session.life, QString(), [&] {
                const auto input = css::ucb::SimpleFileAccess::create(session.context)->openFileRead(url);
                const auto storage
                    = css::embed::OLESimpleStorage::createFromInputStream(session.context, input, true);
                css::uno::Reference<css::io::XInputStream> stream;
                if (!storage->hasByName(rtl::OUString("Workbook"))
                    || !(storage->getByName(rtl::OUString("Workbook")) >>= stream) || !stream.is())
                    return QStringList();
                return ExcelBinary::chartSheets(PackageParts::readStream(stream, globalsLimit));
            });
        }
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure&) {
        // Not the package or compound file it seemed to be: the office's own reading of it stands.
    }
    return {};
}

class UnoWorksheet : public Worksheet
{
public:
    UnoWorksheet(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document, QString name)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_life(std::move(life))
        , m_document(std::move(document))
        , m_name(std::move(name))
    { }

    QString name() override { return m_name; }

    void copyCells() override { m_transfer.copy(m_life, m_document, m_name); }

    WorksheetFacts facts(const WorksheetFacts::Questions& asked) override
    {
        return m_connection.call(m_life, UnoWorkbookReader::cannotLearn(asked),
            [&] { return UnoWorkbookReader::learn(m_connection, m_document, toUno(m_name), asked); });
    }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    QString m_name;
};

class UnoWorkbook : public Workbook
{
public:
    UnoWorkbook(OfficeConnection& connection, SheetTransfer& transfer, OfficeConnection::Session session,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document, QString path)
        : m_connection(connection)
        , m_transfer(transfer)
        , m_session(std::move(session))
        , m_life(m_session.life)
        , m_document(std::move(document))
        , m_path(std::move(path))
    { }

    ~UnoWorkbook() override
    {
        // An import that stopped half way must not leave an invisible document behind in the office.
        if (m_document.is() && !m_life->lost) {
            try {
                close();
            } catch (const std::exception&) { }
        }
    }

    int worksheetCount() override
    {
        return static_cast<int>(sheetNames(QStringLiteral("Cannot count the worksheets")).size());
    }

    std::shared_ptr<Worksheet> worksheet(int index) override
    {
        const QStringList& names = sheetNames(QStringLiteral("Subscript out of range"));
        if (index < 1 || index > names.size())
            throw Failure(QStringLiteral("Subscript out of range"), ErrorNumber::SubscriptOutOfRange);
        return std::make_shared<UnoWorksheet>(m_connection, m_transfer, m_life, m_document, names[index - 1]);
    }

    void close() override
    {
        const css::uno::Reference<css::sheet::XSpreadsheetDocument> document = std::move(m_document);
        m_document.clear();
        if (!document.is())
            return;
        m_transfer.closeWorkbook(m_life, document);
    }

private:
    // Read once in a single call: the workbook is open read-only and hidden, so nothing changes its
    // sheets, and the import asks for every worksheet and its name. The office shows chart sheets as
    // sheets too: only the file tells them apart, and they are no worksheets.
    const QStringList& sheetNames(const QString& action)
    {
        if (!m_document.is())
            throw Failure(QStringLiteral("Subscript out of range"), ErrorNumber::SubscriptOutOfRange);
        if (!m_sheetNames)
            m_sheetNames
                = UnoWorkbookReader::worksheetNames(m_connection, m_session, m_document, m_path, action);
        return *m_sheetNames;
    }

    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    OfficeConnection::Session m_session;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    QString m_path;
    std::optional<QStringList> m_sheetNames;
};

/// A worksheet read ahead into a carrier: known by its own name, copied from the carrier's sheet.
class CarriedWorksheet : public Worksheet
{
public:
    CarriedWorksheet(SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> carrier, ReadAhead::Worksheet worksheet)
        : m_transfer(transfer)
        , m_life(std::move(life))
        , m_carrier(std::move(carrier))
        , m_worksheet(std::move(worksheet))
    { }

    QString name() override { return m_worksheet.name; }
    void copyCells() override { m_transfer.copy(m_life, m_carrier, m_worksheet.carrierSheet); }
    // Told by the office that read it, from the workbook itself, when the merge said it would ask.
    WorksheetFacts facts(const WorksheetFacts::Questions& asked) override
    {
        if (!m_worksheet.facts.answers(asked))
            throw std::logic_error("A worksheet read ahead was asked what its merge said it would not ask.");
        return m_worksheet.facts;
    }

private:
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_carrier;
    ReadAhead::Worksheet m_worksheet;
};

/// A workbook read ahead: its worksheets in the carrier.
class CarriedWorkbook : public Workbook
{
public:
    CarriedWorkbook(SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> carrier, ReadAhead::Workbook workbook)
        : m_transfer(transfer)
        , m_life(std::move(life))
        , m_carrier(std::move(carrier))
        , m_workbook(std::move(workbook))
    { }

    int worksheetCount() override { return static_cast<int>(m_workbook.worksheets.size()); }
    std::shared_ptr<Worksheet> worksheet(int index) override
    {
        if (m_closed || index < 1 || index > m_workbook.worksheets.size())
            throw Failure(QStringLiteral("Subscript out of range"), ErrorNumber::SubscriptOutOfRange);
        return std::make_shared<CarriedWorksheet>(
            m_transfer, m_life, m_carrier, m_workbook.worksheets[index - 1]);
    }
    /// Closes nothing: the carrier stays open for the workbooks after this one.
    void close() override { m_closed = true; }

private:
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_carrier;
    ReadAhead::Workbook m_workbook;
    bool m_closed = false;
};

} // namespace

/// A carrier this office opened, and the workbooks in it the run has not opened yet.
struct UnoWorkbookReader::Carrier
{
    QString file;
    std::shared_ptr<BridgeLife> life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> document;
    QSet<QString> unopened;
};

UnoWorkbookReader::UnoWorkbookReader(OfficeConnection& connection, SheetTransfer& transfer)
    : m_connection(connection)
    , m_transfer(transfer)
    , m_detection(std::make_unique<OfficeDocuments::Detection>())
{ }

UnoWorkbookReader::~UnoWorkbookReader()
{
    closeCarriers();
}

void UnoWorkbookReader::setReadAhead(std::shared_ptr<ReadAhead> readAhead)
{
    if (readAhead == m_readAhead)
        return;
    // The carriers of the reading that ends are not left open in the office (the window's stays).
    closeCarriers();
    m_readAhead = std::move(readAhead);
}

void UnoWorkbookReader::closeCarriers() noexcept
{
    for (const Carrier& carrier : std::as_const(m_carriers)) {
        if (carrier.life->lost)
            continue;
        try {
            m_transfer.closeWorkbook(carrier.life, carrier.document);
        } catch (const std::exception&) {
            // The office may have closed it already (a kept office is left idle).
        } catch (const Abandoned&) {
            // The window is closing; its flag stays set for whoever yields next.
        }
    }
    m_carriers.clear();
}

std::shared_ptr<Workbook> UnoWorkbookReader::open(const QString& path)
{
    std::optional<ReadAhead::Found> found;
    if (m_readAhead)
        found = m_readAhead->find(path, [] { EventLoop::waitForEvents(); });
    const OfficeConnection::Session session = m_connection.session();
    closeCarriersBefore(found ? found->file : QString());
    if (found) {
        try {
            const auto document = carrier(session, found->file);
            for (Carrier& open : m_carriers) {
                if (open.file == found->file)
                    open.unopened.remove(path);
            }
            return std::make_shared<CarriedWorkbook>(
                m_transfer, session.life, document, std::move(found->workbook));
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure&) {
            // The carrier cannot be read back: the workbook is opened from its file.
        }
    }
    auto document = loadHidden(m_connection, session, *m_detection, path);
    return std::make_shared<UnoWorkbook>(m_connection, m_transfer, session, document, path);
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> UnoWorkbookReader::carrier(
    const OfficeConnection::Session& session, const QString& file)
{
    for (const Carrier& open : std::as_const(m_carriers)) {
        if (open.file == file && open.life == session.life)
            return open.document;
    }
    // One lost with an earlier office is opened again in this one.
    m_carriers.removeIf([&](const Carrier& open) { return open.file == file; });
    const auto document = loadHidden(m_connection, session, *m_detection, file);
    QSet<QString> unopened;
    for (const ReadAhead::Workbook& workbook : m_readAhead->carried(file))
        unopened.insert(workbook.path);
    m_carriers.append(Carrier { file, session.life, document, unopened });
    return document;
}

void UnoWorkbookReader::closeCarriersBefore(const QString& file)
{
    m_carriers.removeIf([&](const Carrier& open) {
        if (open.file == file || !open.unopened.isEmpty())
            return false;
        // The run's pastes may still hold it: it closes with their last hold.
        if (!open.life->lost)
            m_transfer.closeWorkbook(open.life, open.document);
        return true;
    });
}

bool UnoWorkbookReader::isExcelRunning()
{
    return ExcelProcess::isRunning();
}

namespace {

/// Refuses what cannot be a workbook before the office is asked.
void refuseUnreadable(const QString& path, const QString& shown)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Failure(QStringLiteral("Cannot find %1.").arg(shown), { Failure::Kind::WorkbookNotFound, path },
            ErrorNumber::PathNotFound)
            .naming(path);
    if (info.isDir())
        throw Failure(QStringLiteral("%1 is a folder, not a workbook.").arg(shown),
            { Failure::Kind::WorkbookIsFolder, path })
            .naming(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(shown, file.errorString()),
            { Failure::Kind::WorkbookUnreadable, path, {}, file.errorString() },
            ErrorNumber::PermissionDenied)
            .naming(path);
    // The office would open an empty file as a new empty document.
    if (info.size() == 0)
        throw Failure(QStringLiteral("%1 is empty: it is not a workbook.").arg(shown),
            { Failure::Kind::WorkbookEmpty, path })
            .naming(path);
}

/// Why the office could not open a workbook, in the words the reports use.
class OpenRefusals
{
public:
    explicit OpenRefusals(const QString& path)
        : m_path(path)
        , m_shown(QDir::toNativeSeparators(path))
    { }

    const QString& shown() const { return m_shown; }
    QString damagedText() const
    {
        return QStringLiteral("Cannot open %1: it is damaged, protected by a password or not a workbook.")
            .arg(m_shown);
    }
    Failure damaged() const
    {
        return Failure(damagedText(), { Failure::Kind::WorkbookDamaged, m_path }).naming(m_path);
    }
    Failure protectedByPassword() const
    {
        return Failure(QStringLiteral("Cannot open %1: it is protected by a password.").arg(m_shown),
            { Failure::Kind::WorkbookProtected, m_path })
            .naming(m_path);
    }
    Failure notWorkbook() const
    {
        return Failure(QStringLiteral("Cannot open %1: it is not a workbook.").arg(m_shown),
            { Failure::Kind::NotAWorkbook, m_path })
            .naming(m_path);
    }
    Failure refused(const QString& reason) const
    {
        return Failure(QStringLiteral("Cannot open %1: %2").arg(m_shown, reason),
            { Failure::Kind::WorkbookRefused, m_path, {}, reason })
            .naming(m_path);
    }

private:
    QString m_path;
    QString m_shown;
};

/// Refuses a file the office's detection did not take for a spreadsheet.
void refuseDetected(
    const OfficeDocuments::Detected& detected, const QString& path, const OpenRefusals& refusals)
{
    // Without anyone to ask for the password, the office gives up on recognising the file at all.
    if (detected.filter.isEmpty())
        throw detected.aborted || ExcelBinary::isEncryptedFile(path) ? refusals.protectedByPassword()
                                                                     : refusals.damaged();
    if (detected.documentService != "com.sun.star.sheet.SpreadsheetDocument")
        throw refusals.notWorkbook();
    // The office reads any bytes as text when nothing else fits: a file not named as text is damaged.
    static const QStringList textExtensions { QStringLiteral("csv"), QStringLiteral("tsv"),
        QStringLiteral("tab"), QStringLiteral("txt") };
    if (detected.filter.startsWith("Text - txt - csv")
        && !textExtensions.contains(QFileInfo(path).suffix().toLower()))
        throw refusals.damaged();
}

} // namespace

css::uno::Reference<css::sheet::XSpreadsheetDocument> UnoWorkbookReader::loadHidden(
    OfficeConnection& connection, const OfficeConnection::Session& session,
    OfficeDocuments::Detection& detection, const QString& path)
{
    const OpenRefusals refusals(path);
    refuseUnreadable(path, refusals.shown());
    const rtl::OUString url = UnoConvert::fileUrl(path);
    const QString failed = refusals.damagedText();
    OfficeDocuments::Detected detected;
    try {
        detected
            = connection.call(session.life, failed, [&] { return detection.detect(session.context, url); });
    } catch (const OfficeLost&) {
        throw;
    } catch (Failure& failure) {
        // Without the office's words, the description is the one that names the workbook.
        if (failure.isUnexplained())
            failure.naming(path,
                QStringLiteral("Cannot open: it is damaged, protected by a password or not a workbook."));
        throw;
    }
    refuseDetected(detected, path, refusals);

    // No interaction handler: the office answers every question (password, repair, filter options) with no.
    const auto arguments = UnoConvert::properties({
        { "Hidden", css::uno::Any(true) },
        { "ReadOnly", css::uno::Any(true) },
        { "MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::NEVER_EXECUTE) },
        { "UpdateDocMode", css::uno::Any(css::document::UpdateDocMode::NO_UPDATE) },
    });
    // Without a frame: a window and a view of its own would cost each small workbook a third more.
    css::uno::Reference<css::lang::XComponent> component;
    try {
        component = connection.call(session.life, failed,
            [&] { return OfficeDocuments::loadWithoutWindow(session.context, url, detected, arguments); });
    } catch (const OfficeLost&) {
        throw;
    } catch (const Failure& failure) {
        if (ExcelBinary::isEncryptedFile(path))
            throw refusals.protectedByPassword();
        throw failure.isUnexplained() ? refusals.damaged() : refusals.refused(failure.description());
    }
    css::uno::Reference<css::sheet::XSpreadsheetDocument> document(component, css::uno::UNO_QUERY);
    if (!document.is()) {
        connection.closeDocument(session.life, component);
        throw refusals.notWorkbook();
    }
    return document;
}

QStringList UnoWorkbookReader::worksheetNames(OfficeConnection& connection,
    const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const QString& path,
    const QString& action)
{
    // Read in a single call: the workbook is open read-only and hidden, so nothing changes its sheets.
    QStringList names = connection.call(session.life, action, [&] {
        QStringList names;
        for (const rtl::OUString& name : UnoConvert::present(document->getSheets())->getElementNames())
            names << toQt(name);
        return names;
    });
    // The office shows chart sheets as sheets too: only the file tells them apart.
    const QStringList charts = chartSheets(connection, session, path);
    names.removeIf([&](const QString& name) { return charts.contains(name); });
    return names;
}

namespace {

bool isHidden(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const rtl::OUString& name)
{
    const auto kept = [&](const auto& object) { return connection.keptUntilClosed(document, object); };
    bool visible = true;
    css::uno::Reference<css::beans::XPropertySet>(
        kept(kept(present(document->getSheets()))->getByName(name)), css::uno::UNO_QUERY_THROW)
        ->getPropertyValue(rtl::OUString("IsVisible"))
        >>= visible;
    return !visible;
}

bool isEmpty(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const rtl::OUString& name)
{
    const auto kept = [&](const auto& object) { return connection.keptUntilClosed(document, object); };
    const css::uno::Reference<css::sheet::XSpreadsheets> sheets = kept(present(document->getSheets()));
    const css::uno::Reference<css::sheet::XSpreadsheet> worksheet(
        kept(sheets->getByName(name)), css::uno::UNO_QUERY_THROW);
    using namespace css::sheet::CellFlags;
    const css::uno::Reference<css::sheet::XSheetCellRanges> cells
        = kept(css::uno::Reference<css::sheet::XCellRangesQuery>(worksheet, css::uno::UNO_QUERY_THROW)
                   ->queryContentCells(VALUE | DATETIME | STRING | ANNOTATION | FORMULA));
    if (cells.is() && cells->getCount() > 0)
        return false;
    const css::uno::Reference<css::sheet::XSheetAnnotationsSupplier> notes(worksheet, css::uno::UNO_QUERY);
    if (notes.is() && kept(notes->getAnnotations())->getCount() > 0)
        return false;
    // The document's drawing pages go with its sheets, one each, in sheet order.
    const css::uno::Reference<css::container::XIndexAccess> pages(
        kept(css::uno::Reference<css::drawing::XDrawPagesSupplier>(document, css::uno::UNO_QUERY_THROW)
                 ->getDrawPages()),
        css::uno::UNO_QUERY_THROW);
    const css::uno::Sequence<rtl::OUString> names = sheets->getElementNames();
    for (sal_Int32 i = 0; i < names.getLength() && i < pages->getCount(); ++i) {
        if (names[i] == name) {
            const css::uno::Reference<css::container::XIndexAccess> page(
                kept(pages->getByIndex(i)), css::uno::UNO_QUERY);
            return !(page.is() && page->getCount() > 0);
        }
    }
    return true;
}

} // namespace

WorksheetFacts UnoWorkbookReader::learn(OfficeConnection& connection,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const rtl::OUString& name,
    const WorksheetFacts::Questions& asked)
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    WorksheetFacts facts;
    if (asked.hidden)
        facts.hidden = isHidden(connection, document, name);
    if (asked.empty)
        facts.empty = isEmpty(connection, document, name);
    return facts;
}

QString UnoWorkbookReader::cannotLearn(const WorksheetFacts::Questions& asked)
{
    return asked.hidden ? QStringLiteral("Cannot tell whether the worksheet is hidden")
                        : QStringLiteral("Cannot tell whether the worksheet is empty");
}
