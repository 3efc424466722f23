// Lists what the office serving a profile holds, for the desktop tests to compare with the workbooks the
// window merged: one line per Calc document, in the order the office made them ("Untitled 1" first: the
// title's number), then one per sheet, in the document's own order.
//
//   office-sheets PROFILE_FOLDER
//
//   document <n> <visible|hidden> <sheets>
//   sheet <n> <position> <rows>x<columns> <name>
//
// <rows>x<columns> is the sheet's used area (1x1 for an empty sheet). It never starts an office: exit
// status 3 when none serves the profile, 1 when the office fails or goes away while asked.
#include "base/Failure.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/process/UnoStrings.h"

#include <algorithm>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XTitle.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <cstdio>
#include <QCoreApplication>
#include <QString>
#include <QTextStream>
#include <set>

namespace {

struct Sheet
{
    QString name;
    int rows = 0;
    int columns = 0;
};

struct Document
{
    QString title;
    bool visible = false;
    std::vector<Sheet> sheets;
};

std::vector<Document> listDocuments(const css::uno::Reference<css::uno::XComponentContext>& context)
{
    std::vector<Document> documents;
    // The desktop and the event broadcaster both name a document that has a window.
    std::set<css::uno::XInterface*> seen;
    for (const css::uno::Any& component : OfficeDocuments::openComponents(context)) {
        const css::uno::Reference<css::sheet::XSpreadsheetDocument> calc(component, css::uno::UNO_QUERY);
        if (!calc.is())
            continue;
        const css::uno::Reference<css::uno::XInterface> identity(calc, css::uno::UNO_QUERY);
        if (!seen.insert(identity.get()).second)
            continue;
        Document document;
        const css::uno::Reference<css::frame::XModel> model(calc, css::uno::UNO_QUERY);
        document.visible = model.is() && model->getCurrentController().is();
        const css::uno::Reference<css::frame::XTitle> title(calc, css::uno::UNO_QUERY);
        if (title.is())
            document.title = UnoStrings::toQt(title->getTitle());
        const css::uno::Reference<css::container::XIndexAccess> sheets(
            calc->getSheets(), css::uno::UNO_QUERY_THROW);
        for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
            const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
                sheets->getByIndex(i), css::uno::UNO_QUERY_THROW);
            const css::uno::Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
            const css::uno::Reference<css::sheet::XUsedAreaCursor> used(cursor, css::uno::UNO_QUERY_THROW);
            used->gotoStartOfUsedArea(false);
            used->gotoEndOfUsedArea(true);
            const css::table::CellRangeAddress area
                = css::uno::Reference<css::sheet::XCellRangeAddressable>(cursor, css::uno::UNO_QUERY_THROW)
                      ->getRangeAddress();
            document.sheets.push_back(Sheet {
                UnoStrings::toQt(
                    css::uno::Reference<css::container::XNamed>(sheet, css::uno::UNO_QUERY_THROW)->getName()),
                area.EndRow - area.StartRow + 1, area.EndColumn - area.StartColumn + 1 });
        }
        documents.push_back(std::move(document));
    }
    // "Untitled 2" before "Untitled 10".
    std::stable_sort(documents.begin(), documents.end(), [](const Document& a, const Document& b) {
        return a.title.size() != b.title.size() ? a.title.size() < b.title.size() : a.title < b.title;
    });
    return documents;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: office-sheets PROFILE_FOLDER\n";
        return 2;
    }
    OfficeOptions options;
    options.profileDir = QString::fromLocal8Bit(argv[1]);
    // A connection starts the office when none answers; this one must only ever find the window's. A
    // program that exits at once in place of soffice makes such a start fail.
    options.sofficePath = QStringLiteral("/bin/false");
    options.connectTimeoutMs = 10000;
    try {
        OfficeConnection connection(options);
        if (connection.process().processes().isEmpty()) {
            err << "office-sheets: no office serves " << options.profileDir << '\n';
            return 3;
        }
        const OfficeConnection::Session session = connection.session();
        const std::vector<Document> documents = connection.call(session.life,
            QStringLiteral("Cannot list the documents"), [&] { return listDocuments(session.context); });
        QTextStream out(stdout);
        for (std::size_t d = 0; d < documents.size(); ++d) {
            const Document& document = documents[d];
            out << "document " << d + 1 << ' ' << (document.visible ? "visible" : "hidden") << ' '
                << document.sheets.size() << '\n';
            for (std::size_t s = 0; s < document.sheets.size(); ++s) {
                const Sheet& sheet = document.sheets[s];
                out << "sheet " << d + 1 << ' ' << s + 1 << ' ' << sheet.rows << 'x' << sheet.columns << ' '
                    << sheet.name << '\n';
            }
        }
        out.flush();
        connection.disconnect();
    } catch (const std::exception& failure) {
        err << "office-sheets: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
