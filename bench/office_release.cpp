// How often the office crashes when the objects our calls take from a document are released while the
// document is open, against keeping them until it is closed (OfficeConnection::keptUntilClosed).
//
//   office_release [--seconds S] [--takes N] [--import] [--keep]
//
// Each round makes a hidden Calc document, takes its sheets, a sheet, a cell and the sheet's conditional
// formats N times (each take in a call of its own, as the program's calls are), with --import imports
// the sheet into a second document, and closes the document. Without --keep every take is released as
// its call ends; with it, the takes are kept until the document is closed. A lost office is counted and
// replaced; the run goes on until S seconds have passed. Runs a headless office on a scratch profile of its
// own (MERGELOFT_SOFFICE chooses the office).

#include "BenchSupport.h"
#include "import/uno/OfficeBackend.h"
#include "import/uno/UnoConvert.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XConditionalFormats.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

struct Settings
{
    int seconds = 60;
    int takes = 20;
    bool import = false;
    bool keep = false;
};

Settings parse(const QStringList& arguments)
{
    Settings settings;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const int value = i + 1 < arguments.size() ? arguments[i + 1].toInt() : 0;
        if (argument == QLatin1String("--seconds"))
            settings.seconds = value, ++i;
        else if (argument == QLatin1String("--takes"))
            settings.takes = value, ++i;
        else if (argument == QLatin1String("--import"))
            settings.import = true;
        else if (argument == QLatin1String("--keep"))
            settings.keep = true;
    }
    return settings;
}

/// One take of the document's objects, in a call of its own; kept until the close when asked.
void takeObjects(OfficeConnection& connection, const OfficeConnection::Session& session,
    const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document, bool keep)
{
    connection.call(session.life, QStringLiteral("Cannot take the objects"), [&] {
        const auto taken = [&](const auto& object) {
            return keep ? connection.keptUntilClosed(document, object) : object;
        };
        const css::uno::Reference<css::container::XIndexAccess> sheets(
            taken(document->getSheets()), css::uno::UNO_QUERY_THROW);
        const css::uno::Reference<css::sheet::XSpreadsheet> sheet(
            taken(sheets->getByIndex(0)), css::uno::UNO_QUERY_THROW);
        taken(sheet->getCellByPosition(1, 1))->setValue(1);
        const css::uno::Reference<css::sheet::XConditionalFormats> formats(
            taken(css::uno::Reference<css::beans::XPropertySet>(sheet, css::uno::UNO_QUERY_THROW)
                      ->getPropertyValue(rtl::OUString("ConditionalFormats"))),
            css::uno::UNO_QUERY);
        if (formats.is()) {
            for (const auto& format : formats->getConditionalFormats())
                taken(format);
        }
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const Settings settings = parse(QCoreApplication::arguments());
    QTemporaryDir scratch;
    OfficeOptions options = OfficeOptions::fromEnvironment();
    options.headless = true;
    options.profileDir = scratch.filePath(QStringLiteral("profile"));
    OfficeBackend backend(options);
    OfficeConnection& connection = backend.connection();

    int rounds = 0;
    int lost = 0;
    QElapsedTimer clock;
    clock.start();
    css::uno::Reference<css::sheet::XSpreadsheetDocument> target;
    std::shared_ptr<BridgeLife> targetLife;
    while (clock.elapsed() < settings.seconds * 1000LL) {
        try {
            const OfficeConnection::Session session = connection.session();
            if (settings.import && targetLife != session.life) {
                target = newHiddenDocument(connection, session);
                targetLife = session.life;
            }
            const auto document = newHiddenDocument(connection, session);
            for (int i = 0; i < settings.takes; ++i)
                takeObjects(connection, session, document, settings.keep);
            if (settings.import)
                appendAllSheets(connection, session, target, document);
            connection.closeDocument(session.life, document);
            ++rounds;
        } catch (const OfficeLost&) {
            ++lost;
            std::printf("office lost after %d rounds, %lld s\n", rounds, clock.elapsed() / 1000);
            std::fflush(stdout);
        } catch (const Failure& failure) {
            std::printf("failure: %s\n", qPrintable(failure.description()));
        }
        // The second document grows with every import: a fresh one now and then.
        if (settings.import && rounds % 200 == 199 && target.is() && targetLife && !targetLife->lost) {
            try {
                connection.closeDocument(targetLife, target);
            } catch (const std::exception&) { }
            targetLife.reset();
        }
    }
    target.clear();
    std::printf("%s%s: %d rounds of %d takes, %d offices lost, in %lld s\n",
        settings.keep ? "kept" : "dropped", settings.import ? ", with import" : "", rounds, settings.takes,
        lost, clock.elapsed() / 1000);
    backend.shutDownOffice();
    return 0;
}
