/*
 * Reads cells, sizes, links and merged ranges from a spreadsheet through UNO, and makes the few
 * edits, undo steps and stores on it. Apart from close(), the public methods hand a lambda to the
 * connection's call(), along with the document's life and the sentence describing a failure. The
 * UNO objects are used inside that lambda, and only Qt or plain values leave it. Sheets are looked
 * up by name in each call, so no sheet reference is held from one call to the next. close()
 * empties the document reference the lambdas depend on, so it belongs after the last reading.
 */
#include "import/uno/DocumentContent.h"

#include "import/DocumentFormats.h"
#include "import/uno/DocumentContentPrivate.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetAnnotationAnchor.hpp>
#include <com/sun/star/sheet/XSheetAnnotationShapeSupplier.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <QDir>

using UnoConvert::present;
using UnoConvert::toQt;
using UnoConvert::toUno;

namespace {

// The range queried is the whole sheet, so the index counts from the sheet's first column;
// getByIndex() throws for one outside it. It enters no connection call of its own, so it has to
// run inside the caller's lambda.
css::uno::Reference<css::beans::XPropertySet> column(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, int index)
{
    css::uno::Reference<css::table::XColumnRowRange> range(sheet, css::uno::UNO_QUERY_THROW);
    return css::uno::Reference<css::beans::XPropertySet>(
        present(range->getColumns())->getByIndex(index), css::uno::UNO_QUERY_THROW);
}

// The undo manager comes from another interface of the same document object. The throwing query
// makes an empty document reference fail here rather than be called through.
css::uno::Reference<css::document::XUndoManager> undoManager(
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document)
{
    return present(
        css::uno::Reference<css::document::XUndoManagerSupplier>(document, css::uno::UNO_QUERY_THROW)
            ->getUndoManager());
}

css::uno::Reference<css::beans::XPropertySet> row(
    const css::uno::Reference<css::sheet::XSpreadsheet>& sheet, int index)
{
    css::uno::Reference<css::table::XColumnRowRange> range(sheet, css::uno::UNO_QUERY_THROW);
    return css::uno::Reference<css::beans::XPropertySet>(
        present(range->getRows())->getByIndex(index), css::uno::UNO_QUERY_THROW);
}

} // namespace

// getByName() throws for a name no sheet has, so an unknown sheet ends the reading with an
// exception instead of an empty reference. Callers use it inside their connection call.
css::uno::Reference<css::sheet::XSpreadsheet> DocumentContent::Private::sheet(const QString& name)
{
    return css::uno::Reference<css::sheet::XSpreadsheet>(
        present(present(m_document)->getSheets())->getByName(toUno(name)), css::uno::UNO_QUERY_THROW);
}

DocumentContent::DocumentContent(std::unique_ptr<Private> d)
    : m_d(std::move(d))
{ }

DocumentContent::~DocumentContent()
{
    // An exception that left the destructor would end the program, so a failure to close is
    // dropped here; a caller that wants to know of it calls close() itself beforehand.
    try {
        close();
    } catch (const std::exception&) { }
}

void DocumentContent::close()
{
    // A document this content did not open stays open. The second test makes a repeated call do
    // nothing, as when the destructor follows an explicit close().
    if (!m_d->m_owned || !m_d->m_document.is())
        return;
    // The member gives up its reference before the office is asked to close: should
    // closeDocument() throw, the destructor finds no document and does not try a second time.
    const css::uno::Reference<css::sheet::XSpreadsheetDocument> document = std::move(m_d->m_document);
    m_d->m_document.clear();
    m_d->m_connection.closeDocument(m_d->m_life, document);
}

QStringList DocumentContent::sheetNames()
{
    return m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot list the sheets"), [&] {
        QStringList names;
        for (const rtl::OUString& name : present(present(m_d->m_document)->getSheets())->getElementNames())
            names << toQt(name);
        return names;
    });
}

