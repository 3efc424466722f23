#pragma once

#include "CalcApi.h"
#include "OfficeConnection.h"

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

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

private:
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::frame::XFrame> m_frame;
    std::shared_ptr<SheetStaging> m_staging;
};

/// A Calc document in the office.
class UnoCalcDocument : public CalcDocument
{
public:
    UnoCalcDocument(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document);

    int sheetCount() override;
    QString sheetName(int index) override;
    QStringList sheetNames() override;
    void insertNewByName(const QString& name, int position) override;
    void removeByName(const QString& name) override;
    std::shared_ptr<CalcFrame> currentFrame() override;
    /// In UnoSheetLinks.cpp; a staged document gets its pasted sheets first.
    void relinkSheets(const QList<QList<SheetOrigin>>& workbooks) override;
    /// From now on pastes are staged (SheetStaging.cpp).
    void enableStaging();

    const std::shared_ptr<BridgeLife>& life() const { return m_life; }
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document() const { return m_document; }

private:
    css::uno::Reference<css::sheet::XSpreadsheets> sheets() const;

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    std::shared_ptr<SheetStaging> m_staging;
};
