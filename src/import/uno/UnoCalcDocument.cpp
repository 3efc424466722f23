#include "UnoCalcDocument.h"

#include "UnoConvert.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <limits>

using UnoConvert::toQt;
using UnoConvert::toUno;

UnoCalcDocument::UnoCalcDocument(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
    css::uno::Reference<css::sheet::XSpreadsheetDocument> document)
    : m_connection(connection)
    , m_life(std::move(life))
    , m_document(std::move(document))
{ }

css::uno::Reference<css::sheet::XSpreadsheets> UnoCalcDocument::sheets() const
{
    return UnoConvert::present(m_document->getSheets());
}

int UnoCalcDocument::sheetCount()
{
    return m_connection.call(m_life, QStringLiteral("Cannot count the sheets"), [&] {
        return static_cast<int>(
            css::uno::Reference<css::container::XIndexAccess>(sheets(), css::uno::UNO_QUERY_THROW)
                ->getCount());
    });
}

QString UnoCalcDocument::sheetName(int index)
{
    return m_connection.call(m_life, QStringLiteral("No sheet has the index %1").arg(index), [&] {
        css::uno::Reference<css::container::XIndexAccess> byIndex(sheets(), css::uno::UNO_QUERY_THROW);
        css::uno::Reference<css::container::XNamed> sheet(
            byIndex->getByIndex(index), css::uno::UNO_QUERY_THROW);
        return toQt(sheet->getName());
    });
}

QStringList UnoCalcDocument::sheetNames()
{
    return m_connection.call(m_life, QStringLiteral("Cannot list the sheets"), [&] {
        const css::uno::Sequence<rtl::OUString> names = sheets()->getElementNames();
        QStringList result;
        result.reserve(names.getLength());
        for (const rtl::OUString& name : names)
            result << toQt(name);
        return result;
    });
}

void UnoCalcDocument::insertNewByName(const QString& name, int position)
{
    if (position < 0 || position > std::numeric_limits<sal_Int16>::max())
        throw Failure(QStringLiteral("Overflow"), ErrorNumber::Overflow);
    m_connection.call(m_life, QStringLiteral("Calc refused the sheet name \"%1\"").arg(name),
        [&] { sheets()->insertNewByName(toUno(name), static_cast<sal_Int16>(position)); });
}

void UnoCalcDocument::removeByName(const QString& name)
{
    m_connection.call(m_life, QStringLiteral("No sheet is named \"%1\"").arg(name),
        [&] { sheets()->removeByName(toUno(name)); });
}

std::shared_ptr<CalcFrame> UnoCalcDocument::currentFrame()
{
    auto frame = m_connection.call(m_life, QStringLiteral("The document has no window"), [&] {
        css::uno::Reference<css::frame::XModel> model(m_document, css::uno::UNO_QUERY_THROW);
        const css::uno::Reference<css::frame::XController> controller = model->getCurrentController();
        if (!controller.is())
            throw css::uno::RuntimeException();
        css::uno::Reference<css::frame::XFrame> frame = controller->getFrame();
        if (!frame.is())
            throw css::uno::RuntimeException();
        return frame;
    });
    return std::make_shared<UnoCalcFrame>(m_life, frame, m_staging);
}
