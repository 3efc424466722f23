#pragma once

#include "import/CalcApi.h"
#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <QList>
#include <utility>

class SheetTransfer;
class SheetStaging;

/// The view of a document's window in the office.
class UnoSheetView : public SheetView
{
public:
    UnoSheetView(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document,
        css::uno::Reference<css::frame::XFrame> frame, std::shared_ptr<SheetStaging> staging);

    /// A staged document only notes the sheet: its placements need not switch the window.
    void showSheet(int position) override;
    void placeCopiedWorksheet() override;

    /// Fetched on first use; call inside a connection call (InsideCall.h).
    const css::uno::Reference<css::sheet::XSpreadsheetView>& view() const;

    /// What placing worksheets kept of them in another form, to be reported when the document is complete
    /// (UnoCalcDocument::complete()).
    QList<SheetNote> takeNotes() { return std::exchange(m_notes, {}); }

private:
    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    css::uno::Reference<css::frame::XFrame> m_frame;
    /// Where placements into the document go while it is staged; none otherwise.
    std::shared_ptr<SheetStaging> m_staging;
    mutable css::uno::Reference<css::sheet::XSpreadsheetView> m_view;
    QList<SheetNote> m_notes;
};

/// A Calc document in the office.
class UnoCalcDocument : public CalcDocument
{
public:
    /// Worksheets copied onto @p transfer are placed in the document.
    UnoCalcDocument(OfficeConnection& connection, SheetTransfer& transfer, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document);
    /// The office's document behind @p document; throws Failure for a document of no office.
    static UnoCalcDocument& of(CalcDocument& document);

    int sheetCount() override;
    QString sheetName(int index) override;
    QStringList sheetNames() override;
    void insertNewByName(const QString& name, int position) override;
    void removeByName(const QString& name) override;
    /// XNamed::setName on the sheet, so references to it follow.
    void renameSheet(const QString& from, const QString& to) override;
    std::shared_ptr<SheetView> view() override;
    /// In UnoSheetLinks.cpp; a staged document gets its placed sheets first, and finishImport() last.
    PlacedSheets complete(const QList<QList<SheetOrigin>>& workbooks) override;
    /// SheetStaging.cpp
    void placeHeldSheets() override;
    /// From now on placements are staged (SheetStaging.cpp); call before view().
    void enableStaging(int heldWorkbooks);
    /// The import into the document is over: undo is on, with an empty history, so the user's first edit
    /// is the first step undone. Never throws.
    void finishImport() noexcept;

    const std::shared_ptr<BridgeLife>& life() const { return m_life; }
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document() const { return m_document; }

private:
    // Fetched once: every call over the bridge is a round trip, and the import asks for them per sheet.
    const css::uno::Reference<css::sheet::XSpreadsheets>& sheets();
    const css::uno::Reference<css::container::XIndexAccess>& sheetsByIndex();
    /// Makes the window show the named sheet when the document has one.
    void showSheet(const rtl::OUString& name);

    OfficeConnection& m_connection;
    SheetTransfer& m_transfer;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    css::uno::Reference<css::sheet::XSpreadsheets> m_sheets;
    css::uno::Reference<css::container::XIndexAccess> m_sheetsByIndex;
    std::shared_ptr<UnoSheetView> m_view;
    std::shared_ptr<SheetStaging> m_staging;
};
