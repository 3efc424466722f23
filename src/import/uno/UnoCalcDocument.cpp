/*
 * Drives one open Calc document and its window over UNO, for adding, removing, renaming, showing
 * and pasting sheets. Each office access runs inside a connection call that carries the message to
 * report on failure. With staging enabled, the document and its view share one staging object,
 * which takes over counting, naming, inserting, removing and pasting; without it, the same
 * requests go straight to the office. An import ends with finishImport(), which sizes the empty
 * columns and rows and then deals with undo.
 */
#include "import/uno/UnoCalcDocument.h"

#include "import/uno/process/InsideCall.h"
#include "import/uno/SheetStaging.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/TrailingSpace.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XUndoManagerSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <limits>

using UnoConvert::toQt;
using UnoConvert::toUno;

UnoSheetView::UnoSheetView(OfficeConnection& connection, SheetTransfer& transfer,
    std::shared_ptr<BridgeLife> life, css::uno::Reference<css::sheet::XSpreadsheetDocument> document,
    css::uno::Reference<css::frame::XFrame> frame, std::shared_ptr<SheetStaging> staging)
    : m_connection(connection)
    , m_transfer(transfer)
    , m_life(std::move(life))
    , m_document(std::move(document))
    , m_frame(std::move(frame))
    , m_staging(std::move(staging))
{ }

// Fetched from the frame's controller on first use and kept for the view's lifetime. It makes no
// connection call of its own, so the caller must already be inside one.
const css::uno::Reference<css::sheet::XSpreadsheetView>& UnoSheetView::view() const
{
    MERGELOFT_ASSERT_INSIDE_CALL();
    if (!m_view.is())
        m_view.set(UnoConvert::present(m_frame->getController()), css::uno::UNO_QUERY_THROW);
    return m_view;
}

void UnoSheetView::showSheet(int position)
{
    m_connection.call(m_life, QStringLiteral("Cannot show sheet %1").arg(position + 1), [&] {
        // Staging counts from 1 here: position 2 becomes jumpTo(3), matching the "sheet 3" of the
        // failure message.
        if (m_staging) {
            m_staging->jumpTo(position + 1);
            return;
        }
        const css::uno::Reference<css::container::XIndexAccess> sheets(
            UnoConvert::present(m_document->getSheets()), css::uno::UNO_QUERY_THROW);
        // A position outside the document is ignored quietly: with three sheets, 0 to 2 switch the
        // sheet, while -1 and 3 do nothing.
        if (position < 0 || position >= sheets->getCount())
            return;
        const css::uno::Reference<css::sheet::XSpreadsheet> shown(
            sheets->getByIndex(position), css::uno::UNO_QUERY_THROW);
        // A visible window is only switched on the office's main thread.
        m_connection.inMainLoop(
            m_life, [&] { view()->setActiveSheet(m_connection.keptUntilClosed(m_document, shown)); });
    });
}

void UnoSheetView::placeCopiedWorksheet()
{
    // The call hands back a copy of the view reference, so the paste below starts after this call
    // has ended and is given the life to work with.
    const css::uno::Reference<css::sheet::XSpreadsheetView> shown
        = m_connection.call(m_life, QStringLiteral("Cannot place the worksheet"), [&] { return view(); });
    if (m_staging)
        m_staging->pasteCopied(m_transfer, m_life, shown);
    else if (auto note = m_transfer.pasteInto(m_life, m_frame, shown))
        m_notes.append(std::move(*note));
}

UnoCalcDocument::UnoCalcDocument(OfficeConnection& connection, SheetTransfer& transfer,
    std::shared_ptr<BridgeLife> life, css::uno::Reference<css::sheet::XSpreadsheetDocument> document)
    : m_connection(connection)
    , m_transfer(transfer)
    , m_life(std::move(life))
    , m_document(std::move(document))
{ }

