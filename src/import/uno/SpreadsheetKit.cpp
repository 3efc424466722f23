/*
 * Creates spreadsheet files from a description, and opens, reads, stores, closes and lists
 * documents in the office. Work done here on office objects runs inside a connection call, which
 * takes the life of the bridge and mostly a text naming the action for errors. Methods that start
 * from a path take a fresh session, while those given a CalcDocument use the life stored with it
 * or leave the work to the backend. createWorkbook() closes its document itself; openDocument()
 * and open() hand theirs to the caller.
 */
#include "import/uno/SpreadsheetKit.h"

#include "import/DocumentFormats.h"
#include "import/uno/DocumentContentPrivate.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <QDir>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

// Turns a value into what a cell data array accepts: text or a double. Text stays text, an invalid
// value becomes an empty string, and everything else is converted, so an integer 7 gives 7.0 and
// true gives 1.0. A type that has no conversion to a number gives 0.
css::uno::Any cellValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return css::uno::Any(toUno(value.toString()));
    if (!value.isValid())
        return css::uno::Any(rtl::OUString());
    return css::uno::Any(value.toDouble());
}

// Writes the block of rows first and the single cells after it, so a CellSpec overrides the row
// value at its position. Sizes, merged ranges and visibility follow once the contents are in. The
// index must be the sheet's own position in the document, because comments are addressed by it.
void fillSheet(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, sal_Int16 index, const SheetSpec& layout)
{
    if (!layout.rows.isEmpty()) {
        // The data array has to match its cell range exactly, so every row is brought to the
        // length of the longest. Rows of 2 and 4 values give a width of 4 and the range from
        // column 0, row 0 to column 3, row 1.
        qsizetype width = 0;
        for (const QVariantList& row : layout.rows)
            width = std::max(width, row.size());
        css::uno::Sequence<css::uno::Sequence<css::uno::Any>> data(
            static_cast<sal_Int32>(layout.rows.size()));
        for (qsizetype r = 0; r < layout.rows.size(); ++r) {
            css::uno::Sequence<css::uno::Any> line(static_cast<sal_Int32>(width));
            // Past the end of a short row, value() gives an invalid QVariant, which cellValue()
            // turns into an empty string.
            for (qsizetype c = 0; c < width; ++c)
                line.getArray()[c] = cellValue(layout.rows[r].value(c));
            data.getArray()[r] = line;
        }
        // Rows that are all empty have width 0, which would make the last column -1.
        if (width > 0) {
            css::uno::Reference<css::sheet::XCellRangeData>(
                sheet->getCellRangeByPosition(
                    0, 0, static_cast<sal_Int32>(width - 1), static_cast<sal_Int32>(layout.rows.size() - 1)),
                css::uno::UNO_QUERY_THROW)
                ->setDataArray(data);
        }
    }

    for (const CellSpec& cell : layout.cells) {
        const css::uno::Reference<css::table::XCell> target = sheet->getCellByPosition(cell.column, cell.row);
        // Only text with a leading equals sign is set as a formula. Other text goes in as a plain
        // string, because setFormula() would interpret it: "007" would become the number 7. Text
        // in the rows above is not interpreted either, so a formula has to be given as a CellSpec.
        if (cell.value.typeId() == QMetaType::QString) {
            const QString text = cell.value.toString();
            if (text.startsWith(QLatin1Char('=')))
                target->setFormula(toUno(text));
            else
                css::uno::Reference<css::text::XSimpleText>(target, css::uno::UNO_QUERY_THROW)
                    ->setString(toUno(text));
        } else if (cell.value.isValid()) {
            // An invalid value writes nothing: a CellSpec can add bold type or a comment to a cell
            // filled from the rows without touching its contents.
            target->setValue(cell.value.toDouble());
        }
        if (cell.bold) {
            css::uno::Reference<css::beans::XPropertySet>(target, css::uno::UNO_QUERY_THROW)
                ->setPropertyValue(rtl::OUString("CharWeight"), css::uno::Any(css::awt::FontWeight::BOLD));
        }
        if (!cell.comment.isEmpty()) {
            css::uno::Reference<css::sheet::XSheetAnnotationsSupplier>(sheet, css::uno::UNO_QUERY_THROW)
                ->getAnnotations()
                ->insertNew(css::table::CellAddress(index, cell.column, cell.row), toUno(cell.comment));
        }
    }

    css::uno::Reference<css::table::XColumnRowRange> ranges(sheet, css::uno::UNO_QUERY_THROW);
    const auto columnProperties = [&](int column) {
        return css::uno::Reference<css::beans::XPropertySet>(
            present(ranges->getColumns())->getByIndex(column), css::uno::UNO_QUERY_THROW);
    };
    // Keys are column numbers counted from 0. Values are handed on unchanged, in the hundredths of
    // a millimetre that Calc uses for widths; the row heights below work the same way.
    for (auto it = layout.columnWidths.cbegin(); it != layout.columnWidths.cend(); ++it)
        columnProperties(it.key())->setPropertyValue(
            rtl::OUString("Width"), css::uno::Any(sal_Int32(it.value())));
    for (const int column : layout.hiddenColumns)
        columnProperties(column)->setPropertyValue(rtl::OUString("IsVisible"), css::uno::Any(false));
    for (auto it = layout.rowHeights.cbegin(); it != layout.rowHeights.cend(); ++it) {
        css::uno::Reference<css::beans::XPropertySet>(
            present(ranges->getRows())->getByIndex(it.key()), css::uno::UNO_QUERY_THROW)
            ->setPropertyValue(rtl::OUString("Height"), css::uno::Any(sal_Int32(it.value())));
    }
    // QRect's right() and bottom() name the last column and row inside the rectangle, and the cell
    // range includes its end positions too, so no correction is needed. QRect(1, 0, 3, 2) merges
    // columns 1 to 3 in rows 0 to 1.
    for (const QRect& range : layout.merged) {
        css::uno::Reference<css::util::XMergeable>(
            sheet->getCellRangeByPosition(range.left(), range.top(), range.right(), range.bottom()),
            css::uno::UNO_QUERY_THROW)
            ->merge(true);
    }
    if (layout.hidden)
        css::uno::Reference<css::beans::XPropertySet>(sheet, css::uno::UNO_QUERY_THROW)
            ->setPropertyValue(rtl::OUString("IsVisible"), css::uno::Any(false));
}

} // namespace