CellContent DocumentContent::cell(const QString& sheet, int row, int column)
{
    return m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot read a cell of \"%1\"").arg(sheet), [&] {
            // UNO takes the column first, the reverse of this method's parameters: row 4, column 1
            // becomes getCellByPosition(1, 4), the cell B5.
            const css::uno::Reference<css::table::XCell> cell
                = present(m_d->sheet(sheet)->getCellByPosition(column, row));
            CellContent content;
            content.formula = toQt(cell->getFormula());
            // A cell holding text gives 0 here, so the value alone does not tell text from a real
            // zero.
            content.value = cell->getValue();
            content.string = toQt(
                css::uno::Reference<css::text::XSimpleText>(cell, css::uno::UNO_QUERY_THROW)->getString());
            float weight = 0;
            css::uno::Reference<css::beans::XPropertySet>(cell, css::uno::UNO_QUERY_THROW)
                ->getPropertyValue(rtl::OUString("CharWeight"))
                >>= weight;
            // The weight is a percentage, normal being 100 and bold 150: semibold at 110 does not
            // count as bold, black at 200 does.
            content.bold = weight >= css::awt::FontWeight::BOLD;
            const css::uno::Reference<css::sheet::XSheetAnnotation> annotation
                = css::uno::Reference<css::sheet::XSheetAnnotationAnchor>(cell, css::uno::UNO_QUERY_THROW)
                      ->getAnnotation();
            // A query that does not throw: without an annotation to read from, the comment stays
            // an empty string and the rest of the cell is still returned.
            css::uno::Reference<css::text::XSimpleText> comment(annotation, css::uno::UNO_QUERY);
            if (comment.is())
                content.comment = toQt(comment->getString());
            // Newer offices load a workbook's comments lazily: the text comes with the comment's shape.
            const css::uno::Reference<css::sheet::XSheetAnnotationShapeSupplier> shape(
                annotation, css::uno::UNO_QUERY);
            // The shape is asked only when the annotation itself gave no text. An empty annotation
            // reference gives an empty shape too, so that case ends here.
            if (content.comment.isEmpty() && shape.is()) {
                const css::uno::Reference<css::text::XSimpleText> shapeText(
                    shape->getAnnotationShape(), css::uno::UNO_QUERY);
                if (shapeText.is())
                    content.comment = toQt(shapeText->getString());
            }
            return content;
        });
}

int DocumentContent::columnWidth(const QString& sheet, int index)
{
    return m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot read a column of \"%1\"").arg(sheet), [&] {
            sal_Int32 width = 0;
            column(m_d->sheet(sheet), index)->getPropertyValue(rtl::OUString("Width")) >>= width;
            return static_cast<int>(width);
        });
}

bool DocumentContent::isColumnHidden(const QString& sheet, int index)
{
    return m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot read a column of \"%1\"").arg(sheet), [&] {
            // Starts as true so that a value that is not a boolean, which the extraction leaves
            // unread, counts as not hidden.
            bool visible = true;
            column(m_d->sheet(sheet), index)->getPropertyValue(rtl::OUString("IsVisible")) >>= visible;
            return !visible;
        });
}

int DocumentContent::rowHeight(const QString& sheet, int index)
{
    return m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot read a row of \"%1\"").arg(sheet), [&] {
        sal_Int32 height = 0;
        row(m_d->sheet(sheet), index)->getPropertyValue(rtl::OUString("Height")) >>= height;
        return static_cast<int>(height);
    });
}

bool DocumentContent::isRowHidden(const QString& sheet, int index)
{
    return m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot read a row of \"%1\"").arg(sheet), [&] {
        bool visible = true;
        row(m_d->sheet(sheet), index)->getPropertyValue(rtl::OUString("IsVisible")) >>= visible;
        return !visible;
    });
}

QStringList DocumentContent::links(const QString& sheet, int row, int column)
{
    return m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot read a cell of \"%1\"").arg(sheet), [&] {
            const css::uno::Reference<css::text::XTextFieldsSupplier> cell(
                m_d->sheet(sheet)->getCellByPosition(column, row), css::uno::UNO_QUERY_THROW);
            const auto fields = present(present(cell->getTextFields())->createEnumeration());
            QStringList urls;
            while (fields->hasMoreElements()) {
                const css::uno::Reference<css::beans::XPropertySet> field(
                    fields->nextElement(), css::uno::UNO_QUERY);
                rtl::OUString url;
                // Text fields need not be links. The property is looked for first because
                // getPropertyValue() throws for a name the field does not have, which would lose
                // the links already gathered.
                if (field.is() && field->getPropertySetInfo()->hasPropertyByName(rtl::OUString("URL"))
                    && (field->getPropertyValue(rtl::OUString("URL")) >>= url))
                    urls << toQt(url);
            }
            return urls;
        });
}