UnoCalcDocument& UnoCalcDocument::of(CalcDocument& document)
{
    auto* uno = dynamic_cast<UnoCalcDocument*>(&document);
    if (!uno)
        throw Failure(QStringLiteral("The document does not belong to the office."));
    return *uno;
}

// Asked from the office once, then reused. Call it inside a connection call, as the methods below
// do.
const css::uno::Reference<css::sheet::XSpreadsheets>& UnoCalcDocument::sheets()
{
    if (!m_sheets.is())
        m_sheets = UnoConvert::present(m_document->getSheets());
    return m_sheets;
}

const css::uno::Reference<css::container::XIndexAccess>& UnoCalcDocument::sheetsByIndex()
{
    if (!m_sheetsByIndex.is())
        m_sheetsByIndex.set(sheets(), css::uno::UNO_QUERY_THROW);
    return m_sheetsByIndex;
}

int UnoCalcDocument::sheetCount()
{
    // With staging on, the document itself may still lack sheets that were not placed yet, so the
    // staging gives the count.
    return m_connection.call(m_life, QStringLiteral("Cannot count the sheets"),
        [&] { return static_cast<int>(m_staging ? m_staging->sheetCount() : sheetsByIndex()->getCount()); });
}

QString UnoCalcDocument::sheetName(int index)
{
    return m_connection.call(m_life, QStringLiteral("No sheet has the index %1").arg(index), [&] {
        if (m_staging)
            return toQt(m_staging->sheetName(index));
        css::uno::Reference<css::container::XNamed> sheet(
            sheetsByIndex()->getByIndex(index), css::uno::UNO_QUERY_THROW);
        return toQt(sheet->getName());
    });
}

QStringList UnoCalcDocument::sheetNames()
{
    return m_connection.call(m_life, QStringLiteral("Cannot list the sheets"), [&] {
        const css::uno::Sequence<rtl::OUString> names
            = m_staging ? m_staging->sheetNames() : sheets()->getElementNames();
        QStringList result;
        result.reserve(names.getLength());
        for (const rtl::OUString& name : names)
            result << toQt(name);
        return result;
    });
}

void UnoCalcDocument::insertNewByName(const QString& name, int position)
{
    // The office takes the position as a 16-bit number: 32767 still fits, while 32768 would wrap
    // to -32768 in the casts below. Checking first turns that into an overflow failure before the
    // office is asked.
    if (position < 0 || position > std::numeric_limits<sal_Int16>::max())
        throw Failure(QStringLiteral("Overflow"), ErrorNumber::Overflow);
    const QString refused = QStringLiteral("Calc refused the sheet name \"%1\"").arg(name);
    try {
        m_connection.call(m_life, refused, [&] {
            if (m_staging)
                m_staging->insertNewByName(toUno(name), static_cast<sal_Int16>(position));
            else
                sheets()->insertNewByName(toUno(name), static_cast<sal_Int16>(position));
        });
    } catch (const OfficeLost&) {
        // Passed on unchanged, ahead of the handler for Failure, so that a lost office is not
        // reported as a refused name.
        throw;
    } catch (const Failure& failure) {
        // Newer offices explain a refusal in their own internal words, without the name.
        throw Failure(refused, failure.number());
    }
}

void UnoCalcDocument::removeByName(const QString& name)
{
    m_connection.call(m_life, QStringLiteral("No sheet is named \"%1\"").arg(name), [&] {
        if (m_staging)
            m_staging->removeByName(toUno(name));
        else
            sheets()->removeByName(toUno(name));
    });
}

void UnoCalcDocument::showSheet(const rtl::OUString& name)
{
    // Shows a sheet only if view() has already made the view; it does not make one for this.
    if (name.isEmpty() || !m_view)
        return;
    m_connection.call(m_life, QStringLiteral("Cannot show the sheet \"%1\"").arg(toQt(name)), [&] {
        m_connection.inMainLoop(m_life, [&] {
            // Looks in the office's own sheets even with staging on. A name not found there leaves
            // the active sheet as it is.
            if (!sheets()->hasByName(name))
                return;
            const css::uno::Reference<css::sheet::XSpreadsheet> shown(
                sheets()->getByName(name), css::uno::UNO_QUERY_THROW);
            m_view->view()->setActiveSheet(m_connection.keptUntilClosed(m_document, shown));
        });
    });
}