// The detection object lives as long as the kit, and each open() passes the same one to the
// reader.
SpreadsheetKit::SpreadsheetKit(OfficeBackend& backend)
    : m_backend(backend)
    , m_detection(std::make_unique<OfficeDocuments::Detection>())
{ }

SpreadsheetKit::~SpreadsheetKit() = default;

// An empty layout is refused before the office is contacted. Otherwise a hidden document is
// created, filled, stored and closed, and the close is attempted on failure as well.
void SpreadsheetKit::createWorkbook(const WorkbookSpec& layout, const QString& path)
{
    if (layout.sheets.isEmpty())
        throw Failure(QStringLiteral("A workbook needs at least one sheet."));
    OfficeConnection& connection = m_backend.connection();
    const OfficeConnection::Session session = connection.session();
    const QString action = QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(path));

    // A call of its own, outside the try block: if creating the document fails there is nothing to
    // close, and afterwards both the error path and the normal path can reach it.
    const auto document = connection.call(
        session.life, action, [&] { return OfficeDocuments::openHiddenCalc(session.context); });
    try {
        connection.call(session.life, action, [&] {
            const css::uno::Reference<css::sheet::XSpreadsheets> sheets = document->getSheets();
            css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
            // A new document starts with one sheet: it becomes the first, so no stray sheet remains.
            while (byIndex->getCount() > 1) {
                // Takes the last sheet each time, with the count read anew: from 3 sheets it
                // removes index 2, then index 1, and stops at the one sheet a Calc document must
                // have.
                sheets->removeByName(css::uno::Reference<css::container::XNamed>(
                    byIndex->getByIndex(byIndex->getCount() - 1), css::uno::UNO_QUERY_THROW)
                                         ->getName());
            }
            // Sheets are added in layout order, so each new one lands at the end and its loop
            // index is also its position in the document. Both interfaces belong to the same
            // collection, so byIndex finds a sheet as soon as it is inserted.
            for (qsizetype i = 0; i < layout.sheets.size(); ++i) {
                const auto index = static_cast<sal_Int16>(i);
                if (i == 0) {
                    css::uno::Reference<css::container::XNamed>(
                        byIndex->getByIndex(0), css::uno::UNO_QUERY_THROW)
                        ->setName(toUno(layout.sheets[i].name));
                } else {
                    sheets->insertNewByName(toUno(layout.sheets[i].name), index);
                }
                fillSheet(css::uno::Reference<css::sheet::XSpreadsheet>(
                              byIndex->getByIndex(index), css::uno::UNO_QUERY_THROW),
                    index, layout.sheets[i]);
            }
            // Comes after the loop, so a file is written only when every sheet was filled without
            // an error.
            OfficeDocuments::storeToFile(document, path, layout.password);
        });
    } catch (...) {
        // An error while closing is dropped so that the caller gets the one that made the creation
        // fail.
        try {
            connection.closeDocument(session.life, document);
        } catch (const std::exception&) { }
        throw;
    }
    // Outside the try block, so a failure here reaches the caller and does not lead to a second
    // close.
    connection.closeDocument(session.life, document);
}

void SpreadsheetKit::store(CalcDocument& document, const QString& path)
{
    m_backend.store(document, path);
}

void SpreadsheetKit::close(CalcDocument& document)
{
    m_backend.close(document);
}

// When storing throws, close() is not reached and the document stays open.
void SpreadsheetKit::storeAndClose(CalcDocument& document, const QString& path)
{
    store(document, path);
    close(document);
}

