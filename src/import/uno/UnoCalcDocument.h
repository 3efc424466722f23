#pragma once

#include "CalcApi.h"
#include "OfficeConnection.h"

#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

/// A document's frame in the office.
class UnoCalcFrame : public CalcFrame
{
public:
    UnoCalcFrame(std::shared_ptr<BridgeLife> life, css::uno::Reference<css::frame::XFrame> frame)
        : m_life(std::move(life))
        , m_frame(std::move(frame))
    { }

    const std::shared_ptr<BridgeLife>& life() const { return m_life; }
    const css::uno::Reference<css::frame::XFrame>& frame() const { return m_frame; }

private:
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::frame::XFrame> m_frame;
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
    /// In UnoSheetLinks.cpp.
    void relinkSheets(const QList<QList<SheetOrigin>>& workbooks) override;

    const std::shared_ptr<BridgeLife>& life() const { return m_life; }
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document() const { return m_document; }

private:
    css::uno::Reference<css::sheet::XSpreadsheets> sheets() const;

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
};
