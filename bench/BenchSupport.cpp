/*
 * Makes workbooks with computed, repeatable contents, and wraps the office steps of a merge so
 * that callers can time them. Those steps go in order on one session: a new hidden document, the
 * sheets of each source appended to it, then its first sheet removed. Each hands its work to the
 * connection as a lambda, along with the session's life and an error text. Peak memory comes from
 * /proc instead, without the connection.
 */
#include "BenchSupport.h"

#include "import/uno/OfficeDocuments.h"
#include "import/uno/SpreadsheetKit.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <QDir>
#include <QFile>

void makeBenchWorkbooks(SpreadsheetKit& kit, const QString& folder, int workbooks, int sheets, int rows)
{
    for (int w = 1; w <= workbooks; ++w) {
        WorkbookSpec layout;
        for (int s = 1; s <= sheets; ++s) {
            SheetSpec sheet;
            sheet.name = QStringLiteral("Sheet%1").arg(s);
            sheet.rows << QVariantList { QStringLiteral("Item"), QStringLiteral("Quantity"),
                QStringLiteral("Price"), QStringLiteral("Discount"), QStringLiteral("Total") };
            for (int r = 2; r <= rows; ++r) {
                // Book 1, sheet 1, row 3 gives 112651: quantity 112651 % 97 + 1 = 35, price 953 /
                // 10 = 95.3, discount 1 / 100 = 0.01.
                const double seed = w * 7919.0 + s * 104729.0 + r;
                sheet.rows << QVariantList { QStringLiteral("Item %1-%2-%3").arg(w).arg(s).arg(r),
                    double(int(seed) % 97 + 1), double(int(seed * 3) % 1000) / 10,
                    double(int(seed) % 5) / 100 };
                // Indices here start at 0 but formula rows at 1: r = 2 fills row 1, column 4,
                // which is E2, with =B2*C2*(1-D2).
                sheet.cells << CellSpec { r - 1, 4, QStringLiteral("=B%1*C%1*(1-D%1)").arg(r), false,
                    QString() };
            }
            layout.sheets << sheet;
        }
        kit.createWorkbook(
            layout, QDir(folder).filePath(QStringLiteral("book%1.xlsx").arg(w, 2, 10, QLatin1Char('0'))));
    }
}

long long peakMemoryKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmHWM:  5120 kB" loses its six-character label, is trimmed and cut at the space,
        // leaving 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

css::uno::Reference<css::sheet::XSpreadsheetDocument> newHiddenDocument(
    OfficeConnection& connection, const OfficeConnection::Session& session)
{
    return connection.call(session.life, QStringLiteral("Cannot make the document"),
        [&] { return OfficeDocuments::openHiddenCalc(session.context); });
}

void appendAllSheets(OfficeConnection& connection, const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source)
{
    connection.call(session.life, QStringLiteral("Cannot import the sheets"), [&] {
        css::uno::Reference<css::sheet::XSpreadsheets2> sheets(
            target->getSheets(), css::uno::UNO_QUERY_THROW);
        css::uno::Reference<css::container::XIndexAccess> byIndex(sheets, css::uno::UNO_QUERY_THROW);
        // The count is read again for each sheet, so the insert position moves along: a target
        // with one sheet takes the next at 1, then 2.
        for (const rtl::OUString& name : source->getSheets()->getElementNames())
            sheets->importSheet(source, name, byIndex->getCount());
    });
}

int removeFirstSheet(OfficeConnection& connection, const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& target)
{
    return connection.call(session.life, QStringLiteral("Cannot remove the initial sheet"), [&] {
        css::uno::Reference<css::container::XIndexAccess> byIndex(
            target->getSheets(), css::uno::UNO_QUERY_THROW);
        // Sheets are removed by name, so index 0 is first turned into one. Call this after the
        // imports, because a Calc document must keep at least one sheet.
        target->getSheets()->removeByName(
            css::uno::Reference<css::container::XNamed>(byIndex->getByIndex(0), css::uno::UNO_QUERY_THROW)
                ->getName());
        return static_cast<int>(byIndex->getCount());
    });
}