// Loads the file hidden and returns it as a document that shares the backend's transfer, so
// worksheets can be copied and pasted between it and the backend's other documents.
std::shared_ptr<CalcDocument> SpreadsheetKit::openDocument(const QString& path)
{
    OfficeConnection& connection = m_backend.connection();
    const OfficeConnection::Session session = connection.session();
    const auto document = connection.call(session.life, QStringLiteral("Cannot open %1").arg(path), [&] {
        const css::uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(
            css::frame::Desktop::create(session.context)
                ->loadComponentFromURL(UnoConvert::fileUrl(path), "_blank", 0,
                    UnoConvert::properties({ { "Hidden", css::uno::Any(true) } })),
            css::uno::UNO_QUERY);
        // Empty when the office gave no component at all, and also when it loaded something other
        // than a spreadsheet, such as a text document.
        if (!spreadsheet.is())
            throw css::uno::RuntimeException();
        return spreadsheet;
    });
    return std::make_shared<UnoCalcDocument>(connection, m_backend.transfer(), session.life, document);
}

// Loads the file itself, through the reader, and passes true as the last argument. read() passes
// false for a document that the caller already has open.
std::unique_ptr<DocumentContent> SpreadsheetKit::open(const QString& path)
{
    OfficeConnection& connection = m_backend.connection();
    const OfficeConnection::Session session = connection.session();
    auto document = UnoWorkbookReader::loadHidden(connection, session, *m_detection, path);
    return std::make_unique<DocumentContent>(
        std::make_unique<DocumentContent::Private>(connection, session.life, document, true));
}

std::unique_ptr<DocumentContent> SpreadsheetKit::read(CalcDocument& document)
{
    // No new session is taken: the life comes from the document, so the content is tied to the
    // bridge its references were obtained through.
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    return std::make_unique<DocumentContent>(std::make_unique<DocumentContent::Private>(
        m_backend.connection(), uno.life(), uno.document(), false));
}

// Goes from the document's model to its current controller, which for a spreadsheet is the view,
// and asks that for its active sheet. With several windows on one document, the current controller
// decides.
QString SpreadsheetKit::shownSheet(CalcDocument& document)
{
    UnoCalcDocument& uno = UnoCalcDocument::of(document);
    return m_backend.connection().call(uno.life(), QStringLiteral("Cannot tell the shown sheet"), [&] {
        const css::uno::Reference<css::sheet::XSpreadsheetView> view(
            present(css::uno::Reference<css::frame::XModel>(uno.document(), css::uno::UNO_QUERY_THROW)
                        ->getCurrentController()),
            css::uno::UNO_QUERY_THROW);
        return toQt(css::uno::Reference<css::container::XNamed>(
            present(view->getActiveSheet()), css::uno::UNO_QUERY_THROW)
                        ->getName());
    });
}

// Counts every open component, including those without a model or an address, because
// openDocumentUrls() adds an entry for each.
int SpreadsheetKit::openDocumentCount()
{
    return static_cast<int>(openDocumentUrls().size());
}

QStringList SpreadsheetKit::openDocumentUrls()
{
    OfficeConnection& connection = m_backend.connection();
    const OfficeConnection::Session session = connection.session();
    return connection.call(session.life, QStringLiteral("Cannot list the open documents"), [&] {
        QStringList urls;
        for (const css::uno::Any& component : OfficeDocuments::openComponents(session.context)) {
            const css::uno::Reference<css::frame::XModel> model(component, css::uno::UNO_QUERY);
            // An entry is empty for a component that is no document model, and also for a document
            // that was never stored, whose URL is empty. Neither is skipped, so the list is as
            // long as the number of open components.
            urls << (model.is() ? toQt(model->getURL()) : QString());
        }
        return urls;
    });
}

// Closes the first open document whose URL equals the one made from the path. The strings must
// match exactly, and a further document with the same URL stays open.
void SpreadsheetKit::closeOpenDocument(const QString& path)
{
    OfficeConnection& connection = m_backend.connection();
    const OfficeConnection::Session session = connection.session();
    const QString action = QStringLiteral("Cannot close %1").arg(QDir::toNativeSeparators(path));
    connection.call(session.life, action, [&] {
        const rtl::OUString url = UnoConvert::fileUrl(path);
        for (const css::uno::Any& component : OfficeDocuments::openComponents(session.context)) {
            const css::uno::Reference<css::frame::XModel> model(component, css::uno::UNO_QUERY);
            if (model.is() && model->getURL() == url) {
                // With true, a party that objects to the closing takes over the duty to close the
                // document later. The objection still arrives here as an exception and leaves the
                // call as an error.
                css::uno::Reference<css::util::XCloseable>(model, css::uno::UNO_QUERY_THROW)->close(true);
                // Leaves only the lambda, which skips the exception after the loop.
                return;
            }
        }
        // Finding no match is an error and not a silent success, so a caller notices that the
        // document was not open.
        throw css::uno::Exception(rtl::OUString("No open document was loaded from there."), nullptr);
    });
}
