/*
 * Fills one hidden document per part with copies of the worksheets of several workbooks, stores it
 * and reports it. Each workbook is opened, copied whole or left out, and closed before the next
 * one is opened. The names and formats the document starts with are recorded before the first
 * copy, because storing needs them to tell what was there from what was added. A failure confined
 * to one workbook leaves that workbook out, while a lost office ends the whole run.
 */
#include "import/uno/SheetCarrier.h"

#include "import/DocumentFormats.h"
#include "import/uno/CarrierFormats.h"
#include "import/uno/CarrierRows.h"
#include "import/uno/KeptLinkValues.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/SheetCopies.h"
#include "import/uno/SheetTransfer.h"
#include "import/uno/TrailingSpace.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>

using UnoConvert::toUno;

namespace SheetCarrier {

namespace {

/// The carrier document being filled.
class Filling
{
public:
    Filling(OfficeConnection& connection, const OfficeConnection::Session& session,
        ReadAhead::Questions questions, OfficeDocuments::Detection& detection)
        : m_connection(connection)
        , m_session(session)
        , m_questions(questions)
        , m_detection(detection)
    {
        // The order matters: the sheet names and the format baseline must describe the document
        // while it is still empty of copies. store() removes the sheets named here and hands the
        // baseline to the clean-up of unused formats.
        m_connection.call(m_session.life, QStringLiteral("Cannot open a document to read ahead into"), [&] {
            m_scratch = SheetCopies::openScratch(m_connection, m_session.context);
            m_initial = m_scratch.sheets->getElementNames();
            m_formats = CarrierFormats::baseline(m_scratch.document);
        });
    }

    ~Filling()
    {
        try {
            m_connection.closeDocument(m_session.life, m_scratch.document);
        } catch (const std::exception&) {
            // A lost office took it along.
        }
    }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

    /// The workbook's worksheets copied in; nothing when it cannot be carried (then nothing of it stays).
    std::optional<ReadAhead::Workbook> carry(const QString& path)
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> source;
        // OfficeLost has its own handler ahead of the one for Failure, so that a dead office ends
        // the run instead of passing for one unreadable workbook after another.
        try {
            source = UnoWorkbookReader::loadHidden(m_connection, m_session, m_detection, path);
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure&) {
            // Opened by the merging office, which reports why it cannot be read.
            return std::nullopt;
        }
        std::optional<ReadAhead::Workbook> carried;
        try {
            const QStringList names = UnoWorkbookReader::worksheetNames(
                m_connection, m_session, source, path, QStringLiteral("Cannot count the worksheets"));
            carried = m_connection.call(m_session.life, QStringLiteral("Cannot read the workbook ahead"),
                [&] { return copyWorksheets(source, path, names); });
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure&) {
            carried.reset();
        }
        // Reached whether the copying succeeded, was refused or failed, so that no source stays
        // open while the next workbook loads. Only a lost office skips it.
        m_connection.closeDocument(m_session.life, source);
        return carried;
    }

