#pragma once

#include "import/CalcApi.h"
#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <QList>
#include <utility>

class SheetTransfer;
class SheetStaging;

/// A document's frame in the office.
class UnoCalcFrame : public CalcFrame
{
public:
    UnoCalcFrame(std::shared_ptr<BridgeLife> life, css::uno::Reference<css::frame::XFrame> frame,
        std::shared_ptr<SheetStaging> staging = nullptr)
        : m_life(std::move(life))
        , m_frame(std::move(frame))
        , m_staging(std::move(staging))
    { }

    const std::shared_ptr<BridgeLife>& life() const { return m_life; }
    const css::uno::Reference<css::frame::XFrame>& frame() const { return m_frame; }
    /// Where pastes into the frame's document go while it is staged; none otherwise.
    SheetStaging* staging() const { return m_staging.get(); }

    // Fetched on first use, as the import asks for them for every worksheet; call inside a connection call
    // (InsideCall.h).
    const css::uno::Reference<css::frame::XDispatchProvider>& dispatchProvider() const;
    const css::uno::Reference<css::sheet::XSpreadsheetView>& view() const;

    /// What a paste into the frame's document kept of its worksheet in another form, to be reported when
    /// the document is complete (UnoCalcDocument::relinkSheets()).
    void note(SheetNote note) { m_notes.append(std::move(note)); }
    QList<SheetNote> takeNotes() { return std::exchange(m_notes, {}); }

private:
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::frame::XFrame> m_frame;
    std::shared_ptr<SheetStaging> m_staging;
    mutable css::uno::Reference<css::frame::XDispatchProvider> m_dispatchProvider;
    mutable css::uno::Reference<css::sheet::XSpreadsheetView> m_view;
    QList<SheetNote> m_notes;
};

/// A Calc document in the office.
class UnoCalcDocument : public CalcDocument
{
public:
    UnoCalcDocument(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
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
    std::shared_ptr<CalcFrame> currentFrame() override;
    /// In UnoSheetLinks.cpp; a staged document gets its pasted sheets first, and finishImport() last.
    PlacedSheets relinkSheets(const QList<QList<SheetOrigin>>& workbooks) override;
    /// SheetStaging.cpp
    void placeHeldSheets() override;
    /// From now on pastes are staged (SheetStaging.cpp).
    void enableStaging(SheetTransfer& transfer, int heldWorkbooks);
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
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    css::uno::Reference<css::sheet::XSpreadsheets> m_sheets;
    css::uno::Reference<css::container::XIndexAccess> m_sheetsByIndex;
    std::shared_ptr<UnoCalcFrame> m_frame;
    std::shared_ptr<SheetStaging> m_staging;
};