// The sizes are set before undo is dealt with: staging still has undo switched off at that point,
// and without staging the clearing below also removes the steps the sizing recorded. Failures are
// swallowed, since nothing may leave a noexcept function.
void UnoCalcDocument::finishImport() noexcept
{
    if (!m_life->lost) {
        try {
            m_connection.call(m_life, QStringLiteral("Cannot set the size of the empty columns and rows"),
                [&] { TrailingSpace::makeStandard(m_document); });
        } catch (const std::exception&) {
            // Only the store of the document is slower for it.
        }
    }
    // Staging switched undo off; pasting at once recorded the run's own steps.
    if (m_staging) {
        m_staging->resumeUndo();
        return;
    }
    // Asked again because the office can be lost during the sizing above.
    if (m_life->lost)
        return;
    try {
        // Clears the document's whole undo stack, including any steps from before the run.
        m_connection.call(m_life, QStringLiteral("Cannot clear the undo steps"), [&] {
            css::uno::Reference<css::document::XUndoManagerSupplier>(m_document, css::uno::UNO_QUERY_THROW)
                ->getUndoManager()
                ->clear();
        });
    } catch (const std::exception&) {
        // The document was closed meanwhile, or the office is going.
    }
}

std::shared_ptr<SheetView> UnoCalcDocument::view()
{
    // A Calc document keeps its window; one closed meanwhile fails the next call into it.
    if (m_view)
        return m_view;
    auto frame = m_connection.call(m_life, QStringLiteral("The document has no window"), [&] {
        css::uno::Reference<css::frame::XModel> model(m_document, css::uno::UNO_QUERY_THROW);
        const css::uno::Reference<css::frame::XController> controller = model->getCurrentController();
        // Throwing inside the call reports a missing controller or frame under the call's own
        // message, like an error from the office.
        if (!controller.is())
            throw css::uno::RuntimeException();
        css::uno::Reference<css::frame::XFrame> frame = controller->getFrame();
        if (!frame.is())
            throw css::uno::RuntimeException();
        return frame;
    });
    m_view = std::make_shared<UnoSheetView>(m_connection, m_transfer, m_life, m_document, frame, m_staging);
    return m_view;
}

void UnoCalcDocument::renameSheet(const QString& from, const QString& to)
{
    const QString refused = QStringLiteral("Calc refused to rename the sheet \"%1\" to \"%2\"").arg(from, to);
    // The name is read back after setting it. Renaming "Sales" to "Q1/Q2", which Calc does not
    // allow, reads back "Sales", and the comparison below turns that into a failure.
    const QString given = m_connection.call(m_life, refused, [&] {
        // Renaming follows references in the office's sheets only.
        if (m_staging)
            m_staging->placeUnplaced();
        css::uno::Reference<css::container::XNamed> sheet(
            sheets()->getByName(toUno(from)), css::uno::UNO_QUERY_THROW);
        sheet->setName(toUno(to));
        return toQt(sheet->getName());
    });
    // The office drops a name it refuses without a word.
    if (given != to)
        throw Failure(refused);
}

// Call it before the first view(): the view copies the staging pointer when it is made, so an
// earlier view would go on pasting directly. A second call keeps the existing staging and ignores
// its heldWorkbooks.
void UnoCalcDocument::enableStaging(int heldWorkbooks)
{
    if (!m_staging)
        m_staging
            = std::make_shared<SheetStaging>(m_connection, m_transfer, m_life, m_document, heldWorkbooks);
}

void UnoCalcDocument::placeHeldSheets()
{
    if (!m_staging)
        return;
    // The held sheets must be in the document before finishImport(), which sizes only the sheets
    // it finds there and then resumes undo.
    m_staging->materialize();
    finishImport();
}