    /// Stores the carrier; false when it holds nothing or cannot be stored.
    bool store(const QString& file)
    {
        return m_connection.call(
            m_session.life, QStringLiteral("Cannot store the workbooks read ahead"), [&] {
                // A workbook without worksheets counts as carried but adds no sheet, so the sheets
                // themselves are counted. With one initial sheet and two copies, 3 is more than 1
                // and the carrier is stored. The check also guarantees that a sheet remains after
                // the removal below, as a spreadsheet document cannot lose its last one.
                if (m_scratch.sheets->getElementNames().getLength() <= m_initial.getLength())
                    return false;
                for (const rtl::OUString& name : std::as_const(m_initial))
                    m_scratch.sheets->removeByName(name);
                // As the merged document will be: storing thousands of columns of their own width costs more
                // than everything else.
                // Before the rows past the content take the standard height: how high those are tells.
                CarrierRows::keepHeights(m_scratch.document);
                TrailingSpace::makeStandard(m_scratch.document);
                CarrierFormats::removeUnused(m_scratch.document, m_formats);
                const auto arguments = UnoConvert::properties({
                    { "FilterName", css::uno::Any(toUno(DocumentFormats::officeFilterFor(file))) },
                    { "Overwrite", css::uno::Any(true) },
                });
                css::uno::Reference<css::frame::XStorable>(m_scratch.document, css::uno::UNO_QUERY_THROW)
                    ->storeToURL(UnoConvert::fileUrl(file), arguments);
                return true;
            });
    }

private:
    std::optional<ReadAhead::Workbook> copyWorksheets(
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const QString& path,
        const QStringList& names)
    {
        ReadAhead::Workbook workbook { path, {} };
        QList<rtl::OUString> copies;
        // A workbook is carried whole or not at all: one refused worksheet takes back the copies
        // made of those before it. The result is the empty optional, so callers can return it
        // directly.
        const auto dropCopies = [&] {
            for (const rtl::OUString& copy : std::as_const(copies)) {
                if (m_scratch.sheets->hasByName(copy))
                    m_scratch.sheets->removeByName(copy);
            }
            return std::nullopt;
        };
        KeptLinkValues keptValues;
        for (const QString& name : names) {
            const rtl::OUString sheetName = toUno(name);
            if (SheetTransfer::needsItsWorkbook(m_connection, source, sheetName))
                return dropCopies();
            // Learned from the source worksheet under its own name, before the copy is made and
            // renamed.
            const WorksheetFacts facts
                = UnoWorkbookReader::learn(m_connection, source, sheetName, m_questions);
            const std::optional<rtl::OUString> carrierName = SheetCopies::copyAside(
                m_connection, m_scratch, source, sheetName, QStringLiteral("Carried"), m_counter, keptValues);
            if (!carrierName)
                return dropCopies();
            copies << *carrierName;
            // Ties the name the merge knows the worksheet by to the name its copy has in the
            // carrier.
            workbook.worksheets << ReadAhead::Worksheet { name, UnoConvert::toQt(*carrierName), facts };
        }
        return workbook;
    }

    OfficeConnection& m_connection;
    OfficeConnection::Session m_session;
    const ReadAhead::Questions m_questions;
    SheetCopies::Scratch m_scratch;
    css::uno::Sequence<rtl::OUString> m_initial;
    CarrierFormats::Baseline m_formats;
    // Runs on across the workbooks of one carrier and is never set back. If a workbook's only copy
    // so far, "Carried 3", is dropped, the next workbook starts at "Carried 4".
    int m_counter = 0;
    OfficeDocuments::Detection& m_detection;
};

} // namespace

void build(OfficeConnection& connection, const QList<Part>& parts, ReadAhead::Questions questions,
    const std::atomic_bool& stop, const std::function<void(qsizetype, ReadAhead::Carrier)>& delivered)
{
    // Shared by the workbooks of all parts; each Filling keeps a reference to it, so it must
    // outlive them.
    OfficeDocuments::Detection detection;
    const OfficeConnection::Session session = connection.session();
    for (qsizetype next = 0; next < parts.size() && !stop; ++next) {
        const Part& part = parts[next];
        // This scope closes the carrier document before the part is delivered, so the receiver
        // never gets a file that this office still has open as its scratch document.
        ReadAhead::Carrier carrier { part.file, {} };
        {
            Filling filling(connection, session, questions, detection);
            for (const QString& path : part.paths) {
                if (stop)
                    break;
                if (std::optional<ReadAhead::Workbook> workbook = filling.carry(path))
                    carrier.workbooks << std::move(*workbook);
            }
            // A stop in the middle of a part discards what was copied for it. With three parts and
            // a stop during the second, the first has been delivered filled, the second is
            // delivered empty and the third not at all.
            if (stop || carrier.workbooks.isEmpty() || !filling.store(part.file))
                carrier = ReadAhead::Carrier {};
        }
        delivered(next, std::move(carrier));
    }
}

} // namespace SheetCarrier