void DocumentContent::storeTo(const QString& path)
{
    // Settled before the connection call, so an unknown file type fails without the office being
    // asked anything.
    const QString filter = DocumentFormats::officeFilterFor(path);
    if (filter.isEmpty())
        throw Failure(
            QStringLiteral("Cannot store %1: unknown file type.").arg(QDir::toNativeSeparators(path)))
            .naming(path, QStringLiteral("Cannot store: unknown file type."));
    m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot store %1").arg(QDir::toNativeSeparators(path)), [&] {
            // storeToURL() writes a copy: the document keeps its own location, unlike with
            // storeAsURL().
            css::uno::Reference<css::frame::XStorable>(m_d->m_document, css::uno::UNO_QUERY_THROW)
                ->storeToURL(UnoConvert::fileUrl(path),
                    UnoConvert::properties({
                        { "FilterName", css::uno::Any(toUno(filter)) },
                        { "Overwrite", css::uno::Any(true) },
                    }));
        });
}

QRect DocumentContent::mergedRange(const QString& sheet, int row, int column)
{
    return m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot read a cell of \"%1\"").arg(sheet), [&] {
            const css::uno::Reference<css::sheet::XSpreadsheet> table = m_d->sheet(sheet);
            const css::uno::Reference<css::table::XCellRange> cell
                = table->getCellRangeByPosition(column, row, column, row);
            if (!css::uno::Reference<css::util::XMergeable>(cell, css::uno::UNO_QUERY_THROW)->getIsMerged())
                return QRect();
            css::uno::Reference<css::sheet::XSheetCellCursor> cursor(table->createCursorByRange(
                css::uno::Reference<css::sheet::XSheetCellRange>(cell, css::uno::UNO_QUERY_THROW)));
            // The cursor starts on the single cell; this widens it to the whole merged area,
            // without which the address below would be one cell in size.
            cursor->collapseToMergedArea();
            const css::table::CellRangeAddress area
                = css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
                      ->getRangeAddress();
            // End positions are inclusive, hence the added 1: B2:D3 has columns 1 to 3 and rows 1
            // to 2, giving QRect(1, 1, 3, 2).
            return QRect(area.StartColumn, area.StartRow, area.EndColumn - area.StartColumn + 1,
                area.EndRow - area.StartRow + 1);
        });
}

// The number replaces whatever the cell held, a formula or text included.
void DocumentContent::setValue(const QString& sheet, int row, int column, double value)
{
    m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot write a cell of \"%1\"").arg(sheet),
        [&] { present(m_d->sheet(sheet)->getCellByPosition(column, row))->setValue(value); });
}

bool DocumentContent::undoEnabled()
{
    return m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot read the document's settings"), [&] {
        bool enabled = false;
        css::uno::Reference<css::beans::XPropertySet>(m_d->m_document, css::uno::UNO_QUERY_THROW)
            ->getPropertyValue(rtl::OUString("IsUndoEnabled"))
            >>= enabled;
        return enabled;
    });
}

bool DocumentContent::canUndo()
{
    // UNO's boolean is an unsigned char; the cast makes the lambda return a real bool.
    return m_d->m_connection.call(m_d->m_life, QStringLiteral("Cannot read the undo steps"),
        [&] { return static_cast<bool>(undoManager(m_d->m_document)->isUndoPossible()); });
}

void DocumentContent::undo()
{
    // The undo manager throws when its stack is empty, so canUndo() is worth asking first.
    m_d->m_connection.call(
        m_d->m_life, QStringLiteral("Cannot undo"), [&] { undoManager(m_d->m_document)->undo(); });
}
