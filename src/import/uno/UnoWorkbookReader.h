#pragma once

#include "import/ExcelApi.h"
#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <memory>
#include <QList>
#include <QStringList>

class ReadAhead;
class SheetTransfer;
namespace OfficeDocuments {
class Detection;
}

/**
 * @brief Reads workbooks through the office: each one opened as a hidden, read-only document of its own.
 */
class UnoWorkbookReader : public WorkbookReader
{
public:
    UnoWorkbookReader(OfficeConnection& connection, SheetTransfer& transfer);
    ~UnoWorkbookReader() override;
    UnoWorkbookReader(const UnoWorkbookReader&) = delete;
    UnoWorkbookReader& operator=(const UnoWorkbookReader&) = delete;

    /// A workbook read ahead by another office is opened as its worksheets in the carrier document,
    /// which this office opens once; any other is opened from its file. Waits for a slice still being read.
    std::shared_ptr<Workbook> open(const QString& path) override;
    bool isExcelRunning() override;
    /// From now on workbooks are looked up in @p readAhead first; none: every workbook is opened itself.
    /// The carriers of the one before are closed.
    void setReadAhead(std::shared_ptr<ReadAhead> readAhead);

    /// The worksheets of an open workbook in tab order: its sheets without the chart sheets its file lists.
    /// @p action describes the reading for a failure the office gives no message for.
    static QStringList worksheetNames(OfficeConnection& connection, const OfficeConnection::Session& session,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const QString& path,
        const QString& action);
    /// The facts asked of the worksheet, as every reader finds them out; call inside a connection call
    /// (InsideCall.h). The objects it takes from the document are kept until the document is closed
    /// (OfficeConnection::keptUntilClosed()).
    static WorksheetFacts learn(OfficeConnection& connection,
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, const rtl::OUString& name,
        const WorksheetFacts::Questions& asked);
    /// What a failure to learn the facts asked says.
    static QString cannotLearn(const WorksheetFacts::Questions& asked);

    /**
     * Opens a file as a new hidden, read-only spreadsheet document: no macro runs, no link is updated,
     * no question is asked. Throws Failure naming the file when it cannot be opened as a spreadsheet.
     * @p detection is the caller's, kept from one workbook to the next.
     */
    static css::uno::Reference<css::sheet::XSpreadsheetDocument> loadHidden(OfficeConnection& connection,
        const OfficeConnection::Session& session, OfficeDocuments::Detection& detection, const QString& path);

private:
    struct Carrier;
    /// The carrier document at @p file in the live session, opened on first use.
    css::uno::Reference<css::sheet::XSpreadsheetDocument> carrier(
        const OfficeConnection::Session& session, const QString& file);
    /// Closes the carriers every workbook of which was opened, once the run has gone past them.
    void closeCarriersBefore(const QString& file);
    /// Closes every open carrier.
    void closeCarriers() noexcept;

    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<ReadAhead> m_readAhead;
    QList<Carrier> m_carriers;
    std::unique_ptr<OfficeDocuments::Detection> m_detection;
};
