/*
 * Reaches past the import's own interfaces to the running office behind an OfficeBackend. Work on
 * documents runs as a callback given to the connection's call(), together with a life object and a
 * text for the case that it fails. The signal and process functions need no document and go to the
 * connection's process object instead.
 */
#include "corpus/OfficeProbe.h"

#include "import/uno/OfficeBackend.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/UnoCalcDocument.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/text/XSimpleText.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <QFileInfo>
#include <QUrl>

using UnoConvert::toQt;
using UnoConvert::toUno;

QString OfficeProbe::cellWithMacrosAllowed(OfficeBackend& backend, const QString& path, int row, int column)
{
    OfficeConnection& connection = backend.connection();
    const OfficeConnection::Session session = connection.session();
    const QString url
        = QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
    return connection.call(session.life, QStringLiteral("Cannot open ") + path, [&] {
        // A hidden document shows nobody a question, so the mode must let macros run without a
        // warning. Read-only opening keeps the probe from locking the file for editing.
        const auto arguments = UnoConvert::properties({
            { "Hidden", css::uno::Any(true) },
            { "ReadOnly", css::uno::Any(true) },
            { "MacroExecutionMode", css::uno::Any(css::document::MacroExecMode::ALWAYS_EXECUTE_NO_WARN) },
        });
        const css::uno::Reference<css::lang::XComponent> component
            = css::frame::Desktop::create(session.context)
                  ->loadComponentFromURL(toUno(url), "_blank", 0, arguments);
        // Taken before the try so that both ways out can close the document. UNO_QUERY_THROW also
        // turns an empty component into an exception here.
        css::uno::Reference<css::util::XCloseable> closeable(component, css::uno::UNO_QUERY_THROW);
        try {
            css::uno::Reference<css::sheet::XSpreadsheetDocument> document(
                component, css::uno::UNO_QUERY_THROW);
            // Access by index finds the first sheet whatever it is called.
            css::uno::Reference<css::container::XIndexAccess> sheets(
                document->getSheets(), css::uno::UNO_QUERY_THROW);
            css::uno::Reference<css::sheet::XSpreadsheet> sheet(
                sheets->getByIndex(0), css::uno::UNO_QUERY_THROW);
            // UNO takes the column before the row, both from 0: row 0 and column 1 give B1.
            const QString text = toQt(css::uno::Reference<css::text::XSimpleText>(
                sheet->getCellByPosition(column, row), css::uno::UNO_QUERY_THROW)
                                          ->getString());
            closeable->close(true);
            return text;
        } catch (const css::uno::Exception&) {
            // Without this a failed query would leave the hidden document open in the office,
            // where no user could see or close it.
            closeable->close(true);
            throw;
        }
    });
}

int OfficeProbe::chartCount(OfficeBackend& backend, CalcDocument& document, const QString& sheet)
{
    // The cast is to a reference, so a document of another kind throws std::bad_cast before the
    // office is asked.
    auto& uno = dynamic_cast<UnoCalcDocument&>(document);
    return backend.connection().call(uno.life(), QStringLiteral("Cannot count the charts"), [&] {
        // The query throws when the sheet does not exist or offers no charts, so a result of 0
        // means a sheet that was found and is empty of charts.
        css::uno::Reference<css::table::XTableChartsSupplier> charts(
            uno.document()->getSheets()->getByName(toUno(sheet)), css::uno::UNO_QUERY_THROW);
        return static_cast<int>(charts->getCharts()->getElementNames().getLength());
    });
}

int OfficeProbe::signalOffice(OfficeBackend& backend, int signal)
{
    return backend.connection().process().signalAll(signal);
}

int OfficeProbe::officeProcessCount(OfficeBackend& backend)
{
    return static_cast<int>(backend.connection().process().processes().size());
}
